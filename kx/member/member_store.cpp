// The member store: its file and the record operations count, read,
// readLast, write, writeIfSame, append, removeLast and removeLastIfSame.
#include "kx/member/member_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "kx/config/host_config.h"
#include "kx/member/scramble.h"
#include "kx/sys/file_lock.h"
#include "kx/text/null_text.h"

namespace kx {
namespace {

constexpr std::int64_t kRecordBytes = static_cast<std::int64_t>(kRecordSize);

// The lock length that takes the whole file: from the start to the end and beyond.
constexpr std::int64_t kWholeFile = 0;

// A fault of the system call just made, with its error number.
StoreResult faulted(int error = errno) { return StoreResult::faultOf(error); }

// More records than a record number can name: the file cannot be used.
StoreResult tooLarge() { return StoreResult(StoreResult::kFault, EFBIG); }

bool sizeOf(File& f, std::int64_t* size) {
  const std::int64_t at = f.size();
  if (at < 0) return false;
  *size = at;
  return true;
}

bool truncateTo(File& f, std::int64_t size) { return size >= 0 && f.truncate(size) == 0; }

// True when the file holds again what it held before a change: `length`
// bytes `old` at `offset`, and the size `oldSize` where the change went past
// it (else at least those bytes).
bool holdsAgain(File& f, std::int64_t offset, const std::uint8_t* old, std::size_t length,
                std::int64_t oldSize) {
  std::int64_t size = 0;
  if (!sizeOf(f, &size)) return false;
  const std::int64_t end = offset + static_cast<std::int64_t>(length);
  if (offset + kRecordBytes > oldSize ? size != oldSize : size < end) return false;
  if (length == 0) return true;
  std::uint8_t now[kRecordSize];
  return f.readAt(offset, now, length) == static_cast<std::int64_t>(length) &&
         std::memcmp(now, old, length) == 0;
}

// Puts back what a change that failed may have altered: `length` old bytes
// at `offset`, and the file's old size when the change went past it. False
// when the file does not hold them again: the change may then be in it.
// What the file holds decides, not what the calls said: a write refused at
// once (past a file-size limit) changed nothing, and its put-back fails alike.
bool putBack(File& f, std::int64_t offset, const std::uint8_t* old, std::size_t length,
             std::int64_t oldSize) {
  if (length > 0) f.writeAt(offset, old, length);
  if (offset + kRecordBytes > oldSize) truncateTo(f, oldSize);
  return holdsAgain(f, offset, old, length, oldSize);
}

// The failure of a change with the errno `error`: a fault when what it took
// was put back, else a change that is not undone.
StoreResult failedChange(bool putBackWhole, int error) {
  return putBackWhole ? faulted(error)
                      : StoreResult(StoreResult::kNotUndone, error != 0 ? error : EIO);
}

// The number of whole records of a file of `size` bytes.
StoreResult recordsOf(std::int64_t size, std::int32_t* records) {
  return wholeRecordsOf(size, records) ? StoreResult::kDone : tooLarge();
}

// The whole file locked, and measured under that lock: the operations that
// count, cut or lengthen the file.
struct LockedFile {
  LockedFile(Platform& p, File& f, LockKind kind) : lock(p, f, kind, 0, kWholeFile) {
    if (!lock.held()) {
      result = lockFailure(lock);
    } else if (!sizeOf(f, &size)) {
      result = faulted();
    } else {
      result = recordsOf(size, &records);
    }
  }

