// The member store: its file and the record operations count, read,
// readLast, write, writeIfSame, update, append, removeLast and
// removeLastIfSame.
#include "kx/member/member_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "kx/config/host_config.h"
#include "kx/member/put_back.h"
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

// Month index of a stamp, the unit of the monthly rollover.
long monthIndex(const TimeStamp& t) { return static_cast<long>(t.year()) * 12 + t.month(); }

// Writes `record` (plain) at its record number in a file of `size` bytes,
// as write does, masked when its flag says so; the buffer itself is left
// plain. `stored`, when given, is what the record holds now, already read
// by the caller under the same lock: it is not read again.
StoreResult writeRecordUnderLock(const StoredMemberRecord& record, File& f, std::int64_t size,
                                 Commit commit, const StoredMemberRecord* stored = nullptr) {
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

  const StoredMemberRecord out = maskToggled(record);
  // A failed write is undone.
  const auto failed = [&] {
    const int error = errno;
    return failedChange(putBack(f, offset, old, oldLength, size), error);
  };
  if (f.writeAt(offset, out.bytes(), kRecordSize) != 0) return failed();
  // Not known to be on the disk: undone too, so that a failure always means
  // that the file is as it was and the caller may try again.
  if (commit != kNoCommit && f.sync() != 0) return failed();
  return StoreResult::kDone;
}

// Cuts the member file to `n` records, the last record `last` (plain) going,
// and commits the cut; a failed commit puts the record back, every byte the
// cut took (the caller made sure that nothing follows it).
StoreResult cutLast(File& f, const StoredMemberRecord& last, std::int32_t n) {
  const StoredMemberRecord stored = maskToggled(last);
  const std::int64_t offset = recordOffset(n);
  if (!truncateTo(f, offset)) return faulted();
  if (f.sync() != 0) {
    const int error = errno;
    return failedChange(putBack(f, offset, stored.bytes(), kRecordSize, offset + kRecordBytes),
                        error);
  }
  return StoreResult(StoreResult::kDone).about(n);
}

// What a caller's buffer held before an operation, put back unless the
// operation is done: a buffer is changed only by an operation that is.
class KeptBuffer {
 public:
  explicit KeptBuffer(MemberRecord& record)
      : record_(record), stored_(record), idText_(record.idText) {}
  KeptBuffer(const KeptBuffer&) = delete;
  KeptBuffer& operator=(const KeptBuffer&) = delete;

  StoreResult unlessDone(StoreResult result) {
    if (!result.done()) {
      static_cast<StoredMemberRecord&>(record_) = stored_;
      record_.idText = idText_;
    }
    return result;
  }

 private:
  MemberRecord& record_;
  const StoredMemberRecord stored_;
  const IdText idText_;
};

}  // namespace

MemberStore::MemberStore(Platform& platform, std::uint16_t scrambleKey)
    : platform_(&platform), scrambleKey_(scrambleKey) {}

MemberStore::MemberStore(std::uint16_t scrambleKey)
    : platform_(nullptr), scrambleKey_(scrambleKey) {}

MemberStore::~MemberStore() = default;

