// Stand-ins for the machine in a program's own tests, through the platform
// seam (platform.h): a File that forwards to another, a platform whose
// files fail as a failing disk's do, and the installation of a platform
// for the calls that take none.
//
// A test of code built on the library passes a FailingPlatform to what it
// makes (MemberStore, MemberScan), or installs it with ScopedPlatform for
// the calls that work through platform() (the default store, HostConfig),
// and then fails the first call on a file, the second, and so on, until
// the operation goes through: each failure must leave everything as it was.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "kx/sys/platform.h"

namespace kx {

// Forwards every call to a target file it owns; a test derives from it and
// overrides a few, as PlatformWrapper does for the platform.
class FileWrapper : public File {
 public:
  explicit FileWrapper(std::unique_ptr<File> target) : target_(std::move(target)) {}

  std::int64_t readAt(std::int64_t offset, void* buffer, std::size_t size) override {
    return target_->readAt(offset, buffer, size);
  }
  int writeAt(std::int64_t offset, const void* buffer, std::size_t size) override {
    return target_->writeAt(offset, buffer, size);
  }
  std::int64_t size() override { return target_->size(); }
  int truncate(std::int64_t size) override { return target_->truncate(size); }
  int sync() override { return target_->sync(); }
  LockTry tryLock(LockKind kind, std::int64_t offset, std::int64_t length) override {
    return target_->tryLock(kind, offset, length);
  }
  int unlock(std::int64_t offset, std::int64_t length) override {
    return target_->unlock(offset, length);
  }
  int isAt(const char* path) override { return target_->isAt(path); }

 protected:
  File& target() { return *target_; }

 private:
  std::unique_ptr<File> target_;
};

// A platform (by default the built-in one) whose files fail on demand, with
// a clock that can be set and waits for locks that cost no time. The files
// opened through it must be closed before it goes.
class FailingPlatform : public PlatformWrapper {
 public:
  explicit FailingPlatform(Platform& target = nativePlatform()) : PlatformWrapper(target) {}
  FailingPlatform(const FailingPlatform&) = delete;
  FailingPlatform& operator=(const FailingPlatform&) = delete;

  std::int64_t now() override { return clock != kRealClock ? clock : target_.now(); }

  // Every open of a File and every call on one (a transfer, the size, a
  // truncation, a sync, a lock, a look at the path) is a counted call, and
  // call number `failCall` fails with EIO as a failing disk's would: a
  // write that fails has written the first half of its bytes, as one cut
  // short. The release of a lock is not counted: it comes after the
  // transfer, and its failure changes nothing a caller is told.
  std::unique_ptr<File> open(const char* path, FileMode mode) override {
    if (failing()) return nullptr;
    std::unique_ptr<File> file = target_.open(path, mode);
    if (file == nullptr) return nullptr;
    return std::make_unique<FailingFile>(*this, std::move(file));
  }

  int syncFile(std::FILE* stream) override {
    ++syncs;
    if (failSync) {
      errno = EIO;
      return -1;
    }
    return target_.syncFile(stream);
  }

  // A wait for a lock is counted, not slept.
  void pause(int milliseconds) override { paused += milliseconds; }

  static constexpr std::int64_t kRealClock = INT64_MIN;
  std::int64_t clock = kRealClock;  // any other value, negative ones too, is the time
  bool failSync = false;            // every sync fails
  bool failReads = false;           // every read of a File fails
  bool failWrites = false;          // every write and truncation of a File fails, writing nothing
  int syncs = 0;
  int paused = 0;    // milliseconds waited for locks
  int calls = 0;     // calls counted on Files so far, the opens included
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

  // Every call of it is counted, and forwarded unless it is one to fail.
  class FailingFile final : public FileWrapper {
   public:
    FailingFile(FailingPlatform& platform, std::unique_ptr<File> file)
        : FileWrapper(std::move(file)), platform_(platform) {}

    std::int64_t readAt(std::int64_t offset, void* buffer, std::size_t size) override {
      if (platform_.fail(platform_.failReads)) return -1;
      return target().readAt(offset, buffer, size);
    }
    int writeAt(std::int64_t offset, const void* buffer, std::size_t size) override {
      if (platform_.failing()) {
        target().writeAt(offset, buffer, size / 2);
        errno = EIO;
        return -1;
      }
      if (platform_.failWrites) {
        errno = EIO;
        return -1;
      }
      return target().writeAt(offset, buffer, size);
    }
    std::int64_t size() override { return platform_.fail(false) ? -1 : target().size(); }
    int truncate(std::int64_t size) override {
      return platform_.fail(platform_.failWrites) ? -1 : target().truncate(size);
    }
    int sync() override {
      ++platform_.syncs;
      if (platform_.fail(platform_.failSync)) return -1;
      return target().sync();
    }
    LockTry tryLock(LockKind kind, std::int64_t offset, std::int64_t length) override {
      return platform_.fail(false) ? LockTry::kFailed : target().tryLock(kind, offset, length);
    }
    int isAt(const char* path) override { return platform_.fail(false) ? -1 : target().isAt(path); }

   private:
    FailingPlatform& platform_;
  };
};

// Installs a platform as the one in use (platform()) while it lives, and
// puts back the one that was in use before, on every way out of the scope.
class ScopedPlatform {
 public:
  explicit ScopedPlatform(Platform* p) : previous_(&platform()) { setPlatform(p); }
  ~ScopedPlatform() { setPlatform(previous_ == &nativePlatform() ? nullptr : previous_); }
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

 private:
  Platform* previous_;
};

}  // namespace kx
