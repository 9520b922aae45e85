// The member store beside another program that holds locks on the same
// file (another open file of it: its locks conflict as another process's
// do), and the changes that a sysop confirmed after seeing a record.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "fake_platform.h"
#include "kx/member/member_file.h"
#include "kx/member/member_record.h"
#include "kx/sys/file_lock.h"
#include "scoped_platform.h"
#include "test_support.h"

namespace kx {
namespace {

using testing::Bytes;
constexpr std::int64_t kRecord = 2048;

// A plain member record `n` with a handle and a creation time of its own.
Bytes memberRecord(std::int32_t n, std::int16_t level, std::int32_t created) {
  StoredMemberRecord r;
  std::memset(r.bytes(), 0, kRecordSize);
  r.recordNo = n;
  r.level = level;
  r.handle.assign(("member" + std::to_string(n)).c_str());
  r.createdTime.setValue(created);
  return Bytes(r.bytes(), r.bytes() + kRecordSize);
}

Bytes memberFile(std::int32_t count, std::int16_t lastLevel = 2) {
  Bytes file;
  for (std::int32_t n = 0; n < count; ++n) {
    const Bytes r = memberRecord(n, n + 1 == count ? lastLevel : 2, 800000000 + n);
    file.insert(file.end(), r.begin(), r.end());
  }
  return file;
}

class MemberFileLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("ID.DAT");
    testing::writeFile(path_, memberFile(4));
    DefaultStore::instance().bind(path_.c_str(), MemberIdNames::from("SYSOP", "GUEST", "AB"));
    other_ = nativePlatform().open(path_.c_str(), FileMode::kUpdate);
    ASSERT_NE(other_, nullptr);
  }
  void TearDown() override {
    other_.reset();
    DefaultStore::instance().unbind();
    EXPECT_EQ(DefaultStore::instance().openCount(), 0);
  }

  Bytes file() const { return testing::readFile(path_).value_or(Bytes{}); }

  testing::TempDir dir_;
  std::string path_;
  std::unique_ptr<File> other_;  // the other program's open file
  testing::FakePlatform fake_;
};

TEST_F(MemberFileLocks, ARecordAnotherProgramWritesIsWaitedForThenBusy) {
  const Bytes before = file();
  const FileLock writing(nativePlatform(), *other_, LockKind::kExclusive, 2 * kRecord, kRecord);
  ASSERT_TRUE(writing.held());
  MemberRecord r;
  r.handle.assign("untouched");
  EXPECT_EQ(r.read(2, kNoRollover).status(), StoreResult::kBusy);
  EXPECT_STREQ(r.handle.chars(), "untouched");
  EXPECT_EQ(fake_.paused, lockWaitMilliseconds());
  // Other records go on as ever; the count takes no lock.
  ASSERT_EQ(r.read(1, kNoRollover).status(), StoreResult::kDone);
  r.handle.assign("changed");
  EXPECT_EQ(r.write(kNoCommit).status(), StoreResult::kDone);
  EXPECT_EQ(r.count(), 4);
  // Record 2, and every change of the file's length, wait for it.
  r.recordNo = 2;
  EXPECT_EQ(r.write(kCommit).status(), StoreResult::kBusy);
  EXPECT_EQ(r.writeIfSame(MemberIdentity::of(r), kCommit).status(), StoreResult::kBusy);
  EXPECT_EQ(r.append(nullptr).status(), StoreResult::kBusy);
  EXPECT_EQ(r.removeLast().status(), StoreResult::kBusy);
  EXPECT_EQ(r.removeLastIfSame(3, MemberIdentity::of(r)).status(), StoreResult::kBusy);
  const StoreResult busy = r.removeLast();
  EXPECT_TRUE(busy.unusable());  // the file cannot be used now,
  EXPECT_FALSE(busy.fault());    // but nothing is wrong with it
  Bytes expected = before;
  Bytes changedOne = memberRecord(1, 2, 800000001);
  std::memcpy(changedOne.data() + 4, "changed", 8);
  std::copy(changedOne.begin(), changedOne.end(), expected.begin() + kRecord);
  EXPECT_EQ(file(), expected);
}

TEST_F(MemberFileLocks, ReadersShareARecordAndKeepWritersOut) {
  const FileLock reading(nativePlatform(), *other_, LockKind::kShared, 3 * kRecord, kRecord);
  ASSERT_TRUE(reading.held());
  MemberRecord r;
  ASSERT_EQ(r.read(3, kNoRollover).status(), StoreResult::kDone);
  EXPECT_STREQ(r.handle.chars(), "member3");
  EXPECT_EQ(r.write(kNoCommit).status(), StoreResult::kBusy);
}

