// The member file store, and MemberRecord's operations that work on the file
// or take the store's key word: acquire, release, count, read, write, append,
// removeLast, and the password operations.
#include "kx/member/member_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "kx/config/host_config.h"
#include "kx/member/scramble.h"
#include "kx/sys/commit.h"
#include "kx/sys/platform.h"

namespace kx {
namespace {

constexpr std::int64_t kRecordBytes = static_cast<std::int64_t>(kRecordSize);

// Stream positions in 64 bits, so that files beyond 2 GiB count and position
// right. A negative offset lies before the file: no position.
bool seekTo(std::FILE* f, std::int64_t offset) {
  return offset >= 0 && platform().seekFile(f, offset) == 0;
}

bool sizeOf(std::FILE* f, std::int64_t* size) {
  const std::int64_t at = platform().seekEnd(f);
  if (at < 0) return false;
  *size = at;
  return true;
}

// Flushes the stream, then sets the file's size.
bool truncateTo(std::FILE* f, std::int64_t size) {
  return size >= 0 && std::fflush(f) == 0 && platform().truncateFile(f, size) == 0;
}

// Puts back what a write that was cut short may have changed: the old bytes
// of the record and the old size of the file. Best effort: the write has
// failed whatever happens here.
void undoWrite(std::FILE* f, std::int64_t offset, const std::uint8_t* old, std::size_t oldLength,
               std::int64_t oldSize) {
  std::clearerr(f);
  if (oldLength > 0 && seekTo(f, offset)) std::fwrite(old, 1, oldLength, f);
  std::fflush(f);
  std::clearerr(f);
  if (offset + kRecordBytes > oldSize) truncateTo(f, oldSize);
  std::clearerr(f);
}

// Month index of a stamp, the unit of the monthly rollover.
long monthIndex(const TimeStamp& t) { return static_cast<long>(t.year()) * 12 + t.month(); }

std::uint16_t secondKey(std::uint16_t key) { return static_cast<std::uint16_t>(~key); }

int compareFields(const PasswordText& stored, const PasswordText& candidate) {
  for (std::size_t i = 0; i < PasswordText::kWidth; ++i) {
    const int a = static_cast<unsigned char>(stored.bytes[i]);
    const int b = static_cast<unsigned char>(candidate.bytes[i]);
    if (a != b) return a - b;
  }
  return 0;
}

// Built once, while the program starts, so that the key word is read then.
[[maybe_unused]] const MemberFile& startUpState = MemberFile::instance();

}  // namespace

MemberFile& MemberFile::instance() {
  static MemberFile state;
  return state;
}

MemberFile::MemberFile() : scrambleKey_(kBuiltInScrambleKey), keySetting_(KeySetting::kBuiltIn) {
  const char* text = std::getenv(kScrambleKeyVariable);
  if (text == nullptr) return;
  std::uint16_t key = 0;
  if (parseScrambleKey(text, &key)) {
    scrambleKey_ = key;
    keySetting_ = KeySetting::kFromEnvironment;
  } else {
    keySetting_ = KeySetting::kInvalid;
  }
}

MemberFile::~MemberFile() { closeStream(); }

void MemberFile::closeStream() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

bool MemberFile::bind(const char* path, const MemberIdNames& names) {
  const char* p = path != nullptr ? path : "";
  // Looked at before the assignment: `path` may be the store's own text,
  // which the assignment replaces.
  if (!bound_ || std::strcmp(p, path_.chars()) != 0) closeStream();
  pathFits_ = std::strlen(p) <= static_cast<std::size_t>(DynString::kMaxLength);
  path_.assign(p);
  names_ = names;
  bound_ = true;
  return pathFits_;
}

void MemberFile::unbind() {
  closeStream();
  path_.assign("");
  pathFits_ = true;
  names_ = MemberIdNames();
  bound_ = false;
}

bool MemberFile::open() {
  if (!pathFits_) return false;
  // Creates the file only when there is none; never truncates one.
  std::FILE* f = platform().openFile(path_.chars(), FileMode::kUpdate);
  if (f == nullptr) return false;
  // Unbuffered: a transfer goes to the file at once, in one piece, and a
  // failed write leaves nothing behind that a later flush or close would write.
  if (std::setvbuf(f, nullptr, _IONBF, 0) != 0) {
    std::fclose(f);
    return false;
  }
  file_ = f;
  return true;
}

std::FILE* MemberFile::start(MemberRecord& record, StoreResult* failure) {
  record.acquire();
  if (record.openFlag == 0 || file_ == nullptr) {
    *failure = bound_ ? StoreResult::kFault : StoreResult::kNotThere;
    return nullptr;
  }
  std::clearerr(file_);
  return file_;
}

std::FILE* MemberFile::startSized(MemberRecord& record, std::int64_t* size, StoreResult* failure) {
  std::FILE* f = start(record, failure);
  if (f == nullptr) return nullptr;
  if (!sizeOf(f, size)) {
    *failure = StoreResult::kFault;
    return nullptr;
  }
  return f;
}

void MemberRecord::acquire() {
  MemberFile& store = MemberFile::instance();
  if (!store.bound_) return;
  // A hold taken before the store was bound to another file: the stream is
  // opened anew, on the file bound now.
  if (store.file_ == nullptr && !store.open()) return;
  if (openFlag != 0) return;
  ++store.openCount_;
  openFlag = 1;
}

void MemberRecord::release() {
  if (openFlag == 0) return;
  MemberFile& store = MemberFile::instance();
  --store.openCount_;
  if (store.openCount_ <= 0) {
    store.closeStream();
    store.openCount_ = 0;
  }
  openFlag = 0;
}

std::int32_t MemberRecord::count() {
  std::int32_t records = 0;
  count(&records);
  return records;
}

StoreResult MemberRecord::count(std::int32_t* records) {
  *records = 0;
  StoreResult failure = StoreResult::kFault;
  std::int64_t size = 0;
  if (MemberFile::instance().startSized(*this, &size, &failure) == nullptr) return failure;
  const std::int64_t whole = size / kRecordBytes;
  // More records than a record number can name: the file cannot be used, and
  // a count cut to 32 bits would make removeLast cut the file far too short.
  if (whole > std::numeric_limits<std::int32_t>::max()) return StoreResult::kFault;
  *records = static_cast<std::int32_t>(whole);
  return StoreResult::kDone;
}

StoreResult MemberRecord::read(std::int32_t n, std::int16_t rollover) {
  MemberFile& store = MemberFile::instance();
  StoreResult failure = StoreResult::kFault;
  std::FILE* f = store.start(*this, &failure);
  if (f == nullptr) return failure;
  if (n < 0) {  // lies before the start of the file
    reset();
    return StoreResult::kNotThere;
  }
  if (!seekTo(f, static_cast<std::int64_t>(n) * kRecordBytes)) {
    reset();
    return StoreResult::kFault;
  }
  if (std::fread(bytes(), 1, kRecordSize, f) != kRecordSize) {
    // At the end of the file the record is simply not there; anything else is a fault.
    const bool error = std::ferror(f) != 0;
    std::clearerr(f);
    reset();
    return error ? StoreResult::kFault : StoreResult::kNotThere;
  }
  if (scrambled != 0) maskRecord(*this);
  store.memberId(n, idText);
  if (rollover != kRollover) return StoreResult::kDone;

  const TimeStamp now;
  const long stamped = monthIndex(countersTime);
  const long current = monthIndex(now);
  if (stamped + 1 == current) {
    lastMonthCounters = monthCounters;
    monthCounters = CounterBlock{};
  } else if (stamped + 1 < current) {
    lastMonthCounters = CounterBlock{};
    monthCounters = CounterBlock{};
  }
  return StoreResult::kDone;
}

StoreResult MemberRecord::write(std::int16_t commit) {
  if (recordNo < 0) return StoreResult::kNotThere;  // nothing else happens
  StoreResult failure = StoreResult::kFault;
  std::int64_t size = 0;
  std::FILE* f = MemberFile::instance().startSized(*this, &size, &failure);
  if (f == nullptr) return failure;
  const std::int64_t n = recordNo;
  // Past the end: refused rather than leave a gap of undefined bytes before it.
  if (n > size / kRecordBytes) return StoreResult::kNotThere;
  const std::int64_t offset = n * kRecordBytes;

  // The old bytes of the record (of a partial last record, if that is all
  // there is), to put back when the write is cut short.
  std::uint8_t old[kRecordSize];
  const std::size_t oldLength = static_cast<std::size_t>(std::min(kRecordBytes, size - offset));
  if (oldLength > 0) {
    if (!seekTo(f, offset) || std::fread(old, 1, oldLength, f) != oldLength) {
      std::clearerr(f);
      return StoreResult::kFault;
    }
  }
  if (!seekTo(f, offset)) return StoreResult::kFault;

  const bool masked = scrambled != 0;
  if (masked) maskRecord(*this);
  // A failed write is undone, and leaves the buffer as it was.
  const auto failed = [&] {
    undoWrite(f, offset, old, oldLength, size);
    if (masked) maskRecord(*this);
    return StoreResult::kFault;
  };
  if (std::fwrite(bytes(), 1, kRecordSize, f) != kRecordSize || std::fflush(f) != 0) {
    return failed();
  }
  // Not known to be on the disk: undone too, so that a failure always means
  // that the file is as it was and the caller may try again.
  if (commit != kNoCommit && commitFile(f) != 0) return failed();
  return StoreResult::kDone;
}

StoreResult MemberRecord::append(const HostConfig* config) {
  MemberFile& store = MemberFile::instance();
  StoreResult failure = StoreResult::kFault;
  std::int64_t size = 0;
  // Without the end of the file there is no record number to append at; the
  // buffer's own would overwrite whatever record it names.
  if (store.startSized(*this, &size, &failure) == nullptr) return failure;
  const std::int64_t next = size / kRecordBytes;
  if (next > std::numeric_limits<std::int32_t>::max()) return StoreResult::kFault;
  recordNo = static_cast<std::int32_t>(next);
  scrambled = 1;
  if (recordNo == kSysopRecord) {  // an empty file: this is the SYSOP
    setLevel(7);
    std::memset(flagSet1, 0xFF, sizeof flagSet1);
    std::memset(flagSet3, 0xFF, sizeof flagSet3);
    keyWord = store.scrambleKey_;
    if (config != nullptr) setSecondPassword(config->newMemberCode.chars());
  }
  return write(kCommit);
}

StoreResult MemberRecord::removeLast() {
  std::int32_t records = 0;
  const StoreResult counted = count(&records);
  if (!counted.done()) return counted;
  const StoreResult found = read(records - 1, kNoRollover);
  if (!found.done()) return found;
  if (level != 0) return StoreResult::kNotThere;  // only an erased member's record may go
  std::FILE* f = MemberFile::instance().file_;
  if (!truncateTo(f, static_cast<std::int64_t>(records - 1) * kRecordBytes)) {
    std::clearerr(f);
    return StoreResult::kFault;
  }
  return StoreResult::kDone;
}

void MemberRecord::setPassword(const char* text) {
  scrambleField(*this, password, text, MemberFile::instance().scrambleKey());
}

void MemberRecord::setSecondPassword(const char* text) {
  scrambleField(*this, secondPassword, text, secondKey(MemberFile::instance().scrambleKey()));
}

void MemberRecord::revealPassword() {
  unscrambleField(*this, password, MemberFile::instance().scrambleKey());
}

void MemberRecord::revealSecondPassword() {
  unscrambleField(*this, secondPassword, secondKey(MemberFile::instance().scrambleKey()));
}

int MemberRecord::checkPassword(const char* candidate) const {
  PasswordText scrambledCandidate;
  scrambleField(*this, scrambledCandidate, candidate, MemberFile::instance().scrambleKey());
  return compareFields(password, scrambledCandidate);
}

int MemberRecord::checkSecondPassword(const char* candidate) const {
  PasswordText scrambledCandidate;
  scrambleField(*this, scrambledCandidate, candidate,
                secondKey(MemberFile::instance().scrambleKey()));
  return compareFields(secondPassword, scrambledCandidate);
}

}  // namespace kx
