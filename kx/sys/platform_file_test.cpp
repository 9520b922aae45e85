// The platform's File: transfers at named offsets, size and truncation,
// locks that never nest, and whether the open file is still the one at its path.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "kx/sys/platform.h"
#include "test_support.h"

namespace kx {
namespace {

using testing::Bytes;

class PlatformFile : public ::testing::Test {
 protected:
  std::unique_ptr<File> open(FileMode mode = FileMode::kUpdate) {
    return platform().open(path_.c_str(), mode);
  }

  testing::TempDir dir_;
  std::string path_ = dir_.file("ID.DAT");
};

TEST_F(PlatformFile, TransfersGoToTheOffsetsTheyName) {
  std::unique_ptr<File> f = open();
  ASSERT_NE(f, nullptr);  // made, empty
  EXPECT_EQ(f->size(), 0);
  ASSERT_EQ(f->writeAt(4, "wxyz", 4), 0);
  ASSERT_EQ(f->writeAt(0, "ab", 2), 0);
  EXPECT_EQ(f->size(), 8);
  EXPECT_EQ(testing::readFile(path_), Bytes({'a', 'b', 0, 0, 'w', 'x', 'y', 'z'}));

  char got[16] = {};
  EXPECT_EQ(f->readAt(5, got, sizeof got), 3);  // fewer only at the end
  EXPECT_EQ(std::string(got, 3), "xyz");
  EXPECT_EQ(f->readAt(8, got, sizeof got), 0);
  EXPECT_EQ(f->readAt(100, got, sizeof got), 0);
  // Another open file of the same file sees the bytes at once.
  std::unique_ptr<File> other = open(FileMode::kRead);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->readAt(0, got, 2), 2);
  EXPECT_EQ(std::string(got, 2), "ab");

  ASSERT_EQ(f->truncate(5), 0);
  EXPECT_EQ(f->size(), 5);
  EXPECT_EQ(other->size(), 5);
  EXPECT_EQ(f->sync(), 0);
  // Read only: writing fails, and the file is as it was.
  EXPECT_EQ(other->writeAt(0, "zz", 2), -1);
  EXPECT_EQ(testing::readFile(path_), Bytes({'a', 'b', 0, 0, 'w'}));
}

TEST_F(PlatformFile, OpensOnlyAFileAndMakesNoneForReading) {
  errno = 0;
  EXPECT_EQ(open(FileMode::kRead), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(testing::exists(path_));
  errno = 0;
  EXPECT_EQ(platform().open(dir_.path().c_str(), FileMode::kUpdate), nullptr);
  EXPECT_EQ(errno, EISDIR);
  testing::writeFile(path_, Bytes(10, 7));
  std::unique_ptr<File> f = open(FileMode::kUpdate);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->size(), 10);  // never emptied
  f = open(FileMode::kWrite);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->size(), 0);  // emptied
}

TEST_F(PlatformFile, APrivateFileIsMadeNewAndTheOwnersAlone) {
  std::unique_ptr<File> f = open(FileMode::kCreatePrivate);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->size(), 0);
  ASSERT_EQ(f->writeAt(0, "kept", 4), 0);
  EXPECT_EQ(f->sync(), 0);
#ifndef _WIN32
  namespace fs = std::filesystem;
  // Whatever the umask: nobody but the owner reads what it will hold.
  EXPECT_EQ(fs::status(path_).permissions(), fs::perms::owner_read | fs::perms::owner_write);
#endif
  f.reset();
  // Never a file that is there: it is left as it is.
  errno = 0;
  EXPECT_EQ(open(FileMode::kCreatePrivate), nullptr);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(testing::readFile(path_), Bytes({'k', 'e', 'p', 't'}));
  // Nor in a folder that is not there.
  errno = 0;
  EXPECT_EQ(platform().open(dir_.file("none/keep").c_str(), FileMode::kCreatePrivate), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(PlatformFile, ANullPathOpensNothing) {
  // No path names no file: neither a File nor a stream, in every mode, and
  // never a descriptor that is already open (standard input's).
  for (const FileMode mode : {FileMode::kRead, FileMode::kWrite, FileMode::kReadWrite,
                              FileMode::kUpdate, FileMode::kCreatePrivate}) {
    errno = 0;
    EXPECT_EQ(platform().open(nullptr, mode), nullptr) << static_cast<int>(mode);
    EXPECT_EQ(errno, ENOENT) << static_cast<int>(mode);
    errno = 0;
    std::FILE* stream = platform().openFile(nullptr, mode);
    EXPECT_EQ(stream, nullptr) << static_cast<int>(mode);
    if (stream != nullptr) std::fclose(stream);
    EXPECT_EQ(errno, ENOENT) << static_cast<int>(mode);
  }
}

TEST_F(PlatformFile, LocksNeverNestAndExcludeAnotherOpenFile) {
  std::unique_ptr<File> f = open();
  std::unique_ptr<File> other = open();
  ASSERT_NE(f, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(f->tryLock(LockKind::kExclusive, 0, 0), LockTry::kTaken);
  for (const LockKind kind : {LockKind::kShared, LockKind::kExclusive}) {
    errno = 0;
    EXPECT_EQ(f->tryLock(kind, 2048, 2048), LockTry::kFailed);
    EXPECT_EQ(errno, EDEADLK);
    // The outer lock holds as it was.
    EXPECT_EQ(other->tryLock(LockKind::kShared, 2048, 2048), LockTry::kBusy);
  }
  ASSERT_EQ(f->unlock(0, 0), 0);
  EXPECT_EQ(f->tryLock(LockKind::kShared, 2048, 2048), LockTry::kTaken);
  EXPECT_EQ(other->tryLock(LockKind::kShared, 2048, 2048), LockTry::kTaken);
  ASSERT_EQ(other->unlock(2048, 2048), 0);
  EXPECT_EQ(other->tryLock(LockKind::kExclusive, 2048, 2048), LockTry::kBusy);
  // A busy try leaves the open file free to try again.
  EXPECT_EQ(other->tryLock(LockKind::kExclusive, 0, 4096), LockTry::kBusy);
  EXPECT_EQ(other->tryLock(LockKind::kExclusive, 0, 2048), LockTry::kTaken);
}

TEST_F(PlatformFile, TellsWhetherItIsStillTheFileAtItsPath) {
  std::unique_ptr<File> f = open();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->isAt(path_.c_str()), 1);
  EXPECT_EQ(f->isAt(dir_.file("OTHER.DAT").c_str()), 0);
#ifndef _WIN32
  // (Windows lets no program rename over or remove a file open here.)
  const std::string copy = dir_.file("ID.NEW");
  testing::writeFile(copy, Bytes(3, 1));
  std::filesystem::rename(copy, path_);
  EXPECT_EQ(f->isAt(path_.c_str()), 0);
  std::unique_ptr<File> replaced = open();
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(replaced->isAt(path_.c_str()), 1);
  std::filesystem::remove(path_);
  EXPECT_EQ(replaced->isAt(path_.c_str()), 0);
#endif
}

}  // namespace
}  // namespace kx
