// The read-only pass over ID.DAT: blocks of whole records, the partial last
// record, the shared lock of each block, and files that cannot be read.
#include "kx/member/member_scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "kx/sys/file_lock.h"
#include "kx/sys/platform_fakes.h"
#include "scoped_platform.h"
#include "test_support.h"

namespace kx {
namespace {

using testing::Bytes;
using testing::RecordBytes;
// Signed and 64 bits wide, so that a lock offset such as 256 * kRecord is computed in the type the
// lock calls take.
constexpr std::int64_t kRecord = 2048;

// Member `n` with a handle of its own; every third record stored masked.
RecordBytes member(std::int32_t n) {
  RecordBytes r =
      RecordBytes::member(n, "member" + std::to_string(n), static_cast<std::int16_t>(n % 8));
  // The remainder picks records 1, 4, 7 and so on, so a block mixes masked and plain records, and
  // record 4, which a later test reads alone, is a masked one.
  if (n % 3 == 1) r.scrambled(1).masked(0xA5);
  return r;
}

std::vector<RecordBytes> members(std::int32_t count) {
  std::vector<RecordBytes> records;
  for (std::int32_t n = 0; n < count; ++n) records.push_back(member(n));
  return records;
}

class MemberScanTest : public ::testing::Test {
 protected:
  void write(const Bytes& bytes) const { testing::writeFile(path_, bytes); }

  // Every block of a pass: its first record and its count; the handles and
  // levels read through the mask.
  struct Pass {
    std::vector<std::pair<std::int32_t, std::int32_t>> blocks;
    std::vector<std::string> handles;
    std::vector<std::int16_t> levels;
    // The result that stopped the pass: that of open() when it failed, otherwise the first result
    // of next() other than kDone.
    StoreResult end = StoreResult::kDone;
    std::size_t partial = 0;
  };
  Pass scanAll() {
    Pass pass;
    MemberScan scan;
    pass.end = scan.open(path_.c_str());
    if (!pass.end.done()) return pass;
    for (;;) {
      // A busy or failed block ends the loop just as the end of the file does, so a test that
      // expects a full pass checks `end` for kNotThere.
      pass.end = scan.next();
      if (!pass.end.done()) break;
      pass.blocks.emplace_back(scan.first(), scan.count());
      for (std::int32_t i = 0; i < scan.count(); ++i) {
        // plainHandle() returns a temporary; the string is built from its view within this
        // statement, while the temporary still lives.
        pass.handles.emplace_back(scan.plainHandle(i).view());
        pass.levels.push_back(scan.plainLevel(i));
      }
    }
    // Asked only after the loop, because each block read sets the value anew and only the read
    // that met the end of the file tells the tail.
    pass.partial = scan.partialBytes();
    return pass;
  }