bool MemberStore::bind(const char* path, const MemberIdNames& names, IfMissing ifMissing) {
  const std::lock_guard<std::mutex> guard(mutex_);
  const char* p = textOrEmpty(path);
  // Looked at before the assignment: `path` may be the store's own text,
  // which the assignment replaces. The same path keeps its open file only
  // while that is still the file there: after a rename over it (a restore)
  // the store works on the file that every other program finds.
  if (!bound_ || std::strcmp(p, path_.chars()) != 0) {
    file_.reset();
  } else if (file_ != nullptr && file_->isAt(p) != 1) {
    file_.reset();
  }
  ifMissing_ = ifMissing;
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
  ifMissing_ = IfMissing::kFail;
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
  // An existing file, or one made when there is none as bind said; never
  // truncated.
  file_ = platformNow().open(
      path_.chars(), ifMissing_ == IfMissing::kCreate ? FileMode::kUpdate : FileMode::kReadWrite);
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

StoreResult MemberStore::readRecordUnderLock(MemberRecord& record, File& f, std::int32_t n,
                                             Rollover rollover) {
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
  const StoreResult done = StoreResult(StoreResult::kDone).about(n);
  if (rollover != kRollover) return done;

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
  return done;
}

StoreResult MemberStore::count(std::int32_t* records) {
  *records = 0;
  return withFile([&](File& f) -> StoreResult {
    std::int64_t size = 0;
    if (!sizeOf(f, &size)) return faulted();
    return recordsOf(size, records);
  });
}

StoreResult MemberStore::read(MemberRecord& record, std::int32_t n, Rollover rollover) {
  return withFile([&](File& f) -> StoreResult {
    if (n < 0) return readRecordUnderLock(record, f, n, rollover);
    const FileLock lock(platformNow(), f, LockKind::kShared, recordOffset(n), kRecordBytes);
    if (!lock.held()) return lockFailure(lock);
    return readRecordUnderLock(record, f, n, rollover);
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
    const StoreResult read = readRecordUnderLock(record, f, whole.records - 1, kNoRollover);
    if (read.done()) *n = whole.records - 1;
    return read;
  });
}

StoreResult MemberStore::write(MemberRecord& record, Commit commit) {
  const std::int32_t n = record.recordNo;
  if (n < 0) return StoreResult::kNotThere;  // nothing else happens
  return withFile([&](File& f) -> StoreResult {
    std::int64_t size = 0;
    if (!sizeOf(f, &size)) return faulted();
    const std::int64_t offset = recordOffset(n);
    // A write within the file takes its record; one that makes the file longer
    // changes its length, which takes the whole file. The size is measured
    // again under the lock: another program may have cut the file meanwhile.
    bool whole = offset + kRecordBytes > size;
    for (;;) {
      const FileLock lock(platformNow(), f, LockKind::kExclusive, whole ? 0 : offset,
                          whole ? kWholeFile : kRecordBytes);
      if (!lock.held()) return lockFailure(lock);
      if (const StoreResult at = stillAtPath(f, path_.chars()); !at.done()) return at;
      if (!sizeOf(f, &size)) return faulted();
      if (whole || offset + kRecordBytes <= size) {
        const StoreResult written = writeRecordUnderLock(record, f, size, commit);
        if (!written.done()) return written;
        memberId(n, record.idText);
        return written.about(n);
      }
      whole = true;
    }
  });
}

StoreResult MemberStore::append(MemberRecord& record, const HostConfig* config) {
  return withFile([&](File& f) -> StoreResult {
    // Without the end of the file there is no record number to append at; the
    // buffer's own would overwrite whatever record it names.
    const LockedFile whole(platformNow(), f, LockKind::kExclusive);
    if (!whole.lock.held()) return whole.result;
    if (const StoreResult at = stillAtPath(f, path_.chars()); !at.done()) return at;
    if (!whole.result.done()) return whole.result;
    KeptBuffer kept(record);
    const std::int32_t n = whole.records;
    record.recordNo = n;
    record.scrambled = 1;
    if (n == kSysopRecord) {  // an empty file: this is the SYSOP
      record.setLevel(7);
      std::memset(record.flagSet1, 0xFF, sizeof record.flagSet1);
      std::memset(record.flagSet3, 0xFF, sizeof record.flagSet3);
      record.keyWord = scrambleKey_;
      if (config != nullptr) record.setSecondPassword(config->newMemberCode.chars(), scrambleKey_);
    }
    const StoreResult written = writeRecordUnderLock(record, f, whole.size, kCommit);
    if (written.done()) memberId(n, record.idText);
    return kept.unlessDone(written.done() ? written.about(n) : written);
  });
}

StoreResult MemberStore::removableAsLast(const StoredMemberRecord& last, std::int32_t n,
                                         std::int64_t partialBytes) {
  if (!isErasedLevel(last.level)) return StoreResult(StoreResult::kNotErased).about(n);
  // Erased or not: the next member appended would become the SYSOP.
  if (n == kSysopRecord) return StoreResult(StoreResult::kSysop).about(n);
  if (partialBytes != 0) return StoreResult(StoreResult::kPartialTail).about(n);
  return StoreResult(StoreResult::kDone).about(n);
}

StoreResult MemberStore::removeLast(MemberRecord& record) {
  return withFile([&](File& f) -> StoreResult {
    // Counted, read and cut under one lock on the whole file.
    const LockedFile whole(platformNow(), f, LockKind::kExclusive);
    if (!whole.lock.held()) return whole.result;
    if (const StoreResult at = stillAtPath(f, path_.chars()); !at.done()) return at;
    if (!whole.result.done()) return whole.result;
    if (whole.records == 0) return StoreResult::kNotThere;
    const std::int32_t n = whole.records - 1;
    KeptBuffer kept(record);
    const StoreResult found = readRecordUnderLock(record, f, n, kNoRollover);
    if (!found.done()) return kept.unlessDone(found);
    const StoreResult rule = removableAsLast(record, n, whole.size - recordOffset(whole.records));
    if (!rule.done()) return kept.unlessDone(rule);
    return kept.unlessDone(cutLast(f, record, n));
  });
}

StoreResult MemberStore::writeIfSame(MemberRecord& record, const MemberIdentity& shown,
                                     Commit commit) {
  const std::int32_t n = record.recordNo;
  if (n < 0) return StoreResult::kNotThere;
  // The record read under the lock is replaced by the caller's buffer whole.
  const StoredMemberRecord wanted = record;
  return updateAt(
      record, n, &shown,
      [&wanted](MemberRecord& r) {
        static_cast<StoredMemberRecord&>(r) = wanted;
        return true;
      },
      commit);
}

StoreResult MemberStore::update(MemberRecord& record, std::int32_t n, const MemberIdentity& shown,
                                const RecordChange& change, Commit commit) {
  return updateAt(record, n, &shown, change, commit);
}

StoreResult MemberStore::update(MemberRecord& record, std::int32_t n, const RecordChange& change,
                                Commit commit) {
  return updateAt(record, n, nullptr, change, commit);
}

StoreResult MemberStore::updateAt(MemberRecord& record, std::int32_t n, const MemberIdentity* shown,
                                  const RecordChange& change, Commit commit) {
  // A record that is not there whole: for a member shown, no longer the
  // member shown.
  const StoreResult absent = shown != nullptr ? StoreResult::kChanged : StoreResult::kNotThere;
  if (n < 0) return absent;
  return withFile([&](File& f) -> StoreResult {
    const std::int64_t offset = recordOffset(n);
    const FileLock lock(platformNow(), f, LockKind::kExclusive, offset, kRecordBytes);
    if (!lock.held()) return lockFailure(lock);
    if (const StoreResult at = stillAtPath(f, path_.chars()); !at.done()) return at;
    // While the record is locked, no other program can change the file's length.
    std::int64_t size = 0;
    if (!sizeOf(f, &size)) return faulted();
    if (offset + kRecordBytes > size) return absent;
    KeptBuffer kept(record);
    const StoreResult found = readRecordUnderLock(record, f, n, kNoRollover);
    if (!found.done()) return kept.unlessDone(found.unusable() ? found : absent);
    if (shown != nullptr && MemberIdentity::of(record) != *shown) {
      return kept.unlessDone(StoreResult::kChanged);
    }
    // As stored, to put back when the write is cut short or not committed.
    const StoredMemberRecord stored = maskToggled(record);
    if (!change(record)) return kept.unlessDone(StoreResult::kDeclined);
    record.recordNo = n;
    const StoreResult written = writeRecordUnderLock(record, f, size, commit, &stored);
    if (written.done()) memberId(n, record.idText);
    return kept.unlessDone(written.done() ? written.about(n) : written);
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
    KeptBuffer kept(record);
    const StoreResult found = readRecordUnderLock(record, f, n, kNoRollover);
    if (!found.done()) return kept.unlessDone(found.unusable() ? found : StoreResult::kChanged);
    // Shown as an erased member: one that is no longer erased is no longer as shown.
    if (!isErasedLevel(record.level) || MemberIdentity::of(record) != shown) {
      return kept.unlessDone(StoreResult::kChanged);
    }
    const StoreResult rule = removableAsLast(record, n, whole.size - recordOffset(whole.records));
    if (!rule.done()) return kept.unlessDone(rule);
    return kept.unlessDone(cutLast(f, record, n));
  });
}

}  // namespace kx
