/*
 * Takes a byte-range lock on construction by trying, pausing and trying again until it is had,
 * fails outright, or the wait runs out. The wait is read from the environment for each lock, and
 * the destructor gives back only a lock that was taken.
 */
#include "kx/sys/file_lock.h"

#include <cstdlib>

namespace kx {
namespace {

constexpr int kMaxLockWaitMilliseconds = 600000;
// Tries come often at first, so that a short transfer of another program
// costs little, and then every 50 ms.
constexpr int kFirstPause = 2;
constexpr int kLongestPause = 50;

}  // namespace

int parseLockWait(const char* text) {
  if (text == nullptr || *text == '\0') return -1;
  long value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return -1;
    value = value * 10 + (*p - '0');
    // Checking after each digit keeps the value small: at most 600000 * 10 + 9 is ever computed,
    // so even a very long number cannot overflow.
    if (value > kMaxLockWaitMilliseconds) return -1;
  }
  return static_cast<int>(value);
}

int lockWaitMilliseconds() {
  const int wait = parseLockWait(std::getenv(kLockWaitVariable));
  return wait >= 0 ? wait : kDefaultLockWaitMilliseconds;
}

FileLock::FileLock(std::FILE* stream, LockKind kind, std::int64_t offset, std::int64_t length)
    : stream_(stream), offset_(offset), length_(length) {
  take(platform(), kind);
}

FileLock::FileLock(Platform& platform, File& file, LockKind kind, std::int64_t offset,
                   std::int64_t length)
    : file_(&file), offset_(offset), length_(length) {
  take(platform, kind);
}

void FileLock::take(Platform& p, LockKind kind) {
  int left = lockWaitMilliseconds();
  int pause = kFirstPause;
  for (;;) {
    outcome_ = file_ != nullptr ? file_->tryLock(kind, offset_, length_)
                                : p.tryLockFile(stream_, kind, offset_, length_);
    if (outcome_ != LockTry::kBusy || left <= 0) return;
    // Cuts the last pause to the time left. A wait of 5000 pauses 2, 4, 8, 16, 32, then 50 at a
    // time, and ends with 38.
    const int now = pause < left ? pause : left;
    p.pause(now);
    left -= now;
    pause = pause * 2 < kLongestPause ? pause * 2 : kLongestPause;
  }
}

FileLock::~FileLock() {
  if (!held()) return;
  if (file_ != nullptr) {
    file_->unlock(offset_, length_);
  } else {
    platform().unlockFile(stream_, offset_, length_);
  }
}

}  // namespace kx