  testing::TempDir dir_;
  std::string path_ = dir_.file("ID.DAT");
  testing::FakePlatform fake_;  // lock waits are counted, not slept
};

TEST_F(MemberScanTest, ReadsWholeBlocksAndThePartialRecordAtTheEnd) {
  struct Case {
    const char* what;
    std::int32_t records;
    std::size_t tail;  // bytes of a partial record after them
    std::vector<std::pair<std::int32_t, std::int32_t>> blocks;
  };
  // A tail of 2047 bytes is one short of a record. With 256 records and one byte more, the first
  // block comes back full, so the end is not yet known; the second read gets 1 byte, which makes
  // no whole record, and next() returns kNotThere with 1 partial byte. 600 records split into 256
  // + 256 + 88.
  const Case cases[] = {
      {"empty file", 0, 0, {}},
      {"only a partial record", 0, 100, {}},
      {"one record", 1, 0, {{0, 1}}},
      {"a few and a partial one", 3, 2047, {{0, 3}}},
      {"exactly one block", 256, 0, {{0, 256}}},
      {"one block and a partial record", 256, 1, {{0, 256}}},
      {"blocks and a short one", 600, 0, {{0, 256}, {256, 256}, {512, 88}}},
  };
  for (const Case& c : cases) {
    Bytes bytes = testing::memberFile(members(c.records));
    bytes.resize(bytes.size() + c.tail, 0x5A);
    write(bytes);
    const Pass pass = scanAll();
    EXPECT_EQ(pass.end.status(), StoreResult::kNotThere) << c.what;
    EXPECT_EQ(pass.blocks, c.blocks) << c.what;
    EXPECT_EQ(pass.partial, c.tail) << c.what;
    // Stops the test on a wrong count, since the loop below indexes both vectors up to c.records;
    // scanAll() fills them in step, so one size check covers both.
    ASSERT_EQ(pass.handles.size(), static_cast<std::size_t>(c.records)) << c.what;
    for (std::int32_t n = 0; n < c.records; ++n) {
      EXPECT_EQ(pass.handles[n], "member" + std::to_string(n)) << c.what << " record " << n;
      EXPECT_EQ(pass.levels[n], n % 8) << c.what << " record " << n;
    }
  }
}

// The reads a pass makes, each by its offset, on the platform in use.
class CountedReads : public PlatformWrapper {
 public:
  CountedReads() : PlatformWrapper(platform()) {}
  std::unique_ptr<File> open(const char* path, FileMode mode) override {
    std::unique_ptr<File> f = PlatformWrapper::open(path, mode);
    if (f == nullptr) return nullptr;
    return std::make_unique<Counted>(*this, std::move(f));
  }
  std::vector<std::int64_t> offsets;

 private:
  class Counted final : public FileWrapper {
   public:
    Counted(CountedReads& counts, std::unique_ptr<File> f)
        : FileWrapper(std::move(f)), counts_(counts) {}
    std::int64_t readAt(std::int64_t offset, void* buffer, std::size_t size) override {
      counts_.offsets.push_back(offset);
      return target().readAt(offset, buffer, size);
    }

