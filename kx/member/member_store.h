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

#include <cstdint>
#include <memory>
#include <mutex>

#include "kx/member/member_id.h"
#include "kx/member/member_record.h"
#include "kx/member/store_result.h"
#include "kx/sys/platform.h"
#include "kx/text/dyn_string.h"

namespace kx {

class HostConfig;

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
  // operation (or by open). A file open on another path is closed; binding
  // the same path again keeps it open. False when the path is longer than
  // the store holds (DynString's 255 bytes): cut, it would name another
  // file, so every operation is then a fault (ENAMETOOLONG).
  bool bind(const char* path, const MemberIdNames& names);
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

  // Opens the bound file now: created empty when there is none, never
  // truncated. False when it can be neither opened nor created; openError()
  // tells why (an errno value).
  bool open();
  // Closes the file; the next operation opens it again.
  void close();
  bool isOpen() const;
  int openError() const { return openError_; }

  // The number of whole records, into *records (0 unless done).
  StoreResult count(std::int32_t* records);
  // Reads record `n` into `record`, unmasked, with its member ID.
  // `rollover`: kRollover rolls the monthly counters over to the current month.
  StoreResult read(MemberRecord& record, std::int32_t n, std::int16_t rollover);
  // Reads the last whole record, counted and read under one lock, so that
  // the record read is the last one at that moment; its number in *n, and in
  // *partialBytes (when given) the size of a partial record after it, 0 when
  // the file ends in a whole record. kNotThere only when the file holds no
  // whole record.
  StoreResult readLast(MemberRecord& record, std::int32_t* n, std::int64_t* partialBytes = nullptr);
  // Writes `record` at its record number (masked when its flag says so);
  // past the end is refused. `commit`: kCommit makes the write durable
  // before it is reported done. A failed write is undone; kNotUndone when
  // the undo failed too (the file may then hold the write).
  StoreResult write(MemberRecord& record, std::int16_t commit);
  // The changes confirmed by someone who was shown a record. Both make sure
  // first, under the lock, that the open file is still the file at the
  // store's path (kReplaced, nothing written, when another program renamed
  // a file over it or removed it).
  //
  // Writes the buffer at recordNo when the record stored there is still
  // `shown`; kChanged (nothing written) when it is not, or when the file no
  // longer holds it whole. Never makes the file longer.
  StoreResult writeIfSame(MemberRecord& record, const MemberIdentity& shown, std::int16_t commit);
  // Appends `record` as the next record number; into an empty file, as the
  // SYSOP (level 7, every flag, the store's key word, the configuration's
  // new-member code as second password). `config` may be null.
  StoreResult append(MemberRecord& record, const HostConfig* config);
  // Removes the last record when it is an erased member's (level 0); the
  // buffer then holds it. kNotThere when the file holds no whole record,
  // kNotErased when the last one is not an erased member's.
  StoreResult removeLast(MemberRecord& record);
  // Removes the last record when it is still record `n`, an erased member's
  // and the member `shown`, and the file ends with it; kChanged (nothing
  // removed) otherwise, also when a partial record follows it (bytes never
  // shown). The removal is committed before it is reported done; a failed
  // commit puts the record back, every byte the cut took (kNotUndone when
  // that fails too: the record may be gone). The buffer then holds the
  // removed record.
  StoreResult removeLastIfSame(MemberRecord& record, std::int32_t n, const MemberIdentity& shown);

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
  StoreResult readAt(MemberRecord& record, File& f, std::int32_t n, std::int16_t rollover);

  Platform& platformNow() const { return platform_ != nullptr ? *platform_ : platform(); }

  mutable std::mutex mutex_;
  Platform* platform_;  // null: the platform in use
  std::unique_ptr<File> file_;
  std::int64_t openedBy_ = 0;  // the process that opened file_
  DynString path_;
  bool pathFits_ = true;  // false: the path was longer than the store can hold
  MemberIdNames names_;
  bool bound_ = false;
  int openError_ = 0;  // why the last open failed, as errno
  std::uint16_t scrambleKey_;
};

}  // namespace kx
