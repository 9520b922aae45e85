#include "kx/sys/commit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "kx/sys/platform.h"
#include "scoped_platform.h"
#include "test_support.h"

namespace kx {
namespace {

// Notes what the file held when the commit reached the platform.
class WatchedSync : public PlatformWrapper {
 public:
  explicit WatchedSync(std::string path)
      : PlatformWrapper(nativePlatform()), path_(std::move(path)) {}
  int syncFile(std::FILE* stream) override {
    ++calls;
    sizeAtSync = static_cast<long>(std::filesystem::file_size(path_));
    return fail ? -1 : target_.syncFile(stream);
  }
  int calls = 0;
  long sizeAtSync = -1;
  bool fail = false;

 private:
  std::string path_;
};

TEST(Commit, FlushesThenSyncsAndLeavesTheStreamAsItWas) {
  testing::TempDir dir;
  const std::string path = dir.file("data.bin");
  std::FILE* f = std::fopen(path.c_str(), "w+b");
  ASSERT_NE(f, nullptr);
  WatchedSync watch(path);
  testing::ScopedPlatform installed(&watch);

  ASSERT_EQ(std::fwrite(std::string(100, 'a').data(), 1, 100, f), 100u);
  ASSERT_EQ(std::fseek(f, 40, SEEK_SET), 0);
  ASSERT_EQ(std::fwrite("bbbbb", 1, 5, f), 5u);  // still in the stream's buffer
  EXPECT_EQ(commitFile(f), 0);
  EXPECT_EQ(watch.calls, 1);
  EXPECT_EQ(watch.sizeAtSync, 100);  // flushed before the sync
  EXPECT_EQ(std::ftell(f), 45);
  EXPECT_EQ(std::filesystem::file_size(path), 100u);  // the size is there while the stream is open

  // The stream goes on as before.
  ASSERT_EQ(std::fwrite("c", 1, 1, f), 1u);
  ASSERT_EQ(std::fseek(f, 0, SEEK_SET), 0);
  char back[101] = {};
  EXPECT_EQ(std::fread(back, 1, 100, f), 100u);
  EXPECT_EQ(std::string(back), std::string(40, 'a') + "bbbbbc" + std::string(54, 'a'));
  std::fclose(f);
}

TEST(Commit, ReportsAFailedFlushOrSync) {
  testing::TempDir dir;
  const std::string path = dir.file("data.bin");
  std::FILE* f = std::fopen(path.c_str(), "w+b");
  ASSERT_NE(f, nullptr);
  WatchedSync watch(path);
  watch.fail = true;
  {
    testing::ScopedPlatform installed(&watch);
    EXPECT_EQ(commitFile(f), -1);
    EXPECT_EQ(commitFile(nullptr), -1);
  }
  std::fclose(f);

#ifndef _WIN32
  // A flush that cannot write: a full device.
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full here";
  ASSERT_EQ(std::fwrite("abc", 1, 3, full), 3u);  // buffered
  EXPECT_EQ(commitFile(full), -1);
  std::fclose(full);
#endif
}

}  // namespace
}  // namespace kx
