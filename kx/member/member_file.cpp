// The member file store, and MemberRecord's operations that work on the file
// or take the store's key word: acquire, release, count, read, write, append,
// removeLast, and the password operations.
#include "kx/member/member_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kx/config/host_config.h"
#include "kx/member/scramble.h"
#include "kx/sys/commit.h"
#include "kx/sys/file_lock.h"
#include "kx/sys/platform.h"
#include "kx/text/null_text.h"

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

// The lock length that takes the whole file: from the start to the end and beyond.
constexpr std::int64_t kWholeFile = 0;

std::int64_t offsetOf(std::int32_t n) { return static_cast<std::int64_t>(n) * kRecordBytes; }

// Done while the open file is still the file at the store's path: not
// renamed over, not removed. Asked under the exclusive lock of a confirmed
// change, so that the change goes into the file that was read and shown,
// and that file is the one every other program finds at the path.
StoreResult stillAtPath(std::FILE* f) {
  switch (platform().isFileAt(f, MemberFile::instance().path())) {
    case 1:
      return StoreResult::kDone;
    case 0:
      return StoreResult::kReplaced;
    default:
      return StoreResult::faultOf(errno);
  }
}

// A fault of the system call just made, with its error number.
StoreResult faulted(int error = errno) { return StoreResult::faultOf(error); }

StoreResult lockFailure(const FileLock& lock) {
  return lock.outcome() == LockTry::kBusy ? StoreResult::kBusy : faulted();
}

// More records than a record number can name: the file cannot be used.
StoreResult tooLarge() { return StoreResult(StoreResult::kFault, EFBIG); }

// The number of whole records of the open file, measured now.
StoreResult countAt(std::FILE* f, std::int32_t* records) {
  std::int64_t size = 0;
  if (!sizeOf(f, &size)) return faulted();
  return wholeRecordsOf(size, records) ? StoreResult::kDone : tooLarge();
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
  const char* p = textOrEmpty(path);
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
  if (!pathFits_) {
    openError_ = ENAMETOOLONG;
    return false;
  }
  // Creates the file only when there is none; never truncates one.
  std::FILE* f = platform().openFile(path_.chars(), FileMode::kUpdate);
  if (f == nullptr) {
    openError_ = errno;
    return false;
  }
  // Unbuffered: a transfer goes to the file at once, in one piece, and a
  // failed write leaves nothing behind that a later flush or close would write.
  if (std::setvbuf(f, nullptr, _IONBF, 0) != 0) {
    openError_ = errno;
    std::fclose(f);
    return false;
  }
  file_ = f;
  return true;
}

std::FILE* MemberFile::start(MemberRecord& record, StoreResult* failure) {
  // Each fault tells the error of its own call, none left from an earlier one.
  errno = 0;
  record.acquire();
  if (record.openFlag == 0 || file_ == nullptr) {
    *failure = bound_ ? faulted(openError_) : StoreResult::kNotThere;
    return nullptr;
  }
  std::clearerr(file_);
  return file_;
}

