#include "kx/sys/platform_fakes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

namespace kx {
namespace {

using testing::Bytes;

// A file wrapper that stands in for the size alone.
class TenBytesLong : public FileWrapper {
 public:
  using FileWrapper::FileWrapper;
  // 10 is a length the file never has in the test (it goes from 4 to 6 to 2), so the value can
  // only come from this override.
  std::int64_t size() override { return 10; }
};

TEST(FileWrapper, ForwardsEveryCallItDoesNotOverride) {
  testing::TempDir dir;
  const std::string path = dir.file("DATA");
  testing::writeFile(path, Bytes{1, 2, 3, 4});
  TenBytesLong file(nativePlatform().open(path.c_str(), FileMode::kReadWrite));
  EXPECT_EQ(file.size(), 10);
  const std::uint8_t more[] = {9, 8};
  ASSERT_EQ(file.writeAt(4, more, sizeof more), 0);
  std::uint8_t back[6] = {};
  EXPECT_EQ(file.readAt(0, back, sizeof back), 6);
  EXPECT_EQ(Bytes(back, back + 6), (Bytes{1, 2, 3, 4, 9, 8}));
  EXPECT_EQ(file.sync(), 0);
  EXPECT_EQ(file.tryLock(LockKind::kExclusive, 0, 4), LockTry::kTaken);
  EXPECT_EQ(file.unlock(0, 4), 0);
  EXPECT_EQ(file.isAt(path.c_str()), 1);
  EXPECT_EQ(file.truncate(2), 0);
  EXPECT_EQ(testing::readFile(path).value(), (Bytes{1, 2}));
}

// The calls of a small job on a file, in order: the open, a write, a read,
// the size, a lock, a sync, a look at the path, a truncation.
struct Job {
  std::vector<bool> ok;  // each call's outcome
  int error = 0;         // errno after the one that failed
};

// Only a failed open ends the job early, with one outcome. After any other failure the remaining
// calls still run, which lets the caller see that they succeed.
Job runJob(FailingPlatform& fake, const std::string& path) {
  Job job;
  std::unique_ptr<File> f = fake.open(path.c_str(), FileMode::kReadWrite);
  job.ok.push_back(f != nullptr);
  if (f == nullptr) {
    job.error = errno;
    return job;
  }
  const std::uint8_t bytes[8] = {10, 11, 12, 13, 14, 15, 16, 17};
  const std::function<bool()> calls[] = {
      [&] { return f->writeAt(0, bytes, sizeof bytes) == 0; },
      [&] {
        std::uint8_t back[8];
        return f->readAt(0, back, sizeof back) == 8;
      },
      [&] { return f->size() >= 0; },
      [&] {
        const bool taken = f->tryLock(LockKind::kShared, 0, 8) == LockTry::kTaken;
        // The release is forwarded uncounted, so the job comes to eight counted calls.
        if (taken) f->unlock(0, 8);
        return taken;
      },
      [&] { return f->sync() == 0; },
      [&] { return f->isAt(path.c_str()) == 1; },
      [&] { return f->truncate(8) == 0; },
  };
  for (const auto& call : calls) {
    // Cleared so that the errno recorded belongs to this call and not to an earlier one.
    errno = 0;
    job.ok.push_back(call());
    if (!job.ok.back()) job.error = errno;
  }
  return job;
}

TEST(FailingPlatform, FailsTheNthCallOnAFileAndNoOther) {
  constexpr std::size_t kCalls = 8;
  // Runs one past the last call: with n = 9 nothing fails and all eight outcomes are true.
  for (int n = 1; n <= static_cast<int>(kCalls) + 1; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " failing");
    testing::TempDir dir;
    const std::string path = dir.file("DATA");
    // Eight bytes must be there beforehand: when the write fails at n = 2 only 8 / 2 = 4 bytes
    // land, yet the read after it still gets its 8.
    testing::writeFile(path, Bytes(8, 0));
    FailingPlatform fake;
    fake.failCall = n;
    const Job job = runJob(fake, path);
    const std::size_t made = n == 1 ? 1 : kCalls;
    ASSERT_EQ(job.ok.size(), made);
    for (std::size_t i = 0; i < made; ++i) {
      EXPECT_EQ(job.ok[i], static_cast<int>(i) + 1 != n) << "call " << i + 1;
    }
    EXPECT_EQ(fake.failed, n <= static_cast<int>(kCalls) ? 1 : 0);
    if (fake.failed != 0) {
      EXPECT_EQ(job.error, EIO);
    }
    EXPECT_EQ(fake.calls, static_cast<int>(made));
    if (n == 2) {
      // The failed write wrote the first half of its bytes, as one cut short.
      EXPECT_EQ(testing::readFile(path).value(), (Bytes{10, 11, 12, 13, 0, 0, 0, 0}));
    }
  }
}

TEST(FailingPlatform, EveryReadWriteOrSyncFailsWhenAskedAndTheClockAndWaitsAreItsOwn) {
  testing::TempDir dir;
  const std::string path = dir.file("DATA");
  testing::writeFile(path, Bytes(8, 7));
  // failCall stays 0, which no count reaches, so the failures below come from the switches alone.
  FailingPlatform fake;
  std::unique_ptr<File> f = fake.open(path.c_str(), FileMode::kReadWrite);
  ASSERT_NE(f, nullptr);
  std::uint8_t byte = 1;
  fake.failWrites = true;
  EXPECT_EQ(f->writeAt(0, &byte, 1), -1);
  EXPECT_EQ(f->truncate(0), -1);
  EXPECT_EQ(testing::readFile(path).value(), Bytes(8, 7)) << "a failed write writes nothing";
  fake.failReads = true;
  EXPECT_EQ(f->readAt(0, &byte, 1), -1);
  fake.failSync = true;
  EXPECT_EQ(f->sync(), -1);
  // A sync is counted before it fails.
  EXPECT_EQ(fake.syncs, 1);

  fake.clock = 820000000;
  EXPECT_EQ(fake.now(), 820000000);
  fake.pause(250);
  EXPECT_EQ(fake.paused, 250);
}

TEST(ScopedPlatform, InstallsAPlatformAndPutsBackTheOneBefore) {
  // Two levels deep, to show that each scope restores its predecessor and not simply the built-in
  // platform.
  Platform* const before = &platform();
  FailingPlatform outer;
  {
    const ScopedPlatform installedOuter(&outer);
    EXPECT_EQ(&platform(), &outer);
    FailingPlatform inner;
    {
      const ScopedPlatform installedInner(&inner);
      EXPECT_EQ(&platform(), &inner);
    }
    EXPECT_EQ(&platform(), &outer);
  }
  EXPECT_EQ(&platform(), before);
}

}  // namespace
}  // namespace kx
