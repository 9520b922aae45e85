/*
 * Drives KeepFile and KeptEntry against real files in a temporary directory and compares the bytes
 * on the disk with offsets worked out by hand. Entries are built in memory, added through one
 * KeepFile, and then read back either raw or through openToRead(). Damage is made by changing
 * bytes in memory or on the disk, and failures of the system by a FakePlatform given in place of
 * the native one. The raw comparisons come after the writer is closed or destroyed, except where a
 * test looks at what a refused or failed open left.
 */
#include "kx/member/keep_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "test_support.h"

namespace kx {
namespace {

using testing::Bytes;
using testing::RecordBytes;

// Copies a fixed kRecordSize bytes without looking at the vector's length, so `r` must hold a full
// record.
StoredMemberRecord storedOf(const RecordBytes& r) {
  StoredMemberRecord s;
  std::memcpy(s.bytes(), r.bytes.data(), kRecordSize);
  return s;
}

// The number `n` also goes into the time, 1700000000 + n, so entries of different records differ
// there too: entry 40 is expected to carry 1700000040. The result depends on the arguments alone,
// which lets a test build the same bytes again to compare.
KeptEntry erasedEntry(std::int32_t n, const std::string& handle) {
  KeptEntry e;
  KeptEntry::erased(&e, n, storedOf(RecordBytes::member(n, handle).masked(0xA5).scrambled(1)),
                    storedOf(RecordBytes::member(n, "", 0).stamp(275, 1700000000 + n)),
                    1700000000 + n);
  return e;
}

// Puts the value together byte by byte, low byte first, so the result does not depend on the
// machine's byte order: 28 00 00 00 (hex) gives 40. The caller must see to it that at + 3 is
// inside `b`.
std::uint32_t le32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

class KeepFileTest : public ::testing::Test {
 protected:
  // Must stay before path_, whose initializer calls dir_.file(): members are initialized in the
  // order of their declaration.
  testing::TempDir dir_;
  std::string path_ = dir_.file("purge.keep");
};

TEST_F(KeepFileTest, AKeepFileIsItsHeaderAndWholeEntriesOfThreeRecords) {
  KeepFile keep(platform());
  ASSERT_TRUE(keep.openToAdd(path_.c_str()).done());
  const KeptEntry two[] = {erasedEntry(12, "yamada"), erasedEntry(40, "suzuki")};
  ASSERT_TRUE(keep.add(two, 2).done());
  KeptEntry removed;
  // A removal of record 41 leaves record 40 as the last one, so 40 is what goes into the entry's
  // third block.
  KeptEntry::removed(&removed, 41, storedOf(RecordBytes::member(41, "", 0)),
                     storedOf(RecordBytes::member(40, "", 0)), 1800000000);
  ASSERT_TRUE(keep.add(&removed, 1).done());
  EXPECT_EQ(keep.entries(), 3);
  keep.close();

  // The blocks at the offsets the format gives, worked out by hand.
  const Bytes file = testing::readFile(path_).value();
  // One header block and three entries of 6144 bytes: 2048 + 18432 = 20480.
  ASSERT_EQ(file.size(), 2048u + 3 * 6144u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 14),
            Bytes({'K', 'X', 'K', 'E', 'E', 'P', '\r', 0x1A, 1, 0, 0x00, 0x08, 3, 0}));
  EXPECT_EQ(Bytes(file.begin() + 14, file.begin() + 2048), Bytes(2034, 0));
  // Entry 1 begins at 8192; its record number is then at 8204 and its kept record at 10240.
  const std::size_t second = 2048 + 6144;
  EXPECT_EQ(Bytes(file.begin() + second, file.begin() + second + 9),
            Bytes({'K', 'X', 'K', 'E', 'P', 'T', '\r', 0x1A, 1}));
  EXPECT_EQ(le32(file, second + 12), 40u);
  EXPECT_EQ(le32(file, second + 16), 1700000040u);
  // Masked and scrambled just as erasedEntry() does it: the kept block must hold the stored form,
  // not a decoded one.
  const RecordBytes kept40 = RecordBytes::member(40, "suzuki").masked(0xA5).scrambled(1);
  EXPECT_EQ(Bytes(file.begin() + second + 2048, file.begin() + second + 4096), kept40.bytes);
  EXPECT_EQ(Bytes(file.begin() + second + 4096, file.begin() + second + 6144),
            RecordBytes::member(40, "", 0).stamp(275, 1700000040).bytes);
  const std::size_t third = 2048 + 2 * 6144;
  EXPECT_EQ(file[third + 8], 2);  // removed from the end
  EXPECT_EQ(le32(file, third + 12), 41u);
  EXPECT_EQ(Bytes(file.begin() + third + 4096, file.end()), RecordBytes::member(40, "", 0).bytes);

