#include "kx/sys/file_lock.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "kx/sys/platform.h"
#include "scoped_platform.h"
#include "test_support.h"

namespace kx {
namespace {

// The real locks, with the waits counted instead of slept, so that a wait of
// seconds costs the test nothing.
class CountedPauses : public PlatformWrapper {
 public:
  CountedPauses() : PlatformWrapper(nativePlatform()) {}
  void pause(int milliseconds) override { waited += milliseconds; }
  int waited = 0;

 private:
  testing::ScopedPlatform installed_{this};
};

// Two open files of one file: their locks conflict as two programs' do.
class FileLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("ID.DAT");
    testing::writeFile(path_, testing::Bytes(3 * 2048, 0));
    first_ = platform().openFile(path_.c_str(), FileMode::kUpdate);
    second_ = platform().openFile(path_.c_str(), FileMode::kUpdate);
    ASSERT_NE(first_, nullptr);
    ASSERT_NE(second_, nullptr);
  }
  void TearDown() override {
    if (first_ != nullptr) std::fclose(first_);
    if (second_ != nullptr) std::fclose(second_);
  }

  testing::TempDir dir_;
  std::string path_;
  std::FILE* first_ = nullptr;
  std::FILE* second_ = nullptr;
  CountedPauses pauses_;
};

TEST_F(FileLocks, KindsAndRangesConflictAsReadersAndWritersDo) {
  constexpr std::int64_t kWhole = 0;
  struct Case {
    const char* what;
    LockKind held;
    std::int64_t heldOffset, heldLength;
    LockKind wanted;
    std::int64_t wantedOffset, wantedLength;
    LockTry expected;
  };
  const Case cases[] = {
      {"two readers of a record", LockKind::kShared, 2048, 2048, LockKind::kShared, 2048, 2048,
       LockTry::kTaken},
      {"a writer of a record being read", LockKind::kShared, 2048, 2048, LockKind::kExclusive, 2048,
       2048, LockTry::kBusy},
      {"a reader of a record being written", LockKind::kExclusive, 2048, 2048, LockKind::kShared,
       2048, 2048, LockTry::kBusy},
      {"writers of two records", LockKind::kExclusive, 2048, 2048, LockKind::kExclusive, 4096, 2048,
       LockTry::kTaken},
      {"a change of length while a record is read", LockKind::kShared, 4096, 2048,
       LockKind::kExclusive, 0, kWhole, LockTry::kBusy},
      {"a reader past the end while the length changes", LockKind::kExclusive, 0, kWhole,
       LockKind::kShared, 1000 * 2048, 2048, LockTry::kBusy},
  };
  for (const Case& c : cases) {
    pauses_.waited = 0;
    {
      const FileLock held(first_, c.held, c.heldOffset, c.heldLength);
      ASSERT_TRUE(held.held()) << c.what;
      const FileLock wanted(second_, c.wanted, c.wantedOffset, c.wantedLength);
      EXPECT_EQ(wanted.outcome(), c.expected) << c.what;
      // A lock that is not had is waited for, as long as the wait says, and no longer.
      EXPECT_EQ(pauses_.waited, c.expected == LockTry::kBusy ? lockWaitMilliseconds() : 0)
          << c.what;
    }
    // Both are given up with their objects.
    const FileLock again(second_, LockKind::kExclusive, 0, kWhole);
    EXPECT_TRUE(again.held()) << c.what;
  }
}

TEST_F(FileLocks, LocksNeverNestThroughOneOpenFile) {
  // A nested lock would replace the outer one over its range (POSIX), and
  // giving it up would open a hole there; or it would wait for itself
  // (Windows). It is refused at once, and the outer lock holds as it was.
  {
    const FileLock whole(first_, LockKind::kExclusive, 0, 0);
    ASSERT_TRUE(whole.held());
    for (const LockKind kind : {LockKind::kShared, LockKind::kExclusive}) {
      errno = 0;
      EXPECT_EQ(platform().tryLockFile(first_, kind, 2048, 2048), LockTry::kFailed);
      EXPECT_EQ(errno, EDEADLK);
      {
        const FileLock record(first_, kind, 2048, 2048);
        EXPECT_EQ(record.outcome(), LockTry::kFailed);
      }
      EXPECT_EQ(pauses_.waited, 0);  // not waited for
      // Another open file still finds record 1 locked, after the refused lock went too.
      EXPECT_EQ(platform().tryLockFile(second_, LockKind::kShared, 2048, 2048), LockTry::kBusy);
    }
  }
  // The outer lock given up, the open file takes a lock again, and the other one too.
  {
    const FileLock record(first_, LockKind::kShared, 2048, 2048);
    EXPECT_TRUE(record.held());
  }
  const FileLock whole(second_, LockKind::kExclusive, 0, 0);
  EXPECT_TRUE(whole.held());
  // A lock that was refused as busy leaves the open file free to try again.
  EXPECT_EQ(platform().tryLockFile(first_, LockKind::kShared, 0, 2048), LockTry::kBusy);
  EXPECT_EQ(platform().tryLockFile(first_, LockKind::kShared, 0, 2048), LockTry::kBusy);
}

