// A member store: one member file (ID.DAT) and the record operations on it.
//
// The store owns its open file, the file's path, the member ID names, the
// key word of the password scramble and a reference to the platform it
// works through. A program may hold several stores at once, on one member
// file or on several (a migration, a merge, the files of two nodes); each
// opens its own file, so that the locks of one exclude the other as they
// exclude another program.
//
// Each operation works on a record object as its buffer and gives a
// StoreResult (store_result.h) that tells why it failed; each takes the
// locks of the lock protocol for its transfer alone.
//
// Threads: a store serializes its callers, so one store may be shared by
// threads; its operations then run one after the other. Stores of their own
// (one per thread) work side by side, each waiting for the other's locks.
// A record object is one caller's buffer: it is never shared between
// threads while an operation runs on it.
//
// Processes: a store opened before a fork is not shared with the child. The
// child's first operation closes its inherited copy of the file (which
// drops none of the parent's locks) and opens the file anew, so that its
// locks exclude the parent's, and no transfer depends on a file position
// the two could share: every read and write names its offset. A fork while
// another thread runs an operation on the store is not supported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "kx/member/member_id.h"
#include "kx/member/member_record.h"
#include "kx/member/store_batch.h"
#include "kx/member/store_result.h"
#include "kx/sys/platform.h"
#include "kx/text/dyn_string.h"

namespace kx {

class HostConfig;

// What bind does when the member file is not there.
enum class IfMissing : std::uint8_t {
  kFail,    // a fault with ENOENT (StoreResult::missing()); nothing is made
  kCreate,  // created empty, as the host's programs make a missing ID.DAT
};

class MemberStore {
 public:
  // A store bound to no file, working through `platform`, whose password
  // operations use `scrambleKey`.
  MemberStore(Platform& platform, std::uint16_t scrambleKey);
  // The same, working through whichever platform is in use at each call
  // (platform()): the default store of the host's API, which a test may
  // put a platform of its own under.
  explicit MemberStore(std::uint16_t scrambleKey);
  ~MemberStore();
  MemberStore(const MemberStore&) = delete;
  MemberStore& operator=(const MemberStore&) = delete;

  // Names the member file and the ID names; the file is opened at the first
  // operation (or by open): an existing file only, unless `ifMissing` says
  // kCreate. A file open on another path is closed; binding the same path
  // again keeps the open file only while it is still the file at the path,
  // so that a store bound again after a rename opens the file there now.
  // False when the path is longer than the store holds (DynString's 255
  // bytes): cut, it would name another file, so every operation is then a
  // fault (ENAMETOOLONG).
  bool bind(const char* path, const MemberIdNames& names, IfMissing ifMissing = IfMissing::kFail);
  // Bound to no file: no path, no names, the file closed; every operation
  // is then kNotThere.
  void unbind();
  // True once bind was called, also for a path that did not fit; pathFits()
  // tells that one apart.
  bool bound() const { return bound_; }
  bool pathFits() const { return pathFits_; }
  const char* path() const { return path_.chars(); }
  std::uint16_t scrambleKey() const { return scrambleKey_; }
  // The member ID of record number `n` under the bound names.
  void memberId(std::int32_t n, IdText& out) const { memberIdOf(n, names_, out); }

  // Opens the bound file now, as bind said (never truncated). False when it
  // cannot be opened (or made); openError() tells why (an errno value).
  bool open();
  // Closes the file; the next operation opens it again.
  void close();
  bool isOpen() const;
  int openError() const { return openError_; }

  // The record operations. Each works on `record` as its buffer, takes the
  // locks of the lock protocol for its own transfer alone, and gives a
  // StoreResult: done, or why not. A done result names the record it was
  // about (recordNo()).
  //
  // The buffer: after an operation that is done it holds the record as
  // plain bytes (never masked), with its record number and its member ID
  // (idText), so that it can be read, changed and written again. After one
  // that is not done, it is as it was before the call, byte for byte (read
  // and readLast excepted, which leave the empty record when the record
  // cannot be read).
  //
  // Every change (write, writeIfSame, update, append, removeLast,
  // removeLastIfSame) makes sure first, under its lock, that the open file
  // is still the file at the store's path: kReplaced, nothing written, when
  // a file was renamed over it or it was removed.