  // Read back as written.
  KeepFile reader(platform());
  ASSERT_TRUE(reader.openToRead(path_.c_str()).done());
  ASSERT_EQ(reader.entries(), 3);
  KeptEntry got;
  ASSERT_TRUE(reader.read(1, &got).done());
  EXPECT_EQ(got.change(), KeptChange::kErased);
  EXPECT_EQ(got.recordNo(), 40);
  // Comparing raw memory is sound here because KeptEntry has alignment 1 and is exactly three
  // blocks long, so no padding bytes can differ.
  EXPECT_EQ(std::memcmp(&got, &two[1], sizeof got), 0);
  ASSERT_TRUE(reader.read(2, &got).done());
  EXPECT_EQ(got.change(), KeptChange::kRemoved);
}

#ifndef _WIN32
TEST_F(KeepFileTest, IsMadeForItsOwnerAloneAndKeepsTheModeOfOneThatIsThere) {
  namespace fs = std::filesystem;
  KeepFile keep(platform());
  ASSERT_TRUE(keep.openToAdd(path_.c_str()).done());
  keep.close();
  EXPECT_EQ(fs::status(path_).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // A wider mode than a new keep file gets, so that a reopening or an add that set the mode again
  // would show.
  fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(keep.openToAdd(path_.c_str()).done());
  const KeptEntry e = erasedEntry(3, "kato");
  ASSERT_TRUE(keep.add(&e, 1).done());
  EXPECT_EQ(fs::status(path_).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}
#endif

TEST_F(KeepFileTest, AnEntryNotAsWrittenIsDamaged) {
  struct Case {
    const char* name;
    std::size_t offset;  // within the entry
  };
  // Places in all three blocks: offsets below 2048 are in the entry's header, 4095 is the last
  // byte of the kept record (2048 + 2047), and 4096 + 287 lies in what was left.
  const Case cases[] = {
      {"the mark", 0},
      {"the change", 8},
      {"the record number", 12},
      {"the time", 17},
      {"the checksum", 20},
      {"a reserved byte", 100},
      {"the kept record", 2048 + 4},
      {"its last byte", 4095},
      {"what the erase left", 4096 + 287},
  };
  for (const Case& c : cases) {
    KeptEntry e = erasedEntry(5, "ito");
    EXPECT_TRUE(e.whole());
    // One flipped bit can leave a value that looks valid: record number 5 becomes 4, which is
    // still past the SYSOP's, so the range check alone would let it through and the checksum has
    // to catch it. The entry is built anew for each case, so flips do not add up.
    reinterpret_cast<std::uint8_t*>(&e)[c.offset] ^= 0x01;
    EXPECT_FALSE(e.whole()) << c.name;
  }
  // Record 0 is never kept: the SYSOP's record is never erased or removed.
  KeptEntry sysop;
  // erased() returns nothing and builds the entry even for record 0; it is whole() that refuses
  // the number.
  KeptEntry::erased(&sysop, 0, storedOf(RecordBytes::member(0, "sysop", 7)),
                    storedOf(RecordBytes::member(0, "", 0)), 1);
  EXPECT_FALSE(sysop.whole());

  // On the disk: the reader tells the damaged entry, and reads the others.
  KeepFile keep(platform());
  ASSERT_TRUE(keep.openToAdd(path_.c_str()).done());
  const KeptEntry two[] = {erasedEntry(12, "yamada"), erasedEntry(40, "suzuki")};
  ASSERT_TRUE(keep.add(two, 2).done());
  keep.close();
  Bytes file = testing::readFile(path_).value();
  // Past the file's header and entry 0's header, at file offset 4126; entry 1 is untouched and
  // must still read.
  file[2048 + 2048 + 30] ^= 0x40;  // a byte of the first kept record
  testing::writeFile(path_, file);
  ASSERT_TRUE(keep.openToRead(path_.c_str()).done());
  KeptEntry got;
  EXPECT_EQ(keep.read(0, &got).status(), KeepResult::kDamagedEntry);
  EXPECT_TRUE(keep.read(1, &got).done());
}

TEST_F(KeepFileTest, OnlyAKeepFileIsAddedToAndOneCutShortIsNot) {
  struct Case {
    const char* name;
    Bytes content;
    KeepResult::Status toAdd;
    KeepResult::Status toRead;
  };
  // The lambda's KeepFile is destroyed before readFile() runs, so the model is read closed. It is
  // a file of the header alone, 2048 bytes.
  Bytes header = testing::readFile([&] {
                   KeepFile k(platform());
                   const std::string p = dir_.file("model.keep");
                   EXPECT_TRUE(k.openToAdd(p.c_str()).done());
                   return p;
                 }())
                     .value();
  Bytes torn = header;
  // 2048 + 6144 + 100 = 8292 bytes, the added ones all 1. The first 6144 of them are no real
  // entry, yet opening counts them as one, since it goes by length; the content is judged when an
  // entry is read.
  torn.resize(header.size() + 6144 + 100, 1);
  Bytes otherVersion = header;
  otherVersion[8] = 2;
  const Case cases[] = {
      {"a member file",
       testing::memberFile({RecordBytes::member(0, "sysop", 7), RecordBytes::member(1, "a")}),
       KeepResult::kNoKeepFile, KeepResult::kNoKeepFile},
      {"an empty file", Bytes{}, KeepResult::kNoKeepFile, KeepResult::kNoKeepFile},
      {"a header cut short", Bytes(header.begin(), header.begin() + 100), KeepResult::kNoKeepFile,
       KeepResult::kNoKeepFile},
      {"another version", otherVersion, KeepResult::kNoKeepFile, KeepResult::kNoKeepFile},
      {"an entry cut short", torn, KeepResult::kPartialEntry, KeepResult::kDone},
  };
  for (const Case& c : cases) {
    testing::writeFile(path_, c.content);
    KeepFile keep(platform());
    EXPECT_EQ(keep.openToAdd(path_.c_str()).status(), c.toAdd) << c.name;
    // Checked before the reader opens the file, so a change here can come from the refused
    // openToAdd() alone.
    EXPECT_EQ(testing::readFile(path_).value(), c.content) << c.name << ": untouched";
    EXPECT_EQ(keep.openToRead(path_.c_str()).status(), c.toRead) << c.name;
  }
  // Works on the file that the last case of the loop left, so "an entry cut short" must stay last
  // in the table.
  KeepFile keep(platform());
  ASSERT_TRUE(keep.openToRead(path_.c_str()).done());
  EXPECT_EQ(keep.entries(), 1);
  EXPECT_EQ(keep.partialBytes(), 100);
  // A keep file that is not there is not made by a reader.
  const std::string none = dir_.file("none.keep");
  const KeepResult missing = keep.openToRead(none.c_str());
  EXPECT_EQ(missing.status(), KeepResult::kFault);
  EXPECT_EQ(missing.error(), ENOENT);
  EXPECT_FALSE(testing::exists(none));
}

// Every call of an add fails in turn: each failure is a fault that keeps
// nothing of the batch, and the file stays the keep file it was.
TEST_F(KeepFileTest, EveryFailedCallOfAnAddKeepsNothing) {
  {
    KeepFile keep(platform());
    ASSERT_TRUE(keep.openToAdd(path_.c_str()).done());
    const KeptEntry first = erasedEntry(2, "first");
    ASSERT_TRUE(keep.add(&first, 1).done());
  }
  const Bytes before = testing::readFile(path_).value();
  const KeptEntry batch[] = {erasedEntry(7, "seven"), erasedEntry(9, "nine")};
  int failures = 0;
  // Round n makes the n-th call fail, counted from the open onwards. The sweep needs no knowledge
  // of how many calls there are: it ends at the first round in which none failed.
  for (int n = 1;; ++n) {
    ASSERT_LE(n, 50) << "the sweep does not come to an end";
    // Each round starts from the same 8192 bytes, whatever the round before left.
    testing::writeFile(path_, before);
    testing::FakePlatform fake;
    KeepResult result = KeepResult::kDone;
    {
      KeepFile keep(fake);
      fake.failCall = n;
      result = keep.openToAdd(path_.c_str());
      if (result.done()) result = keep.add(batch, 2);
    }
    // Read after the inner block has destroyed the KeepFile, so that its closing is part of what
    // is checked.
    const Bytes after = testing::readFile(path_).value();
    if (fake.failed == 0) {
      EXPECT_TRUE(result.done());
      EXPECT_EQ(after.size(), before.size() + 2 * sizeof(KeptEntry));
      break;
    }
    ++failures;
    EXPECT_EQ(result.status(), KeepResult::kFault) << "call " << n;
    EXPECT_EQ(result.error(), EIO) << "call " << n;
    EXPECT_EQ(after, before) << "call " << n;
  }
  // Keeps the sweep from passing emptily, as it would if the fake's failures never reached the
  // calls.
  EXPECT_GT(failures, 3);
}

TEST_F(KeepFileTest, ANewKeepFileWhoseHeaderCannotBeWrittenIsNotLeftBehind) {
  // The first round fails the writes, the second the sync. Both need path_ to be absent at the
  // start, or openToAdd() would take the way of a file that is there.
  for (const bool failSync : {false, true}) {
    testing::FakePlatform fake;
    fake.failWrites = !failSync;
    fake.failSync = failSync;
    KeepFile keep(fake);
    const KeepResult result = keep.openToAdd(path_.c_str());
    EXPECT_EQ(result.status(), KeepResult::kFault) << failSync;
    // A leftover would do lasting harm: an empty or short file is kNoKeepFile to each later
    // openToAdd(), so the path could not be used again until someone deleted it. `keep` is still
    // alive here, so the removal must happen in the failed open, not in the destructor.
    EXPECT_FALSE(testing::exists(path_)) << failSync;
  }
}

}  // namespace
}  // namespace kx
