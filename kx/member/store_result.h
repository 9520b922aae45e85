// What a member store operation came to, and why: the reason travels with
// the result, as a caller must tell a record that is simply not there from
// a member file that cannot be used.
#pragma once

#include <cerrno>

#include "kx/sys/file_lock.h"

namespace kx {

class StoreResult {
 public:
  enum Status {
    kDone,
    // The record is not there: a number before the start or at or past the
    // end of the file, a partial last record. The file is fine.
    kNotThere,
    // The file itself could not be opened, positioned, read, written,
    // truncated, committed or locked; nothing was changed.
    kFault,
    // Another program held the record or the file past the wait for its
    // lock; nothing was changed. A fault of its own kind.
    kBusy,
    // The record is no longer the one the caller read and confirmed (the
    // file was cut short before it, it was given to another member, it is
    // no longer the last); nothing was changed.
    kChanged,
    // (removeLast) The last record is not an erased member's, and only an
    // erased member's record may be removed; nothing was changed.
    kNotErased,
    // The open file is no longer the file at the member file's path: it was
    // renamed over (a copy put in its place, a restore) or removed after it
    // was read. Nothing was written: a change would go into a file that no
    // program reads any more.
    kReplaced,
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

  // 0 when done, -1 otherwise, as the host's programs take a store result.
  constexpr operator int() const { return status_ == kDone ? 0 : -1; }  // NOLINT

  constexpr Status status() const { return status_; }
  constexpr bool done() const { return status_ == kDone; }
  constexpr bool notThere() const { return status_ == kNotThere; }
  // A fault of the file itself (kFault): it could not be opened, read,
  // written, ...; not a lock that another program held.
  constexpr bool fault() const { return status_ == kFault; }
  constexpr bool busy() const { return status_ == kBusy; }
  // The file could not be used now: a fault, or busy past the wait.
  constexpr bool unusable() const { return status_ == kFault || status_ == kBusy; }
  constexpr bool notErased() const { return status_ == kNotErased; }
  constexpr bool changed() const { return status_ == kChanged; }
  constexpr bool replaced() const { return status_ == kReplaced; }
  constexpr bool notUndone() const { return status_ == kNotUndone; }
  // The errno value of the system call that failed in a kFault; 0 when none
  // is known (or for any other status).
  constexpr int error() const { return error_; }

 private:
  Status status_;
  int error_ = 0;
};

// The result of a lock that was not taken: kBusy when another program held
// the range past the wait, else a fault with the error of the failed try.
inline StoreResult lockFailure(const FileLock& lock) {
  return lock.outcome() == LockTry::kBusy ? StoreResult(StoreResult::kBusy)
                                          : StoreResult::faultOf(errno);
}

}  // namespace kx