TEST_F(MemberFileLocks, AChangeOfLengthElsewhereKeepsEveryRecordOut) {
  const FileLock resizing(nativePlatform(), *other_, LockKind::kExclusive, 0, 0);
  ASSERT_TRUE(resizing.held());
  MemberRecord r;
  EXPECT_EQ(r.read(0, kNoRollover).status(), StoreResult::kBusy);
  EXPECT_EQ(r.read(4, kNoRollover).status(), StoreResult::kBusy);  // past the end too
}

TEST_F(MemberFileLocks, TheWaitEndsWhenTheOtherProgramLetsGo) {
  // Given up during the wait: the second try takes the record.
  class LetGo : public PlatformWrapper {
   public:
    explicit LetGo(File& other) : PlatformWrapper(nativePlatform()), other_(other) {}
    void pause(int) override {
      ++pauses;
      other_.unlock(2 * kRecord, kRecord);
    }
    int pauses = 0;

   private:
    File& other_;
    testing::ScopedPlatform installed_{this};
  };
  ASSERT_EQ(other_->tryLock(LockKind::kExclusive, 2 * kRecord, kRecord), LockTry::kTaken);
  LetGo letGo(*other_);
  MemberRecord r;
  EXPECT_EQ(r.read(2, kNoRollover).status(), StoreResult::kDone);
  EXPECT_EQ(letGo.pauses, 1);
}

