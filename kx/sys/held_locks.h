// Which streams hold a byte-range lock at this moment, for the seam's rule
// that one open file holds at most one lock at a time. Neither platform's
// own locks nest soundly: on POSIX a second lock through the same open file
// replaces the first over the range they share, and giving it up leaves a
// hole there; on Windows locks through one handle conflict with each other.
// The seam therefore refuses a second one.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "kx/sys/platform.h"

namespace kx::held_locks {

// Takes `stream` as holding a lock: false when it holds one already.
bool claim(const std::FILE* stream);
// `stream` holds no lock (any more): given up, never taken, or a new stream.
void drop(const std::FILE* stream);
// Giving up the lock of `stream` failed with `error`: it still holds it.
void releaseFailed(const std::FILE* stream, int error);
// The error a second lock through `stream` is refused with: that of the
// failed giving up, if that is why it still holds one, so that the refusal
// tells what went wrong first; else EDEADLK.
int refusal(const std::FILE* stream);

// Tries `lock` (a call that gives a LockTry) for `stream` unless the stream
// holds a lock already: then kFailed, with errno as refusal gives it. A try
// that does not take the lock leaves the stream holding none.
template <typename Lock>
LockTry take(const std::FILE* stream, Lock lock) {
  if (!claim(stream)) {
    errno = refusal(stream);
    return LockTry::kFailed;
  }
  const LockTry taken = lock();
  if (taken != LockTry::kTaken) {
    const int error = errno;
    drop(stream);
    errno = error;
  }
  return taken;
}
// Gives the lock of `stream` up through `unlock` (0 or -1 with errno set):
// held no more on 0, still held on -1.
template <typename Unlock>
int give(const std::FILE* stream, Unlock unlock) {
  if (unlock() != 0) {
    releaseFailed(stream, errno);
    return -1;
  }
  drop(stream);
  return 0;
}

// The same rule for one File of the platform: it holds at most one lock,
// and a second try is refused as for a stream (refusal).
class OneLock {
 public:
  // Tries `lock` (a call that gives a LockTry) unless a lock is held;
  // kFailed when one is, with errno the error of a failed giving up or
  // else EDEADLK.
  template <typename Lock>
  LockTry take(Lock lock) {
    if (held_.exchange(true)) {
      const int error = releaseError_.load();
      errno = error != 0 ? error : EDEADLK;
      return LockTry::kFailed;
    }
    const LockTry taken = lock();
    if (taken != LockTry::kTaken) {
      const int error = errno;
      held_ = false;
      errno = error;
    }
    return taken;
  }
  // Gives the lock up through `unlock` (0 or -1 with errno set); held no
  // more on 0, still held on -1.
  template <typename Unlock>
  int give(Unlock unlock) {
    if (unlock() != 0) {
      releaseError_ = errno;
      return -1;
    }
    releaseError_ = 0;
    held_ = false;
    return 0;
  }

 private:
  std::atomic<bool> held_{false};
  std::atomic<int> releaseError_{0};
};

}  // namespace kx::held_locks