  const FileLock lock;
  StoreResult result = StoreResult::kDone;
  std::int64_t size = 0;
  std::int32_t records = 0;
};

// Done while the open file is still the file at the store's path: not
// renamed over, not removed. Asked under the exclusive lock of a confirmed
// change, so that the change goes into the file that was read and shown,
// and that file is the one every other program finds at the path.
StoreResult stillAtPath(File& f, const char* path) {
  switch (f.isAt(path)) {
    case 1:
      return StoreResult::kDone;
    case 0:
      return StoreResult::kReplaced;
    default:
      return StoreResult::faultOf(errno);
  }
}

// Month index of a stamp, the unit of the monthly rollover.
long monthIndex(const TimeStamp& t) { return static_cast<long>(t.year()) * 12 + t.month(); }

// The 2048 bytes stored at record `n`, as they are stored, into `out`;
// false on a fault or a record that is not there whole.
bool readStored(File& f, std::int32_t n, StoredMemberRecord* out) {
  return f.readAt(recordOffset(n), out->bytes(), kRecordSize) == kRecordBytes;
}

// Writes `record` at its record number in a file of `size` bytes, as write
// does. `stored`, when given, is what the record holds now, already read by
// the caller under the same lock: it is not read again.
StoreResult writeAt(MemberRecord& record, File& f, std::int64_t size, std::int16_t commit,
                    const StoredMemberRecord* stored = nullptr) {
  const std::int64_t offset = recordOffset(record.recordNo);
  // Past the end: refused rather than leave a gap of undefined bytes before it.
  if (offset > size) return StoreResult::kNotThere;

  // The old bytes of the record (of a partial last record, if that is all
  // there is), to put back when the write is cut short.
  std::uint8_t old[kRecordSize];
  const std::size_t oldLength = static_cast<std::size_t>(std::min(kRecordBytes, size - offset));
  if (stored != nullptr && oldLength == kRecordSize) {
    std::memcpy(old, stored->bytes(), kRecordSize);
  } else if (oldLength > 0) {
    if (f.readAt(offset, old, oldLength) != static_cast<std::int64_t>(oldLength)) return faulted();
  }

  const bool masked = record.scrambled != 0;
  if (masked) maskRecord(record);
  // A failed write is undone, and leaves the buffer as it was.
  const auto failed = [&] {
    const int error = errno;
    const bool putBackWhole = putBack(f, offset, old, oldLength, size);
    if (masked) maskRecord(record);
    return failedChange(putBackWhole, error);
  };
  if (f.writeAt(offset, record.bytes(), kRecordSize) != 0) return failed();
  // Not known to be on the disk: undone too, so that a failure always means
  // that the file is as it was and the caller may try again.
  if (commit != kNoCommit && f.sync() != 0) return failed();
  return StoreResult::kDone;
}

}  // namespace

MemberStore::MemberStore(Platform& platform, std::uint16_t scrambleKey)
    : platform_(&platform), scrambleKey_(scrambleKey) {}

MemberStore::MemberStore(std::uint16_t scrambleKey)
    : platform_(nullptr), scrambleKey_(scrambleKey) {}

MemberStore::~MemberStore() = default;

bool MemberStore::bind(const char* path, const MemberIdNames& names) {
  const std::lock_guard<std::mutex> guard(mutex_);
  const char* p = textOrEmpty(path);
  // Looked at before the assignment: `path` may be the store's own text,
  // which the assignment replaces.
  if (!bound_ || std::strcmp(p, path_.chars()) != 0) file_.reset();
  pathFits_ = std::strlen(p) <= static_cast<std::size_t>(DynString::kMaxLength);
  path_.assign(p);
  names_ = names;
  bound_ = true;
  return pathFits_;
}

void MemberStore::unbind() {
  const std::lock_guard<std::mutex> guard(mutex_);
  file_.reset();
  path_.assign("");
  pathFits_ = true;
  names_ = MemberIdNames();
  bound_ = false;
}

bool MemberStore::open() {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (!bound_) return false;
  return file_ != nullptr || openLocked();
}

bool MemberStore::openLocked() {
  file_.reset();
  if (!pathFits_) {
    openError_ = ENAMETOOLONG;
    return false;
  }
  errno = 0;
  // Creates the file only when there is none; never truncates one.
  file_ = platformNow().open(path_.chars(), FileMode::kUpdate);
  if (file_ == nullptr) {
    openError_ = errno != 0 ? errno : EIO;
    return false;
  }
  openedBy_ = platformNow().processId();
  return true;
}

void MemberStore::close() {
  const std::lock_guard<std::mutex> guard(mutex_);
  file_.reset();
}

bool MemberStore::isOpen() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return file_ != nullptr;
}

