// What a member store operation came to, and why: the reason travels with
// the result, as a caller must tell a record that is simply not there from
// a member file that cannot be used.
//
// A result is no number: it does not turn into an int or a bool by itself,
// so that `if (store.read(...))` does not compile, where it would read a
// failure as done. The host's own 0 / -1 is code(), asked for by name.
#pragma once

#include <cerrno>
#include <cstdint>

#include "kx/member/member_id.h"
#include "kx/sys/file_lock.h"
#include "kx/sys/platform.h"

namespace kx {

class [[nodiscard]] StoreResult {
 public:
  enum Status {
    kDone,
    // The record is not there: a number before the start or at or past the
    // end of the file, a partial last record. The file is fine.
    kNotThere,
    // The file itself could not be opened, positioned, read, written,
    // truncated, committed or locked; nothing was changed. A member file
    // opened only when it exists that does not is a fault with ENOENT.
    kFault,
    // Another program held the record or the file past the wait for its
    // lock; nothing was changed. A fault of its own kind.
    kBusy,
    // The record is no longer the one the caller read and confirmed (the
    // file was cut short before it, it was given to another member, it is
    // no longer the last); nothing was changed.
    kChanged,
    // (removing the last record) The last record is not an erased member's,
    // and only an erased member's record may be removed; nothing was changed.
    kNotErased,
    // The open file is no longer the file at the member file's path: it was
    // renamed over (a copy put in its place, a restore) or removed after it
    // was opened. Nothing was written: a change would go into a file that no
    // program reads any more. Binding the store to its path again opens the
    // file that is there now.
    kReplaced,
    // (removing the last record) The last record is record 0, the SYSOP's,
    // which never goes, erased or not: the next member appended would
    // become the SYSOP. Nothing was changed.
    kSysop,
    // (removing the last record) The file ends in a partial record after
    // the last whole one: a cut would take those bytes too, which no one
    // was shown. Nothing was changed.
    kPartialTail,
    // (update) The caller's change declined to change the record; nothing
    // was written.
    kDeclined,
    // The change failed (error() tells the errno of its write or commit),
    // and putting back what it had taken failed too: the file may hold the
    // change, whole or in part, not known to be on the disk. The caller
    // looks at what the file holds before it tells anything.
    kNotUndone,
  };

  constexpr StoreResult(Status status) : status_(status) {}  // NOLINT: a status is a result
  // A fault with the system's error number (an errno value) that caused it.
  constexpr StoreResult(Status status, int error) : status_(status), error_(error) {}
  // A fault of the call that set `error`; EIO when it set none.
  static constexpr StoreResult faultOf(int error) { return {kFault, error != 0 ? error : EIO}; }

  // The same result, about record number `n`.
  constexpr StoreResult about(std::int32_t n) const {
    StoreResult r = *this;
    r.recordNo_ = n;
    return r;
  }

  // 0 when done, -1 otherwise: the result as the host's programs take it.
  constexpr int code() const { return status_ == kDone ? 0 : -1; }

  constexpr Status status() const { return status_; }
  constexpr bool done() const { return status_ == kDone; }
  constexpr bool notThere() const { return status_ == kNotThere; }
  // A fault of the file itself (kFault): it could not be opened, read,
  // written, ...; not a lock that another program held.
  constexpr bool fault() const { return status_ == kFault; }
  // The member file is not there (a fault with ENOENT): a store that opens
  // only an existing file was bound to a path that names none.
  constexpr bool missing() const { return status_ == kFault && error_ == ENOENT; }
  constexpr bool busy() const { return status_ == kBusy; }
  // The file could not be used now: a fault, or busy past the wait.
  constexpr bool unusable() const { return status_ == kFault || status_ == kBusy; }
  constexpr bool notErased() const { return status_ == kNotErased; }
  constexpr bool changed() const { return status_ == kChanged; }
  constexpr bool replaced() const { return status_ == kReplaced; }
  constexpr bool sysop() const { return status_ == kSysop; }
  constexpr bool partialTail() const { return status_ == kPartialTail; }
  constexpr bool declined() const { return status_ == kDeclined; }
  constexpr bool notUndone() const { return status_ == kNotUndone; }
  // The errno value of the system call that failed in a kFault; 0 when none
  // is known (or for any other status).
  constexpr int error() const { return error_; }
  // The record number the operation was about, once it was known: the
  // record read, written or removed, the number an append gave (kNoRecord,
  // member_id.h, when none was known).
  constexpr std::int32_t recordNo() const { return recordNo_; }

 private:
  Status status_;
  int error_ = 0;
  std::int32_t recordNo_ = kNoRecord;
};

// The result of a lock that was not taken: kBusy when another program held
// the range past the wait, else a fault with the error of the failed try.
inline StoreResult lockFailure(const FileLock& lock) {
  return lock.outcome() == LockTry::kBusy ? StoreResult(StoreResult::kBusy)
                                          : StoreResult::faultOf(errno);
}

// Done while the open file `f` is still the file at the store's `path`: not
// renamed over, not removed (kReplaced); a fault when that cannot be told.
// Asked under the exclusive lock of every change, so that the change goes
// into the file that was read (and shown), and that file is the one every
// other program finds at the path.
inline StoreResult stillAtPath(File& f, const char* path) {
  switch (f.isAt(path)) {
    case 1:
      return StoreResult::kDone;
    case 0:
      return StoreResult::kReplaced;
    default:
      return StoreResult::faultOf(errno);
  }
}

}  // namespace kx