std::FILE* MemberFile::startSized(MemberRecord& record, std::int64_t* size, StoreResult* failure) {
  std::FILE* f = start(record, failure);
  if (f == nullptr) return nullptr;
  if (!sizeOf(f, size)) {
    *failure = faulted();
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

namespace {

// The transfers of the record operations, done under the lock the
// operation holds: none of them takes a lock of its own.

// Reads record `n` into `record` as read does.
StoreResult readAt(MemberRecord& record, std::FILE* f, std::int32_t n, std::int16_t rollover) {
  if (n < 0) {  // lies before the start of the file
    record.reset();
    return StoreResult::kNotThere;
  }
  if (!seekTo(f, offsetOf(n))) {
    record.reset();
    return faulted();
  }
  if (std::fread(record.bytes(), 1, kRecordSize, f) != kRecordSize) {
    // At the end of the file the record is simply not there; anything else is a fault.
    const bool error = std::ferror(f) != 0;
    const int code = errno;
    std::clearerr(f);
    record.reset();
    return error ? faulted(code) : StoreResult::kNotThere;
  }
  if (record.scrambled != 0) maskRecord(record);
  MemberFile::instance().memberId(n, record.idText);
  if (rollover != kRollover) return StoreResult::kDone;

  const TimeStamp now;
  const long stamped = monthIndex(record.countersTime);
  const long current = monthIndex(now);
  if (stamped + 1 == current) {
    record.lastMonthCounters = record.monthCounters;
    record.monthCounters = CounterBlock{};
  } else if (stamped + 1 < current) {
    record.lastMonthCounters = CounterBlock{};
    record.monthCounters = CounterBlock{};
  }
  return StoreResult::kDone;
}

// The 2048 bytes stored at record `n`, as they are stored, into `out`;
// false on a fault or a record that is not there whole.
bool readStored(std::FILE* f, std::int32_t n, StoredMemberRecord* out) {
  if (!seekTo(f, offsetOf(n)) || std::fread(out->bytes(), 1, kRecordSize, f) != kRecordSize) {
    std::clearerr(f);
    return false;
  }
  return true;
}

// Writes `record` at its record number in a file of `size` bytes, as write
// does. `stored`, when given, is what the record holds now, already read by
// the caller under the same lock: it is not read again.
StoreResult writeAt(MemberRecord& record, std::FILE* f, std::int64_t size, std::int16_t commit,
                    const StoredMemberRecord* stored = nullptr) {
  const std::int64_t offset = offsetOf(record.recordNo);
  // Past the end: refused rather than leave a gap of undefined bytes before it.
  if (offset > size) return StoreResult::kNotThere;

  // The old bytes of the record (of a partial last record, if that is all
  // there is), to put back when the write is cut short.
  std::uint8_t old[kRecordSize];
  const std::size_t oldLength = static_cast<std::size_t>(std::min(kRecordBytes, size - offset));
  if (stored != nullptr && oldLength == kRecordSize) {
    std::memcpy(old, stored->bytes(), kRecordSize);
  } else if (oldLength > 0) {
    if (!seekTo(f, offset) || std::fread(old, 1, oldLength, f) != oldLength) {
      std::clearerr(f);
      return faulted();
    }
  }
  if (!seekTo(f, offset)) return faulted();

  const bool masked = record.scrambled != 0;
  if (masked) maskRecord(record);
  // A failed write is undone, and leaves the buffer as it was.
  const auto failed = [&] {
    const int error = errno;
    undoWrite(f, offset, old, oldLength, size);
    if (masked) maskRecord(record);
    return faulted(error);
  };
  if (std::fwrite(record.bytes(), 1, kRecordSize, f) != kRecordSize || std::fflush(f) != 0) {
    return failed();
  }
  // Not known to be on the disk: undone too, so that a failure always means
  // that the file is as it was and the caller may try again.
  if (commit != kNoCommit && commitFile(f) != 0) return failed();
  return StoreResult::kDone;
}

}  // namespace

std::int32_t MemberRecord::count() {
  std::int32_t records = 0;
  count(&records);
  return records;
}

StoreResult MemberRecord::count(std::int32_t* records) {
  *records = 0;
  StoreResult failure = StoreResult::kNotThere;
  std::int64_t size = 0;
  if (MemberFile::instance().startSized(*this, &size, &failure) == nullptr) return failure;
  return wholeRecordsOf(size, records) ? StoreResult::kDone : tooLarge();
}

StoreResult MemberRecord::read(std::int32_t n, std::int16_t rollover) {
  StoreResult failure = StoreResult::kNotThere;
  std::FILE* f = MemberFile::instance().start(*this, &failure);
  if (f == nullptr) return failure;
  if (n < 0) return readAt(*this, f, n, rollover);
  const FileLock lock(f, LockKind::kShared, offsetOf(n), kRecordBytes);
  if (!lock.held()) return lockFailure(lock);
  return readAt(*this, f, n, rollover);
}

StoreResult MemberRecord::readLast(std::int32_t* n, std::int64_t* partialBytes) {
  *n = kNoRecord;
  if (partialBytes != nullptr) *partialBytes = 0;
  StoreResult failure = StoreResult::kNotThere;
  std::FILE* f = MemberFile::instance().start(*this, &failure);
  if (f == nullptr) return failure;
  // Shared: other readers go on; no program changes the length meanwhile.
  const FileLock lock(f, LockKind::kShared, 0, kWholeFile);
  if (!lock.held()) return lockFailure(lock);
  std::int64_t size = 0;
  std::int32_t records = 0;
  if (!sizeOf(f, &size)) return faulted();
  if (!wholeRecordsOf(size, &records)) return tooLarge();
  if (partialBytes != nullptr) *partialBytes = size - offsetOf(records);
  *n = records - 1;
  return readAt(*this, f, *n, kNoRollover);
}

StoreResult MemberRecord::write(std::int16_t commit) {
  if (recordNo < 0) return StoreResult::kNotThere;  // nothing else happens
  StoreResult failure = StoreResult::kNotThere;
  std::int64_t size = 0;
  std::FILE* f = MemberFile::instance().startSized(*this, &size, &failure);
  if (f == nullptr) return failure;
  const std::int64_t offset = offsetOf(recordNo);
  // A write within the file takes its record; one that makes the file longer
  // changes its length, which takes the whole file. The size is measured
  // again under the lock: another program may have cut the file meanwhile.
  bool whole = offset + kRecordBytes > size;
  for (;;) {
    const FileLock lock(f, LockKind::kExclusive, whole ? 0 : offset,
                        whole ? kWholeFile : kRecordBytes);
    if (!lock.held()) return lockFailure(lock);
    if (!sizeOf(f, &size)) return faulted();
    if (whole || offset + kRecordBytes <= size) return writeAt(*this, f, size, commit);
    whole = true;
  }
}

StoreResult MemberRecord::append(const HostConfig* config) {
  MemberFile& store = MemberFile::instance();
  StoreResult failure = StoreResult::kNotThere;
  std::FILE* f = store.start(*this, &failure);
  if (f == nullptr) return failure;
  const FileLock lock(f, LockKind::kExclusive, 0, kWholeFile);
  if (!lock.held()) return lockFailure(lock);
  // Without the end of the file there is no record number to append at; the
  // buffer's own would overwrite whatever record it names.
  std::int64_t size = 0;
  std::int32_t next = 0;
  if (!sizeOf(f, &size)) return faulted();
  if (!wholeRecordsOf(size, &next)) return tooLarge();
  recordNo = next;
  scrambled = 1;
  if (recordNo == kSysopRecord) {  // an empty file: this is the SYSOP
    setLevel(7);
    std::memset(flagSet1, 0xFF, sizeof flagSet1);
    std::memset(flagSet3, 0xFF, sizeof flagSet3);
    keyWord = store.scrambleKey_;
    if (config != nullptr) setSecondPassword(config->newMemberCode.chars());
  }
  return writeAt(*this, f, size, kCommit);
}

StoreResult MemberRecord::removeLast() {
  StoreResult failure = StoreResult::kNotThere;
  std::FILE* f = MemberFile::instance().start(*this, &failure);
  if (f == nullptr) return failure;
  // Counted, read and cut under one lock on the whole file.
  const FileLock lock(f, LockKind::kExclusive, 0, kWholeFile);
  if (!lock.held()) return lockFailure(lock);
  std::int32_t records = 0;
  const StoreResult counted = countAt(f, &records);
  if (!counted.done()) return counted;
  const StoreResult found = readAt(*this, f, records - 1, kNoRollover);
  if (!found.done()) return found;
  if (level != 0) return StoreResult::kNotThere;  // only an erased member's record may go
  if (!truncateTo(f, offsetOf(records - 1))) {
    std::clearerr(f);
    return faulted();
  }
  return StoreResult::kDone;
}

StoreResult MemberRecord::writeIfSame(const MemberIdentity& shown, std::int16_t commit) {
  if (recordNo < 0) return StoreResult::kNotThere;
  StoreResult failure = StoreResult::kNotThere;
  std::FILE* f = MemberFile::instance().start(*this, &failure);
  if (f == nullptr) return failure;
  const FileLock lock(f, LockKind::kExclusive, offsetOf(recordNo), kRecordBytes);
  if (!lock.held()) return lockFailure(lock);
  if (const StoreResult at = stillAtPath(f); !at.done()) return at;
  // While the record is locked, no other program can change the file's length.
  std::int64_t size = 0;
  if (!sizeOf(f, &size)) return faulted();
  if (offsetOf(recordNo) + kRecordBytes > size) return StoreResult::kChanged;
  StoredMemberRecord stored;
  if (!readStored(f, recordNo, &stored)) return faulted();
  StoredMemberRecord now = stored;
  if (now.scrambled != 0) maskRecord(now);
  if (MemberIdentity::of(now) != shown) return StoreResult::kChanged;
  return writeAt(*this, f, size, commit, &stored);
}

StoreResult MemberRecord::removeLastIfSame(std::int32_t n, const MemberIdentity& shown) {
  StoreResult failure = StoreResult::kNotThere;
  std::FILE* f = MemberFile::instance().start(*this, &failure);
  if (f == nullptr) return failure;
  const FileLock lock(f, LockKind::kExclusive, 0, kWholeFile);
  if (!lock.held()) return lockFailure(lock);
  if (const StoreResult at = stillAtPath(f); !at.done()) return at;
  std::int64_t size = 0;
  std::int32_t records = 0;
  if (!sizeOf(f, &size)) return faulted();
  if (!wholeRecordsOf(size, &records)) return tooLarge();
  if (n < 0 || records - 1 != n) return StoreResult::kChanged;
  // Bytes past the last whole record were never shown: the cut would take them too.
  if (size != offsetOf(records)) return StoreResult::kChanged;
  const StoreResult found = readAt(*this, f, n, kNoRollover);
  if (!found.done()) return found.fault() ? found : StoreResult::kChanged;
  if (level != 0 || MemberIdentity::of(*this) != shown) return StoreResult::kChanged;
  // The record as stored, to put back when the removal cannot be committed:
  // with no partial record behind it, every byte the cut takes.
  StoredMemberRecord stored = *this;
  if (stored.scrambled != 0) maskRecord(stored);
  const std::int64_t offset = offsetOf(n);
  if (!truncateTo(f, offset)) {
    std::clearerr(f);
    return faulted();
  }
  if (commitFile(f) != 0) {
    const int error = errno;
    std::clearerr(f);
    if (seekTo(f, offset)) std::fwrite(stored.bytes(), 1, kRecordSize, f);
    std::fflush(f);
    std::clearerr(f);
    return faulted(error);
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
