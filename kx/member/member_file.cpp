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

// Stream positions in 64 bits, so that files beyond 2 GiB count and position right.
bool seekTo(std::FILE* f, std::int64_t offset) { return platform().seekFile(f, offset) == 0; }

bool sizeOf(std::FILE* f, std::int64_t* size) {
  const std::int64_t at = platform().seekEnd(f);
  if (at < 0) return false;
  *size = at;
  return true;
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
  if (offset + kRecordBytes > oldSize) platform().truncateFile(f, oldSize);
}

// Month index of a stamp, the unit of the monthly rollover.
long monthIndex(const TimeStamp& t) { return static_cast<long>(t.year()) * 12 + t.month(); }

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

void MemberFile::bind(const char* path, const char* idPrefix, const char* guestId,
                      const char* sysopId) {
  const char* p = path != nullptr ? path : "";
  // Looked at before the assignment: `path` may be the store's own text,
  // which the assignment replaces.
  if (!bound_ || std::strcmp(p, path_.chars()) != 0) closeStream();
  // A longer path would be cut and so name another file.
  pathFits_ = std::strlen(p) <= static_cast<std::size_t>(DynString::kMaxLength);
  path_.assign(p);
  idPrefix_.assign(idPrefix != nullptr ? idPrefix : "");
  guestId_.assign(guestId != nullptr ? guestId : "");
  sysopId_.assign(sysopId != nullptr ? sysopId : "");
  bound_ = true;
}

void MemberFile::unbind() {
  closeStream();
  path_.assign("");
  pathFits_ = true;
  idPrefix_.assign("");
  guestId_.assign("");
  sysopId_.assign("");
  bound_ = false;
  faulted_ = false;
}