TEST_F(FileLocks, ANewOpenFileHoldsNoLock) {
  // A stream closed while it held a lock (a host program that did not let
  // go): the next stream, which may have the same address, starts free.
  // Each on a record of its own, so that no system's release of the closed
  // one's lock is waited for.
  for (std::int64_t n = 0; n < 3; ++n) {
    std::FILE* f = platform().openFile(path_.c_str(), FileMode::kUpdate);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(platform().tryLockFile(f, LockKind::kShared, n * 2048, 2048), LockTry::kTaken);
    std::fclose(f);
  }
}

// Another program's lock given up after `freeAt` milliseconds of waiting:
// each pause is recorded, and the lock is given up once they add up to it.
class FreedAfter : public PlatformWrapper {
 public:
  FreedAfter(std::FILE* holder, int freeAt)
      : PlatformWrapper(nativePlatform()), holder_(holder), freeAt_(freeAt) {}
  void pause(int milliseconds) override {
    pauses.push_back(milliseconds);
    waited += milliseconds;
    if (freedAt < 0 && waited >= freeAt_) {
      EXPECT_EQ(target().unlockFile(holder_, 0, 0), 0);
      freedAt = waited;
    }
  }
  std::vector<int> pauses;
  int waited = 0;
  int freedAt = -1;  // when the lock was given up; -1: not yet

 private:
  Platform& target() { return nativePlatform(); }
  std::FILE* holder_;
  int freeAt_;
};

TEST_F(FileLocks, AFreedLockIsTakenWithinFiftyMillisecondsOfItsRelease) {
  // Tries come often at first and then every 50 ms at most, whenever in
  // the wait the other program lets go; the wait as a whole is the setting's.
  for (const int freeAt : {1, 2, 5, 30, 100, 333, 1000, 4000, 4990}) {
    if (freeAt >= lockWaitMilliseconds()) continue;  // KX_LOCK_WAIT_MS set shorter
    ASSERT_EQ(platform().tryLockFile(second_, LockKind::kExclusive, 0, 0), LockTry::kTaken);
    FreedAfter other(second_, freeAt);
    testing::ScopedPlatform installed(&other);
    {
      const FileLock lock(first_, LockKind::kExclusive, 0, 0);
      ASSERT_TRUE(lock.held()) << "freed after " << freeAt << " ms";
    }
    ASSERT_GE(other.freedAt, freeAt);
    EXPECT_LE(other.waited - other.freedAt, 50) << "freed after " << freeAt << " ms";
    EXPECT_LE(other.freedAt, freeAt + 50);
    ASSERT_FALSE(other.pauses.empty());
    EXPECT_LE(other.pauses.front(), 5) << "the first try again comes late";
    for (const int p : other.pauses) {
      EXPECT_GT(p, 0);
      EXPECT_LE(p, 50) << "freed after " << freeAt << " ms";
    }
  }
}

TEST_F(FileLocks, ALockNeverFreedIsTriedAtLeastEveryFiftyMillisecondsForTheWholeWait) {
  ASSERT_EQ(platform().tryLockFile(second_, LockKind::kExclusive, 0, 0), LockTry::kTaken);
  FreedAfter never(second_, INT32_MAX);
  testing::ScopedPlatform installed(&never);
  {
    const FileLock lock(first_, LockKind::kShared, 2048, 2048);
    EXPECT_EQ(lock.outcome(), LockTry::kBusy);
  }
  EXPECT_EQ(never.waited, lockWaitMilliseconds());
  // 5000 ms in pauses of 50 ms at most: a hundred tries and more.
  EXPECT_GE(never.pauses.size(), static_cast<std::size_t>(lockWaitMilliseconds() / 50));
  for (const int p : never.pauses) EXPECT_LE(p, 50);
  EXPECT_EQ(platform().unlockFile(second_, 0, 0), 0);
}

#ifndef _WIN32
TEST_F(FileLocks, APosixRecordLockOfAnotherProgramConflicts) {
  // A host program in another language may take a classic POSIX record lock;
  // it holds off these locks as they hold off it. Taken in a child, as such
  // locks belong to a process.
  int ready[2];
  int done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int fd = ::open(path_.c_str(), O_RDWR);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 2048;
    lock.l_len = 2048;
    const char ok = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    char wait;
    (void)!::read(done[0], &wait, 1);
    ::_exit(0);
  }
  char ok = 'n';
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  const FileLock reader(first_, LockKind::kShared, 2048, 2048);
  EXPECT_EQ(reader.outcome(), LockTry::kBusy);
  const FileLock other(first_, LockKind::kShared, 4096, 2048);
  EXPECT_TRUE(other.held());
  (void)!::write(done[1], "x", 1);
  ::waitpid(pid, nullptr, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}
#endif

TEST(FileLockWait, TheSettingIsMillisecondsWithinBounds) {
  const struct {
    const char* text;
    int wait;
  } cases[] = {
      {"0", 0},   {"250", 250}, {"600000", 600000},           {"600001", -1}, {"", -1}, {"-5", -1},
      {"5s", -1}, {" 5", -1},   {"99999999999999999999", -1}, {nullptr, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseLockWait(c.text), c.wait) << (c.text != nullptr ? c.text : "(unset)");
  }
}

}  // namespace
}  // namespace kx