template <typename Op>
StoreResult MemberStore::withFile(Op op) {
  const std::lock_guard<std::mutex> guard(mutex_);
  StoreResult failure = StoreResult::kNotThere;
  File* f = start(&failure);
  return f != nullptr ? op(*f) : failure;
}

File* MemberStore::start(StoreResult* failure) {
  if (!bound_) {
    *failure = StoreResult::kNotThere;
    return nullptr;
  }
  // Inherited across a fork: the open file is the parent's, and its locks
  // would exclude nothing between the two. The child's copy is closed,
  // which leaves the parent's locks alone, and the file opened anew.
  if (file_ != nullptr && openedBy_ != platformNow().processId()) file_.reset();
  if (file_ == nullptr && !openLocked()) {
    *failure = faulted(openError_);
    return nullptr;
  }
  // Each fault tells the error of its own call, none left from an earlier one.
  errno = 0;
  return file_.get();
}

// The transfers of the record operations, done under the lock the
// operation holds: none of them takes a lock of its own.

StoreResult MemberStore::readAt(MemberRecord& record, File& f, std::int32_t n,
                                std::int16_t rollover) {
  if (n < 0) {  // lies before the start of the file
    record.reset();
    return StoreResult::kNotThere;
  }
  const std::int64_t got = f.readAt(recordOffset(n), record.bytes(), kRecordSize);
  if (got != kRecordBytes) {
    // At the end of the file the record is simply not there; anything else is a fault.
    const int code = errno;
    record.reset();
    return got < 0 ? faulted(code) : StoreResult::kNotThere;
  }
  if (record.scrambled != 0) maskRecord(record);
  memberId(n, record.idText);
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

StoreResult MemberStore::count(std::int32_t* records) {
  *records = 0;
  return withFile([&](File& f) -> StoreResult {
    std::int64_t size = 0;
    if (!sizeOf(f, &size)) return faulted();
    return recordsOf(size, records);
  });
}

StoreResult MemberStore::read(MemberRecord& record, std::int32_t n, std::int16_t rollover) {
  return withFile([&](File& f) -> StoreResult {
    if (n < 0) return readAt(record, f, n, rollover);
    const FileLock lock(platformNow(), f, LockKind::kShared, recordOffset(n), kRecordBytes);
    if (!lock.held()) return lockFailure(lock);
    return readAt(record, f, n, rollover);
  });
}

StoreResult MemberStore::readLast(MemberRecord& record, std::int32_t* n,
                                  std::int64_t* partialBytes) {
  *n = kNoRecord;
  if (partialBytes != nullptr) *partialBytes = 0;
  return withFile([&](File& f) -> StoreResult {
    // Shared: other readers go on; no program changes the length meanwhile.
    const LockedFile whole(platformNow(), f, LockKind::kShared);
    if (!whole.result.done()) return whole.result;
    if (partialBytes != nullptr) *partialBytes = whole.size - recordOffset(whole.records);
    *n = whole.records - 1;
    return readAt(record, f, *n, kNoRollover);
  });
}

StoreResult MemberStore::write(MemberRecord& record, std::int16_t commit) {
  if (record.recordNo < 0) return StoreResult::kNotThere;  // nothing else happens
  return withFile([&](File& f) -> StoreResult {
    std::int64_t size = 0;
    if (!sizeOf(f, &size)) return faulted();
    const std::int64_t offset = recordOffset(record.recordNo);
    // A write within the file takes its record; one that makes the file longer
    // changes its length, which takes the whole file. The size is measured
    // again under the lock: another program may have cut the file meanwhile.
    bool whole = offset + kRecordBytes > size;
    for (;;) {
      const FileLock lock(platformNow(), f, LockKind::kExclusive, whole ? 0 : offset,
                          whole ? kWholeFile : kRecordBytes);
      if (!lock.held()) return lockFailure(lock);
      if (!sizeOf(f, &size)) return faulted();
      if (whole || offset + kRecordBytes <= size) return writeAt(record, f, size, commit);
      whole = true;
    }
  });
}

StoreResult MemberStore::append(MemberRecord& record, const HostConfig* config) {
  return withFile([&](File& f) -> StoreResult {
    // Without the end of the file there is no record number to append at; the
    // buffer's own would overwrite whatever record it names.
    const LockedFile whole(platformNow(), f, LockKind::kExclusive);
    if (!whole.result.done()) return whole.result;
    record.recordNo = whole.records;
    record.scrambled = 1;
    if (record.recordNo == kSysopRecord) {  // an empty file: this is the SYSOP
      record.setLevel(7);
      std::memset(record.flagSet1, 0xFF, sizeof record.flagSet1);
      std::memset(record.flagSet3, 0xFF, sizeof record.flagSet3);
      record.keyWord = scrambleKey_;
      if (config != nullptr) record.setSecondPassword(config->newMemberCode.chars(), scrambleKey_);
    }
    return writeAt(record, f, whole.size, kCommit);
  });
}

StoreResult MemberStore::removeLast(MemberRecord& record) {
  return withFile([&](File& f) -> StoreResult {
    // Counted, read and cut under one lock on the whole file.
    const LockedFile whole(platformNow(), f, LockKind::kExclusive);
    if (!whole.result.done()) return whole.result;
    const StoreResult found = readAt(record, f, whole.records - 1, kNoRollover);
    if (!found.done()) return found;
    if (record.level != 0) return StoreResult::kNotErased;  // only an erased member's record may go
    if (!truncateTo(f, recordOffset(whole.records - 1))) return faulted();
    return StoreResult::kDone;
  });
}

StoreResult MemberStore::writeIfSame(MemberRecord& record, const MemberIdentity& shown,
                                     std::int16_t commit) {
  if (record.recordNo < 0) return StoreResult::kNotThere;
  return withFile([&](File& f) -> StoreResult {
    const std::int64_t offset = recordOffset(record.recordNo);
    const FileLock lock(platformNow(), f, LockKind::kExclusive, offset, kRecordBytes);
    if (!lock.held()) return lockFailure(lock);
    if (const StoreResult at = stillAtPath(f, path_.chars()); !at.done()) return at;
    // While the record is locked, no other program can change the file's length.
    std::int64_t size = 0;
    if (!sizeOf(f, &size)) return faulted();
    if (offset + kRecordBytes > size) return StoreResult::kChanged;
    StoredMemberRecord stored;
    if (!readStored(f, record.recordNo, &stored)) return faulted();
    StoredMemberRecord now = stored;
    if (now.scrambled != 0) maskRecord(now);
    if (MemberIdentity::of(now) != shown) return StoreResult::kChanged;
    return writeAt(record, f, size, commit, &stored);
  });
}

StoreResult MemberStore::removeLastIfSame(MemberRecord& record, std::int32_t n,
                                          const MemberIdentity& shown) {
  return withFile([&](File& f) -> StoreResult {
    const LockedFile whole(platformNow(), f, LockKind::kExclusive);
    if (!whole.lock.held()) return whole.result;
    if (const StoreResult at = stillAtPath(f, path_.chars()); !at.done()) return at;
    if (!whole.result.done()) return whole.result;
    if (n < 0 || whole.records - 1 != n) return StoreResult::kChanged;
    // Bytes past the last whole record were never shown: the cut would take them too.
    if (whole.size != recordOffset(whole.records)) return StoreResult::kChanged;
    const StoreResult found = readAt(record, f, n, kNoRollover);
    if (!found.done()) return found.unusable() ? found : StoreResult::kChanged;
    if (record.level != 0 || MemberIdentity::of(record) != shown) return StoreResult::kChanged;
    // The record as stored, to put back when the removal cannot be committed:
    // with no partial record behind it, every byte the cut takes.
    StoredMemberRecord stored = record;
    if (stored.scrambled != 0) maskRecord(stored);
    const std::int64_t offset = recordOffset(n);
    if (!truncateTo(f, offset)) return faulted();
    if (f.sync() != 0) {
      const int error = errno;
      return failedChange(putBack(f, offset, stored.bytes(), kRecordSize, offset + kRecordBytes),
                          error);
    }
    return StoreResult::kDone;
  });
}

}  // namespace kx