// The confirmed erase: the record shown, its handle and creation time, must
// still be the one stored when the write comes.
TEST_F(MemberFileLocks, AConfirmedWriteGoesOnlyToTheMemberShown) {
  struct Case {
    const char* what;
    void (*meanwhile)(const std::string& path);
    StoreResult::Status expected;
  };
  const Case cases[] = {
      {"nothing happened", [](const std::string&) {}, StoreResult::kDone},
      {"the member logged in: other counters and times",
       [](const std::string& path) {
         Bytes f = testing::readFile(path).value();
         f[2 * kRecord + 933] = 7;      // a counter
         f[2 * kRecord + 283] ^= 0x11;  // the third time stamp
         testing::writeFile(path, f);
       },
       StoreResult::kDone},
      {"the file was cut short before the record",
       [](const std::string& path) {
         Bytes f = testing::readFile(path).value();
         f.resize(2 * kRecord);
         testing::writeFile(path, f);
       },
       StoreResult::kChanged},
      {"the file was cut in the middle of the record",
       [](const std::string& path) {
         Bytes f = testing::readFile(path).value();
         f.resize(2 * kRecord + 1000);
         testing::writeFile(path, f);
       },
       StoreResult::kChanged},
      {"the record was given to a new member with the same handle",
       [](const std::string& path) {
         Bytes f = testing::readFile(path).value();
         const Bytes fresh = memberRecord(2, 2, 900000000);
         std::copy(fresh.begin(), fresh.end(), f.begin() + 2 * kRecord);
         testing::writeFile(path, f);
       },
       StoreResult::kChanged},
      {"the record holds another handle",
       [](const std::string& path) {
         Bytes f = testing::readFile(path).value();
         f[2 * kRecord + 4] = 'X';
         testing::writeFile(path, f);
       },
       StoreResult::kChanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::writeFile(path_, memberFile(4));
    MemberRecord r;
    ASSERT_EQ(r.read(2, kNoRollover).status(), StoreResult::kDone);
    const MemberIdentity shown = MemberIdentity::of(r);
    c.meanwhile(path_);
    const Bytes before = file();
    fake_.syncs = 0;
    r.resetAsErased(2);
    EXPECT_EQ(r.writeIfSame(shown, kCommit).status(), c.expected);
    const Bytes after = file();
    if (c.expected == StoreResult::kDone) {
      ASSERT_EQ(after.size(), before.size());
      EXPECT_EQ(after[2 * kRecord + 1078], 1);  // the erased record, masked
      EXPECT_EQ(fake_.syncs, 1);                // on the disk before it is told
    } else {
      EXPECT_EQ(after, before);  // nothing written, the file no longer
    }
  }
}

TEST_F(MemberFileLocks, AConfirmedRemovalGoesOnlyWhenTheLastRecordIsStillTheOneShown) {
  struct Case {
    const char* what;
    void (*meanwhile)(const std::string& path);
    StoreResult::Status expected;
  };
  const Case cases[] = {
      {"nothing happened", [](const std::string&) {}, StoreResult::kDone},
      {"a member was added: the record is no longer last",
       [](const std::string& path) {
         Bytes f = testing::readFile(path).value();
         const Bytes added = memberRecord(4, 2, 900000000);
         f.insert(f.end(), added.begin(), added.end());
         testing::writeFile(path, f);
       },
       StoreResult::kChanged},
      {"the record was removed and another erased record took its place",
       [](const std::string& path) {
         Bytes f = testing::readFile(path).value();
         const Bytes other = memberRecord(3, 0, 900000000);
         std::copy(other.begin(), other.end(), f.begin() + 3 * kRecord);
         testing::writeFile(path, f);
       },
       StoreResult::kChanged},
      {"the record was given to a member",
       [](const std::string& path) {
         Bytes f = testing::readFile(path).value();
         f[3 * kRecord + 287] = 3;  // its level
         testing::writeFile(path, f);
       },
       StoreResult::kChanged},
      {"the file was cut before it",
       [](const std::string& path) {
         Bytes f = testing::readFile(path).value();
         f.resize(3 * kRecord);
         testing::writeFile(path, f);
       },
       StoreResult::kChanged},
      {"a partial record was put behind it: the cut would take bytes never shown",
       [](const std::string& path) {
         Bytes f = testing::readFile(path).value();
         f.insert(f.end(), 100, 0x5A);
         testing::writeFile(path, f);
       },
       StoreResult::kPartialTail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::writeFile(path_, memberFile(4, 0));
    MemberRecord r;
    ASSERT_EQ(r.read(3, kNoRollover).status(), StoreResult::kDone);
    const MemberIdentity shown = MemberIdentity::of(r);
    c.meanwhile(path_);
    const Bytes before = file();
    fake_.syncs = 0;
    EXPECT_EQ(r.removeLastIfSame(3, shown).status(), c.expected);
    if (c.expected == StoreResult::kDone) {
      EXPECT_EQ(file(), Bytes(before.begin(), before.begin() + 3 * kRecord));
      EXPECT_EQ(fake_.syncs, 1);
    } else {
      EXPECT_EQ(file(), before);
    }
  }
}

TEST_F(MemberFileLocks, AConfirmedChangeGoesOnlyIntoTheFileAtThePath) {
  // What an editor, a restore or rsync does: a copy renamed over the file;
  // or the file removed. POSIX lets another program do either while the
  // file is open, and the change is then refused; Windows lets neither
  // (the store shares no delete right), and the change goes into the file
  // at the path, the one that was read.
  struct Case {
    const char* what;
    bool removal;  // removeLastIfSame, else writeIfSame
    bool replace;  // a copy renamed over the file, else the file removed
  };
  const Case cases[] = {
      {"an erase after a copy was renamed over the file", false, true},
      {"an erase after the file was removed", false, false},
      {"a removal after a copy was renamed over the file", true, true},
      {"a removal after the file was removed", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes content = memberFile(4, 0);
    testing::writeFile(path_, content);
    MemberRecord r;
    ASSERT_EQ(r.read(3, kNoRollover).status(), StoreResult::kDone);
    const MemberIdentity shown = MemberIdentity::of(r);
    std::error_code error;
    if (c.replace) {
      const std::string copy = dir_.file("ID.NEW");
      testing::writeFile(copy, content);
      std::filesystem::rename(copy, path_, error);
    } else {
      std::filesystem::remove(path_, error);
    }
    const bool changedUnderneath = !error;
    StoreResult result = StoreResult::kDone;
    if (c.removal) {
      result = r.removeLastIfSame(3, shown);
    } else {
      r.resetAsErased(3);
      result = r.writeIfSame(shown, kCommit);
    }
    const std::optional<Bytes> atPath = testing::readFile(path_);
    if (changedUnderneath) {
      EXPECT_EQ(result.status(), StoreResult::kReplaced);
      EXPECT_EQ(atPath, c.replace ? std::optional<Bytes>(content) : std::nullopt);
    } else {
      EXPECT_EQ(result.status(), StoreResult::kDone);
      ASSERT_TRUE(atPath.has_value());
      if (c.removal) {
        EXPECT_EQ(*atPath, Bytes(content.begin(), content.begin() + 3 * kRecord));
      } else {
        EXPECT_EQ((*atPath)[3 * kRecord + 1078], 1);  // the erased record, masked
      }
    }
  }
}

TEST_F(MemberFileLocks, ARemovalThatCannotBeCommittedPutsTheRecordBack) {
  const Bytes content = memberFile(4, 0);
  testing::writeFile(path_, content);
  MemberRecord r;
  ASSERT_EQ(r.read(3, kNoRollover).status(), StoreResult::kDone);
  fake_.failSync = true;
  EXPECT_EQ(r.removeLastIfSame(3, MemberIdentity::of(r)).status(), StoreResult::kFault);
  EXPECT_EQ(file(), content);
}

}  // namespace
}  // namespace kx