void MemberFile::memberId(std::int32_t n, IdText& out) const {
  if (n == -1) {  // the guest
    out.assign(guestId_.chars());
    return;
  }
  if (n == 0) {
    out.assign(sysopId_.chars());
    return;
  }
  // The prefix, then the number's digits zero-padded to 8 characters in all;
  // a number with more digits keeps them all, and the whole is cut at 8.
  char digits[12];
  std::size_t count = 0;
  std::uint32_t value = static_cast<std::uint32_t>(n < 0 ? -static_cast<std::int64_t>(n) : n);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  const std::size_t prefixLength = std::strlen(idPrefix_.chars());
  char text[sizeof(IdText) + sizeof digits + 1];
  std::size_t at = 0;
  for (std::size_t i = 0; i < prefixLength; ++i) text[at++] = idPrefix_.chars()[i];
  if (n < 0) text[at++] = '-';
  for (std::size_t i = prefixLength + count + (n < 0 ? 1 : 0); i < IdText::kWidth; ++i) {
    text[at++] = '0';
  }
  while (count > 0) text[at++] = digits[--count];
  text[at] = '\0';
  out.assign(text);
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

std::FILE* MemberFile::startOperation(MemberRecord& record) {
  faulted_ = false;
  record.acquire();
  if (record.openFlag == 0 || file_ == nullptr) return nullptr;
  std::clearerr(file_);
  return file_;
}

void MemberRecord::acquire() {
  MemberFile& store = MemberFile::instance();
  if (!store.bound_) return;
  // A hold taken before the store was bound to another file: the stream is
  // opened anew, on the file bound now.
  if (store.file_ == nullptr && !store.open()) {
    store.faulted_ = true;
    return;
  }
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
  MemberFile& store = MemberFile::instance();
  std::FILE* f = store.startOperation(*this);
  if (f == nullptr) return 0;
  std::int64_t size = 0;
  const bool sized = sizeOf(f, &size);
  const std::int64_t records = size / kRecordBytes;
  // More records than a record number can name: the file cannot be used, and
  // a count cut to 32 bits would make removeLast cut the file far too short.
  if (!sized || records > std::numeric_limits<std::int32_t>::max()) {
    store.fault();
    return 0;
  }
  return static_cast<std::int32_t>(records);
}

int MemberRecord::read(std::int32_t n, std::int16_t rollover) {
  MemberFile& store = MemberFile::instance();
  std::FILE* f = store.startOperation(*this);
  if (f == nullptr) return -1;
  if (n < 0) {  // lies before the start of the file
    reset();
    return -1;
  }
  if (!seekTo(f, static_cast<std::int64_t>(n) * kRecordBytes)) {
    reset();
    return store.fault();
  }
  if (std::fread(bytes(), 1, kRecordSize, f) != kRecordSize) {
    // At the end of the file the record is simply not there; anything else is a fault.
    const bool error = std::ferror(f) != 0;
    std::clearerr(f);
    reset();
    return error ? store.fault() : -1;
  }
  if (scrambled != 0) maskRecord(*this);
  store.memberId(n, idText);
  if (rollover != 1) return 0;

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
  return 0;
}

int MemberRecord::write(std::int16_t commit) {
  MemberFile& store = MemberFile::instance();
  if (recordNo < 0) {  // nothing else happens
    store.faulted_ = false;
    return -1;
  }
  std::FILE* f = store.startOperation(*this);
  if (f == nullptr) return -1;
  std::int64_t size = 0;
  if (!sizeOf(f, &size)) return store.fault();
  const std::int64_t n = recordNo;
  // Past the end: refused rather than leave a gap of undefined bytes before it.
  if (n > size / kRecordBytes) return -1;
  const std::int64_t offset = n * kRecordBytes;

  // The old bytes of the record (of a partial last record, if that is all
  // there is), to put back when the write is cut short.
  std::uint8_t old[kRecordSize];
  const std::size_t oldLength = static_cast<std::size_t>(std::min(kRecordBytes, size - offset));
  if (oldLength > 0) {
    if (!seekTo(f, offset) || std::fread(old, 1, oldLength, f) != oldLength) {
      std::clearerr(f);
      return store.fault();
    }
  }
  if (!seekTo(f, offset)) return store.fault();

  const bool masked = scrambled != 0;
  if (masked) maskRecord(*this);
  // A failed write is undone, and leaves the buffer as it was.
  const auto failed = [&] {
    undoWrite(f, offset, old, oldLength, size);
    if (masked) maskRecord(*this);
    return store.fault();
  };
  if (std::fwrite(bytes(), 1, kRecordSize, f) != kRecordSize || std::fflush(f) != 0) {
    return failed();
  }
  // Not known to be on the disk: undone too, so that a failure always means
  // that the file is as it was and the caller may try again.
  if (commit != 0 && commitFile(f) != 0) return failed();
  return 0;
}

int MemberRecord::append(const HostConfig* config) {
  MemberFile& store = MemberFile::instance();
  std::FILE* f = store.startOperation(*this);
  if (f == nullptr) return -1;
  std::int64_t size = 0;
  // Without the end of the file there is no record number to append at; the
  // buffer's own would overwrite whatever record it names.
  if (!sizeOf(f, &size)) return store.fault();
  const std::int64_t next = size / kRecordBytes;
  if (next > std::numeric_limits<std::int32_t>::max()) return store.fault();
  recordNo = static_cast<std::int32_t>(next);
  scrambled = 1;
  if (recordNo == 0) {  // an empty file: this is the SYSOP
    setLevel(7);
    std::memset(flagSet1, 0xFF, sizeof flagSet1);
    std::memset(flagSet3, 0xFF, sizeof flagSet3);
    keyWord = store.scrambleKey_;
    if (config != nullptr) setSecondPassword(config->newMemberCode.chars());
  }
  return write(1);
}

int MemberRecord::removeLast() {
  MemberFile& store = MemberFile::instance();
  const std::int32_t last = count() - 1;
  if (store.faulted_) return -1;
  if (read(last, 0) != 0) return -1;
  if (level != 0) return -1;  // only an erased member's record may go
  std::FILE* f = store.file_;
  if (std::fflush(f) != 0 ||
      platform().truncateFile(f, static_cast<std::int64_t>(last) * kRecordBytes) != 0) {
    std::clearerr(f);
    return store.fault();
  }
  return 0;
}

}  // namespace kx