   private:
    CountedReads& counts_;
  };
  testing::ScopedPlatform installed_{this};
};

TEST_F(MemberScanTest, APassReadsEachBlockOnceAndNothingPastTheEnd) {
  // Worked by hand: one read per block of 256 records; a short block is the
  // end, and only a file that ends with a whole block needs one more read,
  // at its end, to find that nothing follows.
  const struct {
    std::int32_t records;
    std::size_t tail;
    std::vector<std::int64_t> offsets;  // in records
  } cases[] = {
      {0, 0, {0}},
      {0, 100, {0}},
      {1, 0, {0}},
      {3, 2047, {0}},
      {255, 0, {0}},
      {256, 0, {0, 256}},
      {256, 1, {0, 256}},
      {300, 0, {0, 256}},
      {512, 0, {0, 256, 512}},
      {600, 10, {0, 256, 512}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + " records and " + std::to_string(c.tail) + " bytes");
    Bytes bytes = testing::memberFile(members(c.records));
    bytes.resize(bytes.size() + c.tail, 0x5A);
    write(bytes);
    CountedReads counted;
    const Pass pass = scanAll();
    EXPECT_EQ(pass.end.status(), StoreResult::kNotThere);
    EXPECT_EQ(pass.partial, c.tail);
    std::vector<std::int64_t> wanted;
    for (const std::int64_t n : c.offsets) wanted.push_back(n * kRecord);
    EXPECT_EQ(counted.offsets, wanted);
  }
}

TEST_F(MemberScanTest, OneRecordAloneAndTheRecordCount) {
  write(testing::memberFile(members(10)));
  MemberScan scan;
  ASSERT_TRUE(scan.open(path_.c_str()).done());
  EXPECT_EQ(scan.recordCount(), 10);
  // Needs no next() before it: readRecord() goes straight to the record's offset and leaves the
  // position of the pass alone.
  ASSERT_EQ(scan.readRecord(4).status(), StoreResult::kDone);
  EXPECT_EQ(scan.first(), 4);
  EXPECT_EQ(scan.count(), 1);
  EXPECT_EQ(scan.plainHandle(0).view(), "member4");
  StoredMemberRecord plain;
  scan.plain(0, &plain);
  EXPECT_EQ(plain.recordNo, 4);
  // The mask is taken off the bytes but the flag stays set, so the plain copy still tells how the
  // record is stored.
  EXPECT_EQ(plain.scrambled, 1);
  // Record 10 would start exactly at the end of the file and 11 lies beyond it, so neither read
  // gets a byte; -1 is refused before a read is tried.
  for (const std::int32_t outside : {10, 11, -1}) {
    EXPECT_EQ(scan.readRecord(outside).status(), StoreResult::kNotThere) << outside;
  }
}

TEST_F(MemberScanTest, OnlyTheMaskedBytesAreUnmasked) {
  RecordBytes r = RecordBytes::member(1, "x");
  // Sixteen bytes across the edge of the masked part at 1024, eight on each side. Each holds the
  // low byte of its own offset, 0xF8 to 0xFF and then 0x00 to 0x07, so a byte unmasked by mistake
  // or left masked shows at once.
  for (std::size_t i = 1016; i < 1032; ++i) r.bytes[i] = static_cast<std::uint8_t>(i);
  write(testing::memberFile({r.scrambled(1).masked(0xA5)}));
  MemberScan scan;
  ASSERT_TRUE(scan.open(path_.c_str()).done());
  ASSERT_TRUE(scan.next().done());
  std::uint8_t bytes[16];
  // Starting at 1016, only min(16, 1024 - 1016) = 8 of the copied bytes go through the mask.
  scan.plainBytes(0, 1016, sizeof bytes, bytes);
  for (std::size_t i = 0; i < sizeof bytes; ++i) EXPECT_EQ(bytes[i], (1016 + i) & 0xFF) << i;
  // As stored: bytes 1016..1023 masked, 1024 on as they stand.
  EXPECT_EQ(scan.stored(0).bytes()[1016], (1016 & 0xFF) ^ 0xA5);
  EXPECT_EQ(scan.stored(0).bytes()[1024], 1024 & 0xFF);
}

// A pass through a platform of its own, as a program's test makes one: the
// process's platform stays as it is, and every failed call of the pass's
// is a fault of the pass.
TEST(MemberScan, APassWorksThroughAPlatformOfItsOwn) {
  testing::TempDir dir;
  const std::string path = dir.file("ID.DAT");
  testing::writeFile(path, testing::memberFile(members(3)));
  int failures = 0;
  for (int n = 1;; ++n) {
    ASSERT_LE(n, 20) << "the sweep does not come to an end";
    FailingPlatform own;
    own.failCall = n;
    MemberScan scan(own);
    StoreResult result = scan.open(path.c_str());
    std::int32_t records = 0;
    while (result.done()) {
      result = scan.next();
      if (result.done()) records += scan.count();
    }
    EXPECT_EQ(&platform(), &nativePlatform());
    if (own.failed == 0) {
      EXPECT_TRUE(result.notThere()) << "the end of the file";
      EXPECT_EQ(records, 3);
      break;
    }
    ++failures;
    EXPECT_EQ(result.status(), StoreResult::kFault) << "call " << n;
    EXPECT_EQ(result.error(), EIO) << "call " << n;
  }
  EXPECT_GT(failures, 2);
}

TEST_F(MemberScanTest, FilesThatCannotBeReadAreFaultsAndNothingIsMade) {
  MemberScan scan;
  const StoreResult missing = scan.open(path_.c_str());
  EXPECT_EQ(missing.status(), StoreResult::kFault);
  EXPECT_EQ(missing.error(), ENOENT);
  EXPECT_FALSE(testing::exists(path_));
  // The folder takes the very path that the failed open left empty, and the same scan object is
  // used again after its fault.
  ASSERT_EQ(testing::makeFolder(path_), 0);
  const StoreResult folder = scan.open(path_.c_str());
  EXPECT_EQ(folder.status(), StoreResult::kFault);
  EXPECT_EQ(folder.error(), EISDIR);
  // Nothing open: a pass finds nothing and says why.
  EXPECT_EQ(scan.next().status(), StoreResult::kFault);
}

TEST_F(MemberScanTest, AFileThatGrantsWriteToNobodyIsRead) {
  write(testing::memberFile(members(2)));
  // Replaces the permissions, leaving no write bit. The pass opens with FileMode::kRead and takes
  // shared locks, so it needs none.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::group_read |
                                          std::filesystem::perms::others_read);
  const Pass pass = scanAll();
  EXPECT_EQ(pass.handles, (std::vector<std::string>{"member0", "member1"}));
}

class MemberScanLocks : public MemberScanTest {
 protected:
  void SetUp() override {
    // 300 records make a full first block, 0 to 255, and a short second one, 256 to 299.
    write(testing::memberFile(members(300)));
    // A second open file in the same process stands for the other program, so these tests rely on
    // locks that conflict between two open files and not just between two processes.
    other_ = nativePlatform().open(path_.c_str(), FileMode::kUpdate);
    ASSERT_NE(other_, nullptr);
  }