  // The number of whole records, into *records (0 unless done).
  StoreResult count(std::int32_t* records);
  // Reads record `n` into `record`, unmasked, with its member ID. kRollover
  // rolls the monthly counters over to the current month, in the buffer
  // only. Not done: the buffer is the empty record (kNotThere: no record n
  // whole in the file; a fault of the read), or untouched when the file
  // could not be opened or locked.
  StoreResult read(MemberRecord& record, std::int32_t n, Rollover rollover);
  // Reads the last whole record, counted and read under one lock, so that
  // the record read is the last one at that moment; its number in *n (and
  // in the result; kNoRecord unless done, as for a file without a whole
  // record), and in *partialBytes (when given) the size of a partial record
  // after it, 0 when the file ends in a whole record. kNotThere only when
  // the file holds no whole record. The buffer as read leaves it.
  StoreResult readLast(MemberRecord& record, std::int32_t* n, std::int64_t* partialBytes = nullptr);
  // Writes `record` at its record number (stored masked when its flag says
  // so; the buffer stays plain). kNotThere for a negative number or one past
  // the end (a write at the end appends). kCommit: durable before it is told
  // done. A failed write is undone; kNotUndone when the undo failed too
  // (the file may then hold the write).
  StoreResult write(MemberRecord& record, Commit commit);
  // Writes the buffer at its record number when the record stored there is
  // still the member `shown`; kChanged (nothing written) when it is not, or
  // when the file no longer holds it whole. Never makes the file longer.
  StoreResult writeIfSame(MemberRecord& record, const MemberIdentity& shown, Commit commit);
  // Read, change, write: reads record `n` into `record` under the exclusive
  // lock of the record, lets `change` change it, and writes it back at `n`
  // before the lock goes (its record number stays `n` whatever the change
  // does), so that nothing another program writes in between is lost.
  // kChanged (nothing written, `change` not called) when record `n` is no
  // longer the member `shown` or not there whole; kDeclined (nothing
  // written) when `change` gives false. kCommit: committed before it is
  // told done, and put back when the commit fails. Done: the buffer holds
  // the record as written; else it is as it was before the call.
  StoreResult update(MemberRecord& record, std::int32_t n, const MemberIdentity& shown,
                     const RecordChange& change, Commit commit);
  // The same for a caller that showed no one the record: any member at `n`.
  StoreResult update(MemberRecord& record, std::int32_t n, const RecordChange& change,
                     Commit commit);
  // Appends `record` as the next record number, committed; into an empty
  // file, as the SYSOP (level 7, every flag, the store's key word, the
  // configuration's new-member code as second password). `config` may be
  // null. Done: the buffer holds the record as appended, its new number in
  // recordNo and in the result.
  StoreResult append(MemberRecord& record, const HostConfig* config);
  // Removes the last record when removableAsLast allows it (an erased
  // member's, not the SYSOP's, no partial record after it), committed; the
  // buffer then holds the removed record. kNotThere when the file holds no
  // whole record; else what removableAsLast says.
  StoreResult removeLast(MemberRecord& record);
  // Removes the last record when it is still record `n`, an erased member's
  // and the member `shown`, and the file ends with it; kChanged (nothing
  // removed) when it is not, kSysop and kPartialTail as removeLast. The
  // removal is committed before it is reported done; a failed commit puts
  // the record back, every byte the cut took (kNotUndone when that fails
  // too: the record may be gone). The buffer then holds the
  // removed record.
  StoreResult removeLastIfSame(MemberRecord& record, std::int32_t n, const MemberIdentity& shown);

  // The one rule of what may be removed from the end of a member file:
  // `last`, the plain last whole record, number `n`, with `partialBytes`
  // after it. Done when it may go; kNotErased (not an erased member's),
  // kSysop (record 0, which never goes) or kPartialTail (bytes after it that
  // a cut would take), asked in that order.
  static StoreResult removableAsLast(const StoredMemberRecord& last, std::int32_t n,
                                     std::int64_t partialBytes);

  // The batches (store_batch.h): each change only while its record is still
  // what the caller was shown, in chunks made durable by one sync each, a
  // chunk told (`told`) once it is on the disk; with `keep` (may be null)
  // the records each chunk takes are kept, and synced, first. `stop`, when
  // given, is asked before each record (a removal: each chunk) and true
  // ends the batch there, what it did made durable and told. Both are
  // called while the batch holds the store: they call none of its operations.
  //
  // Erases each member (read and shown as `shown` at record `n`, within the
  // file) as writeIfSame erases it: an erased member's record written in
  // its place, under the record's lock, while the open file is still the
  // file at the path and the record still that member. A member that
  // changed only in what a login changes is still erased (and kept as it is
  // then).
  BatchResult eraseAllIfSame(BatchMember* members, std::size_t count, KeepFile* keep,
                             const BatchTold& told, const BatchStop& stop = nullptr);
  // Removes the `count` members, the last records of the file in ascending order, from
  // the end, each as removeLastIfSame removes it, under the lock of the
  // whole file; one that is no longer the erased member shown stops the
  // removal there (kChanged), and the records before it stay.
  BatchResult removeTailIfSame(BatchMember* members, std::size_t count, KeepFile* keep,
                               const BatchTold& told, const BatchStop& stop = nullptr);
  // Puts back what `keep` holds, the newest entry first (items[0] the last
  // entry; `items` has keep.entries() places, `count`): a record erased in its place
  // only while its place still holds, byte for byte, what the erase left; a
  // record removed from the end only while the file still ends where the
  // removal left it. A place that holds the member already is left
  // (kAlreadyBack), so that a second restore changes nothing.
  BatchResult restoreKept(KeepFile& keep, KeptRestore* items, std::size_t count,
                          const BatchTold& told, const BatchStop& stop = nullptr);

 private:
  // The open file for an operation, opened (or, in a child after a fork,
  // opened anew) when needed; null with *failure set when there is none.
  // Called with mutex_ held.
  File* start(StoreResult* failure);
  // Runs `op` on the open file (File&), with mutex_ held: the frame of every
  // record operation. What start gives when there is no open file.
  template <typename Op>
  StoreResult withFile(Op op);
  bool openLocked();
  // Reads record `n` into `record` as read does, under a lock already held.
  StoreResult readRecordUnderLock(MemberRecord& record, File& f, std::int32_t n, Rollover rollover);
  // update, with `shown` null for any member.
  StoreResult updateAt(MemberRecord& record, std::int32_t n, const MemberIdentity* shown,
                       const RecordChange& change, Commit commit);

  Platform& platformNow() const { return platform_ != nullptr ? *platform_ : platform(); }

  mutable std::mutex mutex_;
  Platform* platform_;  // null: the platform in use
  std::unique_ptr<File> file_;
  std::int64_t openedBy_ = 0;  // the process that opened file_
  DynString path_;
  bool pathFits_ = true;  // false: the path was longer than the store can hold
  MemberIdNames names_;
  bool bound_ = false;
  IfMissing ifMissing_ = IfMissing::kFail;
  int openError_ = 0;  // why the last open failed, as errno
  std::uint16_t scrambleKey_;
};

}  // namespace kx
