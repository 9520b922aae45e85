// A stand-in for the machine in tests: a clock that can be set, waits for
// locks that cost no time, and the faults that cannot be made for real here:
// a failed sync, read or write, or the N-th call on a file failing. Installed
// while it lives; the files opened through it must be closed before it goes.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "kx/sys/platform.h"
#include "scoped_platform.h"
#include "test_support.h"

namespace kx::testing {

class FakePlatform : public PlatformWrapper {
 public:
  FakePlatform() : PlatformWrapper(nativePlatform()) {}
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  std::int64_t now() override { return clock != kRealClock ? clock : target_.now(); }

  // The files of the library: every open and every transfer, size,
  // truncation, sync, lock and look at the path on them is a counted call, and call number
  // `failCall` fails (errno EIO) as a failing disk's would: a write that
  // fails has written the first half of its bytes, as one cut short.
  std::unique_ptr<File> open(const char* path, FileMode mode) override {
    if (failing()) return nullptr;
    std::unique_ptr<File> file = target_.open(path, mode);
    if (file == nullptr) return nullptr;
    return std::make_unique<FakeFile>(*this, std::move(file));
  }

  int syncFile(std::FILE* stream) override {
    ++syncs;
    if (failSync) return -1;
    return target_.syncFile(stream);
  }

  // A wait for a lock is counted, not slept.
  void pause(int milliseconds) override { paused += milliseconds; }

  // Seconds of a local date and time in the zone of the test process.
  static std::int64_t local(int year, int month, int day, int hour = 12, int minute = 0,
                            int second = 0) {
    return localSeconds(year, month, day, hour, minute, second);
  }

  static constexpr std::int64_t kRealClock = INT64_MIN;
  std::int64_t clock = kRealClock;  // any other value, negative ones too, is the time
  bool failSync = false;            // every sync fails
  bool failReads = false;           // every read of a File fails
  bool failWrites = false;          // every write and truncation of a File fails, writing nothing
  int syncs = 0;
  int paused = 0;    // milliseconds waited for locks
  int calls = 0;     // calls counted on Files so far, the open included
  int failCall = 0;  // not 0: the call of this number fails
  int failed = 0;    // calls that were made to fail

 private:
  // One more counted call; true when it is the one to fail.
  bool failing() {
    ++calls;
    if (calls != failCall) return false;
    ++failed;
    errno = EIO;
    return true;
  }
  bool fail(bool always) {
    if (failing()) return true;
    if (!always) return false;
    errno = EIO;
    return true;
  }

  class FakeFile final : public File {
   public:
    FakeFile(FakePlatform& fake, std::unique_ptr<File> file)
        : fake_(fake), file_(std::move(file)) {}

    std::int64_t readAt(std::int64_t offset, void* buffer, std::size_t size) override {
      if (fake_.fail(fake_.failReads)) return -1;
      return file_->readAt(offset, buffer, size);
    }
    int writeAt(std::int64_t offset, const void* buffer, std::size_t size) override {
      if (fake_.failing()) {
        file_->writeAt(offset, buffer, size / 2);
        errno = EIO;
        return -1;
      }
      if (fake_.fail(fake_.failWrites)) return -1;
      return file_->writeAt(offset, buffer, size);
    }
    std::int64_t size() override { return fake_.fail(false) ? -1 : file_->size(); }
    int truncate(std::int64_t size) override {
      return fake_.fail(fake_.failWrites) ? -1 : file_->truncate(size);
    }
    int sync() override {
      ++fake_.syncs;
      if (fake_.fail(fake_.failSync)) return -1;
      return file_->sync();
    }
    LockTry tryLock(LockKind kind, std::int64_t offset, std::int64_t length) override {
      return fake_.fail(false) ? LockTry::kFailed : file_->tryLock(kind, offset, length);
    }
    // The release of a lock is not counted: it comes after the transfer, and
    // its failure changes nothing the caller is told.
    int unlock(std::int64_t offset, std::int64_t length) override {
      return file_->unlock(offset, length);
    }
    int isAt(const char* path) override { return fake_.fail(false) ? -1 : file_->isAt(path); }

   private:
    FakePlatform& fake_;
    std::unique_ptr<File> file_;
  };

  ScopedPlatform installed_{this};  // last, so that it is installed only when whole
};

}  // namespace kx::testing