  std::unique_ptr<File> other_;  // another program's open file of ID.DAT
};

TEST_F(MemberScanLocks, AWriterOfARecordInTheBlockKeepsTheBlockBusy) {
  struct Case {
    const char* what;
    LockKind kind;
    std::int64_t offset, length;
    // What next() returns for the first block, and what readRecord(256) returns for the first
    // record of the second.
    StoreResult::Status firstBlock, secondBlock;
  };
  // Records 255 and 256 lie on either side of the block edge: the lock on 255 covers bytes 522240
  // to 524287, and the second block starts at 524288. Offset 0 with length 0 takes the whole file,
  // so both reads are busy.
  const Case cases[] = {
      {"a record of the first block written", LockKind::kExclusive, 255 * kRecord, kRecord,
       StoreResult::kBusy, StoreResult::kDone},
      {"a record of the second block written", LockKind::kExclusive, 256 * kRecord, kRecord,
       StoreResult::kDone, StoreResult::kBusy},
      {"the length changed", LockKind::kExclusive, 0, 0, StoreResult::kBusy, StoreResult::kBusy},
      {"a record being read", LockKind::kShared, 3 * kRecord, kRecord, StoreResult::kDone,
       StoreResult::kDone},
  };
  for (const Case& c : cases) {
    fake_.paused = 0;
    // Held to the end of the iteration, so both reads below meet it, and released before the next
    // case takes its own.
    const FileLock held(nativePlatform(), *other_, c.kind, c.offset, c.length);
    ASSERT_TRUE(held.held()) << c.what;
    MemberScan scan;
    ASSERT_TRUE(scan.open(path_.c_str()).done()) << c.what;
    EXPECT_EQ(scan.next().status(), c.firstBlock) << c.what;
    // A busy block is waited for as every record read waits.
    if (c.firstBlock == StoreResult::kBusy) {
      // Checked before the second read, whose own wait for a lock could add to the sum.
      EXPECT_EQ(fake_.paused, lockWaitMilliseconds()) << c.what;
    }
    // A second next() would not do here: after a busy block the pass stays where it was and would
    // try the first block again.
    EXPECT_EQ(scan.readRecord(256).status(), c.secondBlock) << c.what;
  }
}

TEST_F(MemberScanLocks, NoLockIsHeldBetweenReads) {
  MemberScan scan;
  ASSERT_TRUE(scan.open(path_.c_str()).done());
  ASSERT_TRUE(scan.next().done());
  // The block just read can be written by another program at once.
  EXPECT_EQ(other_->tryLock(LockKind::kExclusive, 0, 0), LockTry::kTaken);
  // Taken directly and not through a FileLock, so it is given back by hand, over the same range.
  other_->unlock(0, 0);
}

}  // namespace
}  // namespace kx
