// Byte-range locks on an open file, held for the length of one transfer and
// waited for a bounded time, so that the programs of a host that share a
// file see each other's records whole.
#pragma once

#include <cstdint>
#include <cstdio>

#include "kx/sys/platform.h"

namespace kx {

// How long a lock held by another program is waited for, unless the
// environment says otherwise.
inline constexpr int kDefaultLockWaitMilliseconds = 5000;
// The environment variable that sets the wait: milliseconds, 0 to 600000.
inline constexpr const char* kLockWaitVariable = "KX_LOCK_WAIT_MS";

// The wait in force: KX_LOCK_WAIT_MS when it is a whole number of
// milliseconds from 0 to 600000, else kDefaultLockWaitMilliseconds. Read at
// every call, so that each run follows the environment.
int lockWaitMilliseconds();
// The wait a text gives: its value, or -1 when it is no such number.
int parseLockWait(const char* text);

// A lock on bytes [offset, offset + length) of the file behind `stream`, or
// of an open File of `platform` (length 0: from offset to the end and
// beyond), taken on construction, waiting up to lockWaitMilliseconds() for a
// conflicting one to go, and given up on destruction.
class FileLock {
 public:
  FileLock(std::FILE* stream, LockKind kind, std::int64_t offset, std::int64_t length);
  FileLock(Platform& platform, File& file, LockKind kind, std::int64_t offset, std::int64_t length);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // kTaken, kBusy (still held by another past the wait) or kFailed.
  LockTry outcome() const { return outcome_; }
  bool held() const { return outcome_ == LockTry::kTaken; }

 private:
  // Tries, and waits between tries, until the lock is taken or the wait is over.
  void take(Platform& p, LockKind kind);

  std::FILE* stream_ = nullptr;
  File* file_ = nullptr;
  std::int64_t offset_;
  std::int64_t length_;
  LockTry outcome_;
};

}  // namespace kx
