/*
 * Drives MemberRecord objects against a real file of 2048-byte records in a temporary folder and
 * checks status, buffer and file bytes after the calls. The records reach the file through one
 * process-wide DefaultStore, which the fixture binds to a fresh path before a test and expects to
 * find unheld afterwards. Helpers build file contents without going through the store's own write,
 * so masking, numbering and layout are judged against independent bytes. A fake platform supplies
 * the clock, counts syncs and makes reads, writes or syncs fail; a child process with a file-size
 * limit produces genuine short writes.
 */
#include "kx/member/member_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "expected_texts.h"
#include "fake_platform.h"
#include "kx/config/host_config.h"
#include "kx/member/golden_record_test.h"
#include "kx/member/scramble.h"
#include "test_support.h"

namespace kx {
namespace {

using testing::Bytes;
// Distance from one record to the next: record n starts at byte n * 2048, so record 5 starts at
// 10240.
constexpr std::int64_t kRecord = 2048;

// Stored bytes of a record, laid out through the stored struct; with `masked`
// the flag is set and bytes 0..1023 are XORed by hand.
Bytes record(std::int32_t n, std::int16_t level, const char* handle, bool masked = false) {
  StoredMemberRecord r;
  // Zeroing first makes the bytes not set below predictable; the tests compare whole 2048-byte
  // images, so stray stack contents would make them differ at random.
  std::memset(r.bytes(), 0, kRecordSize);
  r.recordNo = n;
  r.level = level;
  r.handle.assign(handle);
  r.createdTime.setValue(803608867);
  r.countersTime.setValue(803608867);
  r.scrambled = masked ? 1 : 0;
  Bytes bytes(r.bytes(), r.bytes() + kRecordSize);
  // XOR with a fixed byte is its own inverse, so the same loop would also unmask. The flag sits at
  // byte 1078, beyond the masked half, and stays readable whether or not the record is masked.
  if (masked) {
    for (std::size_t i = 0; i < 1024; ++i) bytes[i] ^= testing::kRecordMask;
  }
  return bytes;
}

// Gives the bytes of an unmasked file with records 0 to count - 1, handles "member0", "member1"
// and so on; record 0 gets level 7 and the rest level 2. The result depends on count alone, so a
// test can call it again later to get the expected original bytes.
Bytes members(std::int32_t count) {
  Bytes file;
  for (std::int32_t n = 0; n < count; ++n) {
    const Bytes r = record(n, n == 0 ? 7 : 2, ("member" + std::to_string(n)).c_str());
    file.insert(file.end(), r.begin(), r.end());
  }
  return file;
}

// The range must lie inside b: from + length may equal b.size() but not exceed it, since the
// iterators are not checked.
Bytes slice(const Bytes& b, std::size_t from, std::size_t length) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + length));
}

// Gives a test its own temporary folder and binds the process-wide store to ID.DAT in it. The
// store outlives the test, so the hold count must be zero at both ends; otherwise one test's
// stream would reach into the next.
class MemberFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DefaultStore::instance().openCount(), 0) << "a record object still holds the file";
    path_ = dir_.file("ID.DAT");
    bind(path_);
  }
  // Record objects local to the test body are already destroyed when this runs, so a count above
  // zero means a hold was not given back.
  void TearDown() override { EXPECT_EQ(DefaultStore::instance().openCount(), 0); }

  // The names stand for record 0 (SYSOP) and record -1 (GUEST); other records get the prefix and
  // their number. The default "AB" is where expected IDs such as "AB000005" come from.
  static void bind(const std::string& path, const char* prefix = "AB") {
    DefaultStore::instance().bind(path.c_str(), MemberIdNames::from("SYSOP", "GUEST", prefix));
  }
  // A file that cannot be read comes back as empty bytes, the same as an empty file; a test that
  // cares about the difference must check existence as well.
  Bytes file() const { return testing::readFile(path_).value_or(Bytes{}); }

  testing::TempDir dir_;
  std::string path_;
  testing::FakePlatform fake_;
};

TEST_F(MemberFileTest, MissingFileIsCreatedEmpty) {
  MemberRecord r;
  // Starting at -1 shows that count() really stores the 0 and does not merely leave the variable
  // alone.
  std::int32_t records = -1;
  EXPECT_EQ(r.count(&records).status(), StoreResult::kDone);
  EXPECT_EQ(records, 0);
  EXPECT_EQ(r.count(), 0);
  ASSERT_TRUE(testing::exists(path_));
  EXPECT_TRUE(file().empty());
}

// The count is the file size divided by 2048, rounded down: 5000 bytes give 2 records and 904
// bytes left over. Reading record number count, where those leftover bytes lie, must report
// kNotThere.
TEST_F(MemberFileTest, CountsWholeRecordsOnlyAndReadsNoPartialOne) {
  struct Case {
    std::size_t bytes;
    std::int32_t count;
  };
  for (const Case c : {Case{0, 0}, Case{2047, 0}, Case{2048, 1}, Case{5000, 2}, Case{6144, 3}}) {
    Bytes content = members(4);
    content.resize(c.bytes);
    testing::writeFile(path_, content);
    MemberRecord r;
    EXPECT_EQ(r.count(), c.count) << c.bytes << " bytes";
    // A stale number that the failed read has to replace: -2 marks a buffer holding no record, and
    // leaving 77 would let a later write aim at the wrong place.
    r.recordNo = 77;
    EXPECT_EQ(r.read(c.count, kNoRollover).status(), StoreResult::kNotThere) << c.bytes << " bytes";
    EXPECT_EQ(static_cast<std::int32_t>(r.recordNo), -2);
    EXPECT_STREQ(r.idText.chars(), "--------");
    if (c.count > 0) {
      EXPECT_TRUE(r.read(c.count - 1, kNoRollover).done());
      EXPECT_EQ(static_cast<std::int32_t>(r.recordNo), c.count - 1);
    }
    EXPECT_EQ(file(), content);  // reading changes nothing
  }
}

TEST_F(MemberFileTest, ReadOfANegativeRecordNumberResetsTheBuffer) {
  testing::writeFile(path_, members(3));
  MemberRecord r;
  for (std::int32_t n : {-1, -2, -5, std::numeric_limits<std::int32_t>::min()}) {
    // A good read before each bad one fills the buffer with "member1" and level 2, so the empty
    // handle and level 1 seen afterwards can come from nothing but the reset.
    ASSERT_TRUE(r.read(1, kNoRollover).done());
    EXPECT_EQ(r.read(n, kNoRollover).status(), StoreResult::kNotThere);
    EXPECT_EQ(static_cast<std::int32_t>(r.recordNo), -2);
    EXPECT_STREQ(r.handle.chars(), "");
    EXPECT_EQ(static_cast<std::int16_t>(r.level), 1);
  }
}

// An ID is the prefix followed by the number, zero-padded to 8 characters in total and cut off
// there. "AB" with 12 gives "AB000012"; "ABC" with 123456 would need nine characters and becomes
// "ABC12345", so long numbers can share an ID. Records 0 and -1 take their fixed names whatever
// the padding rule says.
TEST_F(MemberFileTest, MemberIdOfARecordNumber) {
  struct Case {
    const char* prefix;
    std::int32_t n;
    const char* id;
  };
  const Case cases[] = {
      {"ABC", 5, "ABC00005"}, {"", 5, "00000005"},          {"ABC", 123456, "ABC12345"},
      {"AB", 12, "AB000012"}, {"ABCDEFGH", 3, "ABCDEFGH"},  {"AB", 0, "SYSOP"},
      {"AB", -1, "GUEST"},    {"", 2147483647, "21474836"},
  };
  for (const Case& c : cases) {
    // Binding again to the same path changes the ID names alone, and no record object is needed to
    // ask for an ID.
    bind(path_, c.prefix);
    IdText id;
    DefaultStore::instance().memberId(c.n, id);
    EXPECT_STREQ(id.chars(), c.id) << c.prefix << " " << c.n;
  }
}

TEST_F(MemberFileTest, ReadUnmasksAndSetsTheMemberId) {
  Bytes content = members(6);
  // The masked record replaces record 5 in a file of otherwise unmasked ones. Both kinds may stand
  // side by side, because the flag in the record itself decides whether a read unmasks it.
  const Bytes masked = record(5, 3, "masked", true);
  std::copy(masked.begin(), masked.end(), content.begin() + 5 * kRecord);
  testing::writeFile(path_, content);

  MemberRecord r;
  ASSERT_TRUE(r.read(0, kNoRollover).done());
  EXPECT_STREQ(r.idText.chars(), "SYSOP");
  EXPECT_STREQ(r.handle.chars(), "member0");
  ASSERT_TRUE(r.read(5, kNoRollover).done());
  EXPECT_STREQ(r.idText.chars(), "AB000005");
  EXPECT_EQ(static_cast<std::int32_t>(r.recordNo), 5);
  EXPECT_STREQ(r.handle.chars(), "masked");
  EXPECT_EQ(static_cast<std::int16_t>(r.level), 3);
  EXPECT_EQ(r.createdTime.value(), 803608867);
}

// The calendar month of the stamp is compared with that of the clock, not the days between them.
// One month on, the month's counters become last month's; further on, both sets are cleared, since
// the stored counts are too old to be last month's. December 1995 to December 1996 is a clear
// although the month number is equal, and one second across New Year is already a move.
TEST_F(MemberFileTest, RolloverMovesOrClearsTheMonthCountersByCalendarMonth) {
  struct Case {
    std::int64_t stamped;
    std::int64_t now;
    std::int16_t rollover;
    enum { kKept, kMoved, kCleared } outcome;
  };
  using L = testing::FakePlatform;
  const std::int64_t dec95 = L::local(1995, 12, 15);
  const Case cases[] = {
      {dec95, L::local(1996, 1, 10), 1, Case::kMoved},
      {dec95, L::local(1996, 2, 1), 1, Case::kCleared},
      {dec95, L::local(1995, 12, 31, 23, 59, 59), 1, Case::kKept},
      {dec95, L::local(1995, 11, 30), 1, Case::kKept},  // stamped in the future
      {dec95, L::local(1996, 12, 1), 1, Case::kCleared},
      {L::local(1995, 12, 31, 23, 59, 59), L::local(1996, 1, 1, 0, 0, 0), 1, Case::kMoved},
      {L::local(1995, 6, 30), L::local(1995, 7, 1), 1, Case::kMoved},
      {dec95, L::local(1996, 1, 10), 2, Case::kKept},
      {dec95, L::local(1996, 2, 10), 0, Case::kKept},
  };
  for (const Case& c : cases) {
    StoredMemberRecord stored;
    std::memcpy(stored.bytes(), record(1, 2, "counted").data(), kRecordSize);
    stored.countersTime.setValue(static_cast<std::int32_t>(c.stamped));
    stored.counters.counter[0] = 5;
    // The values are all different, so the results tell the outcomes apart: kept leaves 11 and 7,
    // moved gives 0 and 11, cleared gives 0 and 0. Counter 8 shows that more than the first
    // counter is carried over.
    stored.monthCounters.counter[0] = 11;
    stored.monthCounters.counter[8] = 19;
    stored.lastMonthCounters.counter[0] = 7;
    Bytes content = members(1);
    content.insert(content.end(), stored.bytes(), stored.bytes() + kRecordSize);
    testing::writeFile(path_, content);

    fake_.clock = c.now;
    MemberRecord r;
    // The host passes a 16-bit value: only 1 rolls over.
    ASSERT_TRUE(r.read(1, static_cast<Rollover>(c.rollover)).done());
    const std::uint32_t month0 = r.monthCounters.counter[0];
    const std::uint32_t month8 = r.monthCounters.counter[8];
    const std::uint32_t last0 = r.lastMonthCounters.counter[0];
    const std::uint32_t last8 = r.lastMonthCounters.counter[8];
    switch (c.outcome) {
      case Case::kKept:
        EXPECT_EQ(month0, 11u);
        EXPECT_EQ(month8, 19u);
        EXPECT_EQ(last0, 7u);
        break;
      case Case::kMoved:
        EXPECT_EQ(month0, 0u);
        EXPECT_EQ(month8, 0u);
        EXPECT_EQ(last0, 11u);
        EXPECT_EQ(last8, 19u);
        break;
      case Case::kCleared:
        EXPECT_EQ(month0, 0u);
        EXPECT_EQ(month8, 0u);
        EXPECT_EQ(last0, 0u);
        EXPECT_EQ(last8, 0u);
        break;
    }
    EXPECT_EQ(static_cast<std::uint32_t>(r.counters.counter[0]), 5u);
    // The stamp keeps its old value after a rollover, so the same read repeated from the unchanged
    // file would roll over again in the same way.
    EXPECT_EQ(r.countersTime.value(), c.stamped);  // the buffer only: nothing is written
    EXPECT_EQ(file(), content);
    fake_.clock = testing::FakePlatform::kRealClock;
  }
}

TEST_F(MemberFileTest, WriteMasksTheRecordAndReadGivesItBackPlain) {
  testing::writeFile(path_, members(3));
  MemberRecord r;
  ASSERT_TRUE(r.read(1, kNoRollover).done());
  r.handle.assign("changed");
  r.scrambled = 1;
  // Taken with the flag already set, because the flag is part of the 2048 bytes that the buffer
  // must still hold after the write.
  const Bytes plain(r.bytes(), r.bytes() + kRecordSize);
  ASSERT_TRUE(r.write(kNoCommit).done());

  // The buffer stays plain, and the masked bytes are in the file at once,
  // while the stream is still open: nothing waits in a buffer.
  Bytes masked = plain;
  for (std::size_t i = 0; i < 1024; ++i) masked[i] ^= testing::kRecordMask;
  EXPECT_EQ(Bytes(r.bytes(), r.bytes() + kRecordSize), plain);
  const Bytes content = file();
  ASSERT_EQ(content.size(), 3u * kRecord);
  EXPECT_EQ(slice(content, kRecord, kRecord), masked);
  // Records 0 and 2 must be untouched, which shows that the write starts at 2048 and ends at 4096.
  EXPECT_EQ(slice(content, 0, kRecord), slice(members(3), 0, kRecord));
  EXPECT_EQ(slice(content, 2 * kRecord, kRecord), slice(members(3), 2 * kRecord, kRecord));

  ASSERT_TRUE(r.read(1, kNoRollover).done());
  EXPECT_EQ(Bytes(r.bytes(), r.bytes() + kRecordSize), plain);

  // Without the flag the record is stored as it is.
  r.scrambled = 0;
  r.handle.assign("plain");
  const Bytes unmasked(r.bytes(), r.bytes() + kRecordSize);
  ASSERT_TRUE(r.write(kNoCommit).done());
  EXPECT_EQ(slice(file(), kRecord, kRecord), unmasked);
}

#ifndef _WIN32
// Bytes this process has read and written through the system so far.
struct IoCount {
  long long read = 0;
  long long written = 0;
  long long own = 0;  // what taking this count read
};

// Reads the process's own transfer counters from Linux's /proc. Where that file is absent or lacks
// the two fields the result is empty, and the caller skips its test.
std::optional<IoCount> ioCount() {
  const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[1024];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  // The read was limited to one byte less than the buffer, so there is room for this terminator,
  // which strstr and atoll need.
  text[n] = '\0';
  IoCount count;
  // Reading the counters is itself a read that the kernel counts, but only after the text was
  // produced. The size is kept so that ioOf can take it out again.
  count.own = n;
  const char* r = std::strstr(text, "rchar: ");
  const char* w = std::strstr(text, "wchar: ");
  if (r == nullptr || w == nullptr) return std::nullopt;
  count.read = std::atoll(r + 7);
  count.written = std::atoll(w + 7);
  return count;
}

// The bytes an operation moved between the process and its files.
template <typename Operation>
IoCount ioOf(Operation operation) {
  const IoCount before = ioCount().value();
  operation();
  const IoCount after = ioCount().value();
  // The first snapshot's own read shows up in the second snapshot, so it is subtracted. If the
  // counter said 5000, the snapshot text took 100 bytes and the operation read 2048, the second
  // says 7148, and 7148 - 5000 - 100 gives 2048.
  return {after.read - before.read - before.own, after.written - before.written, 0};
}

// An erase: count, read the record to show it, write the empty record back.
// Each transfer is one whole record and touches no other.
TEST_F(MemberFileTest, EachTransferMovesOneWholeRecordAndNothingElse) {
  if (!ioCount()) GTEST_SKIP() << "no /proc/self/io here";
  // The same erase once first, unmeasured: a sanitizer build checks the
  // dynamic type of an object at its first virtual calls, and writes to a
  // pipe of its own to do so, bytes the counts would take for the store's.
  testing::writeFile(path_, members(4));
  {
    MemberRecord first;
    ASSERT_EQ(first.count(), 4);
    ASSERT_TRUE(first.read(2, kNoRollover).done());
    first.reset();
    first.setLevel(0);
    first.recordNo = 2;
    first.scrambled = 1;
    ASSERT_TRUE(first.write(kNoCommit).done());
  }
  testing::writeFile(path_, members(4));
  MemberRecord r;
  IoCount io = ioOf([&] { EXPECT_EQ(r.count(), 4); });
  // Counting uses the file's size and reads none of its content.
  EXPECT_EQ(io.read, 0);
  io = ioOf([&] { EXPECT_TRUE(r.read(2, kNoRollover).done()); });
  EXPECT_EQ(io.read, 2048);
  EXPECT_EQ(io.written, 0);
  // An erased record is a reset buffer with level 0. The reset also sets the record number to -2,
  // so the number has to be put back before the write.
  r.reset();
  r.setLevel(0);
  r.recordNo = 2;
  r.scrambled = 1;
  io = ioOf([&] { EXPECT_TRUE(r.write(kNoCommit).done()); });
  EXPECT_EQ(io.read, 2048);  // the old bytes, kept to undo a write cut short
  EXPECT_EQ(io.written, 2048);
  io = ioOf([&] { r.release(); });
  EXPECT_EQ(io.written, 0);  // nothing was left to write at the close
}

#endif

// Compares a write with a fixed expected image, so a changed field offset, mask or scramble shows
// up even when read and write still agree with each other. The file starts with five records,
// which makes record 5 an addition right at its end.
TEST_F(MemberFileTest, GoldenRecordIsStoredByteForByte) {
  testing::writeFile(path_, members(5));
  MemberRecord r;
  golden::setFields(r);
  ASSERT_TRUE(r.write(kNoCommit).done());
  EXPECT_EQ(slice(file(), 5 * kRecord, kRecord), golden::storedBytes());

  ASSERT_TRUE(r.read(5, kNoRollover).done());
  EXPECT_STREQ(r.handle.chars(), "\x91\xBE\x98\x59");
  EXPECT_STREQ(r.text1.chars(), "Tokyo");
  EXPECT_STREQ(r.idText.chars(), "AB000005");
  PasswordText candidate;
  // The stored password is not turned back into text: the candidate is scrambled with the record's
  // own salt and the two 19-byte results are compared.
  scrambleField(r.passwordSalt(), candidate, "secret", kBuiltInScrambleKey);
  EXPECT_EQ(std::memcmp(candidate.bytes, r.password.bytes, 19), 0);
}

// Three records exist, so 3 is the one number past them that may be written. Writing 4 would leave
// a gap where record 3 belongs, and negative numbers name no record. A refusal must leave both the
// file and the caller's buffer alone, including the plain text of a record flagged for masking.
TEST_F(MemberFileTest, WriteRefusesNoRecordAndAGapPastTheEnd) {
  const Bytes content = members(3);
  testing::writeFile(path_, content);
  MemberRecord r;
  for (std::int32_t n : {-2, -1, 4, 1000}) {
    r.reset();
    r.recordNo = n;
    r.scrambled = 1;
    const Bytes before(r.bytes(), r.bytes() + kRecordSize);
    EXPECT_EQ(r.write(kCommit).status(), StoreResult::kNotThere) << n;
    EXPECT_EQ(file(), content) << n;
    EXPECT_EQ(Bytes(r.bytes(), r.bytes() + kRecordSize), before) << n;
  }
  // Right at the end the record is added.
  r.reset();
  r.recordNo = 3;
  EXPECT_TRUE(r.write(kNoCommit).done());
  EXPECT_EQ(r.count(), 4);
}

// The first record appended becomes number 0, and append itself raises it to level 7, fills flag
// sets 1 and 3 and stores the store's scramble key in keyWord; the caller sets no more than the
// handle.
TEST_F(MemberFileTest, AppendToAnEmptyFileMakesTheSysopRecord) {
  HostConfig config(std::string_view("/host/mbzap"));
  config.newMemberCode.assign("NEWCODE");
  // With a configuration the new-member code becomes the second password; with a null one the
  // append still succeeds and those 19 bytes stay zero.
  for (const HostConfig* given :
       {static_cast<const HostConfig*>(&config), static_cast<const HostConfig*>(nullptr)}) {
    testing::writeFile(path_, Bytes{});
    // Zeroed on each pass, so that the 1 expected below means exactly one sync per append.
    fake_.syncs = 0;
    MemberRecord r;
    r.handle.assign("sysop");
    ASSERT_TRUE(r.append(given).done());
    EXPECT_EQ(fake_.syncs, 1);  // committed
    EXPECT_EQ(r.count(), 1);

    MemberRecord back;
    ASSERT_TRUE(back.read(0, kNoRollover).done());
    EXPECT_EQ(static_cast<std::int32_t>(back.recordNo), 0);
    EXPECT_EQ(static_cast<std::int16_t>(back.level), 7);
    EXPECT_EQ(back.scrambled, 1);
    EXPECT_STREQ(back.handle.chars(), "sysop");
    EXPECT_EQ(static_cast<std::uint16_t>(back.keyWord), DefaultStore::instance().scrambleKey());
    for (std::size_t i = 0; i < 33; ++i) {
      ASSERT_EQ(back.flagSet1[i], 0xFF);
      ASSERT_EQ(back.flagSet2[i], 0);
      ASSERT_EQ(back.flagSet3[i], 0xFF);
      ASSERT_EQ(back.flagSet4[i], 0);
    }
    if (given != nullptr) {
      EXPECT_EQ(back.checkSecondPassword("NEWCODE"), 0);
    } else {
      EXPECT_EQ(std::string(back.secondPassword.bytes, 19), std::string(19, '\0'));
    }
    EXPECT_EQ(file()[1078], 1);  // the flag is stored outside the masked bytes
  }
}

TEST_F(MemberFileTest, AppendAddsThePreparedRecordAtTheEnd) {
  struct Case {
    std::size_t bytes;
    std::int32_t recordNo;
  };
  // A partial last record is not a record: the new one takes its place.
  for (const Case c : {Case{3 * 2048, 3}, Case{3 * 2048 + 100, 3}}) {
    Bytes content = members(4);
    content.resize(c.bytes);
    testing::writeFile(path_, content);
    MemberRecord r;
    r.handle.assign("newcomer");
    r.setLevel(2);
    r.flagSet1[0] = 0x12;
    r.recordNo = 1;  // replaced by the next free number
    ASSERT_TRUE(r.append(nullptr).done());

    const Bytes after = file();
    // Both cases end at 4 * 2048 = 8192 bytes. With 6244 bytes beforehand, the 100 leftover bytes
    // are overwritten because the new record starts at 6144, not at the old end of the file.
    ASSERT_EQ(after.size(), static_cast<std::size_t>(c.recordNo + 1) * kRecord);
    EXPECT_EQ(slice(after, 0, 3 * kRecord), slice(content, 0, 3 * kRecord));
    ASSERT_TRUE(r.read(c.recordNo, kNoRollover).done());
    EXPECT_EQ(static_cast<std::int32_t>(r.recordNo), c.recordNo);
    EXPECT_STREQ(r.handle.chars(), "newcomer");
    EXPECT_EQ(static_cast<std::int16_t>(r.level), 2);
    EXPECT_EQ(r.scrambled, 1);
    EXPECT_EQ(r.flagSet1[0], 0x12);
    // The extra rights and the key belong to record 0 alone: an ordinary append keeps the caller's
    // flag set 1 and level, and leaves flag set 3 and keyWord at zero.
    EXPECT_EQ(r.flagSet3[0], 0);
    EXPECT_EQ(static_cast<std::uint16_t>(r.keyWord), 0);
  }
}

// The host's record operations on the default store leave the buffer as
// the store's own do: an update reads, changes and writes under one lock,
// and the buffer is the plain record written, with its ID.
TEST_F(MemberFileTest, UpdateOnTheDefaultStoreChangesTheRecordAsReadUnderItsLock) {
  testing::writeFile(path_, members(3));
  MemberRecord r;
  ASSERT_TRUE(r.read(2, kNoRollover).done());
  // The identity is what the caller believes it is changing. Update compares it with the record as
  // it stands in the file and refuses with kChanged when they differ, so a change made in between
  // is not overwritten.
  const MemberIdentity shown = MemberIdentity::of(r);
  // Another program changes the record's handle in the file meanwhile: no
  // longer the member shown.
  Bytes changed = members(3);
  // The handle starts at byte 4 of the record, so this turns "member2" into "Member2".
  changed[2 * kRecord + 4] = 'M';
  testing::writeFile(path_, changed);
  const auto toLevel4 = [](MemberRecord& m) { return m.setLevel(4); };
  EXPECT_EQ(r.update(2, shown, toLevel4, kCommit).status(), StoreResult::kChanged);
  EXPECT_EQ(file(), changed);
  // The refused update leaves the buffer with the earlier read, not with the record now in the
  // file.
  EXPECT_STREQ(r.handle.chars(), "member2");

  ASSERT_TRUE(r.read(2, kNoRollover).done());
  const StoreResult done = r.update(2, MemberIdentity::of(r), toLevel4, kCommit);
  ASSERT_TRUE(done.done());
  EXPECT_EQ(done.recordNo(), 2);
  EXPECT_EQ(static_cast<std::int16_t>(r.level), 4);
  EXPECT_STREQ(r.handle.chars(), "Member2");
  EXPECT_STREQ(r.idText.chars(), "AB000002");
  // Byte 287 is where the level begins in the stored record; reading it raw shows that the new
  // level reached the file and not just the buffer.
  EXPECT_EQ(file()[2 * kRecord + 287], 4);
}

// A last record may be cut off when its level is 0, whether stored masked or plain. Refusals leave
// the file and the caller's buffer as they were, and each has its own status so that a caller can
// tell why.
TEST_F(MemberFileTest, RemoveLastTakesOnlyAnErasedLastRecord) {
  struct Case {
    Bytes content;
    StoreResult::Status result;
    std::size_t sizeAfter;
  };
  Bytes erased = members(3);
  const Bytes zero = record(3, 0, "");
  erased.insert(erased.end(), zero.begin(), zero.end());
  Bytes erasedMasked = members(3);
  const Bytes zeroMasked = record(3, 0, "", true);
  erasedMasked.insert(erasedMasked.end(), zeroMasked.begin(), zeroMasked.end());
  // Four whole records and 100 bytes more. The last whole record is erased, but it does not end
  // the file, so cutting it is refused.
  Bytes erasedPartial = erased;
  erasedPartial.resize(erased.size() + 100);
  Bytes active = members(3);
  const Bytes three = record(3, 3, "active");
  active.insert(active.end(), three.begin(), three.end());
  // Record 0 alone, erased: the next member appended would become the SYSOP.
  const Bytes sysopErased = record(0, 0, "");
  // A file of 100 bytes has no whole record, so it reports kNotThere like an empty one and not
  // kPartialTail.
  const Case cases[] = {
      {erased, StoreResult::kDone, 3 * 2048},
      {erasedMasked, StoreResult::kDone, 3 * 2048},
      {erasedPartial, StoreResult::kPartialTail, 4 * 2048 + 100},
      {active, StoreResult::kNotErased, 4 * 2048},
      {sysopErased, StoreResult::kSysop, 2048},
      {Bytes{}, StoreResult::kNotThere, 0},
      {Bytes(100, 0), StoreResult::kNotThere, 100},
  };
  for (const Case& c : cases) {
    testing::writeFile(path_, c.content);
    MemberRecord r;
    // Gives the buffer recognisable contents, so that an accidental read into it during a refused
    // removal would be noticed.
    r.handle.assign("the caller's");
    const Bytes buffer(r.bytes(), r.bytes() + kRecordSize);
    const StoreResult removed = r.removeLast();
    EXPECT_EQ(removed.status(), c.result);
    const Bytes after = file();
    ASSERT_EQ(after.size(), c.sizeAfter);
    EXPECT_EQ(after, slice(c.content, 0, c.sizeAfter));
    if (c.result == StoreResult::kDone) {
      // The buffer holds the removed record, plain.
      EXPECT_EQ(r.count(), 3);
      EXPECT_EQ(removed.recordNo(), 3);
      EXPECT_EQ(static_cast<std::int32_t>(r.recordNo), 3);
      EXPECT_EQ(static_cast<std::int16_t>(r.level), 0);
      EXPECT_EQ(r.createdTime.value(), 803608867);
      EXPECT_STREQ(r.idText.chars(), "AB000003");
    } else {
      EXPECT_EQ(Bytes(r.bytes(), r.bytes() + kRecordSize), buffer) << "not removed";
    }
  }
}

// Holds are counted per record object, while the stream is shared by all of them. The stream
// closes when the last hold goes, and a later operation takes a new hold by itself.
TEST_F(MemberFileTest, OpenCountSharesOneStreamAmongRecordObjects) {
  DefaultStore& store = DefaultStore::instance();
  testing::writeFile(path_, members(2));
  MemberRecord first;
  MemberRecord second;
  // Constructing a record already takes a hold, so two objects count as two before any operation
  // has run.
  EXPECT_EQ(store.openCount(), 2);
  first.acquire();  // already held: not counted twice
  EXPECT_EQ(store.openCount(), 2);

  // Bound anew while held: the holds stay, the stream moves to the new file.
  const std::string other = dir_.file("OTHER.DAT");
  testing::writeFile(other, members(5));
  bind(other);
  EXPECT_EQ(store.openCount(), 2);
  EXPECT_EQ(second.count(), 5);
  EXPECT_EQ(first.count(), 5);
  first.release();
  EXPECT_EQ(first.openFlag, 0);
  EXPECT_EQ(store.openCount(), 1);
  first.release();  // not held: nothing happens
  EXPECT_EQ(store.openCount(), 1);
  // Bound to the same file again (other ID names): the stream stays.
  bind(other, "CD");
  ASSERT_TRUE(second.read(3, kNoRollover).done());
  EXPECT_STREQ(second.idText.chars(), "CD000003");
  second.release();
  EXPECT_EQ(store.openCount(), 0);
  EXPECT_EQ(second.count(), 5);  // opened again
  EXPECT_EQ(store.openCount(), 1);
  // Counting took a new hold after the release above; giving it back leaves the store unheld for
  // the fixture's check.
  second.release();
}

// Three paths that cannot be opened: a folder, a file in a folder that does not exist, and a path
// that is too long. Operations must report kFault, and no file or folder may appear as a side
// effect.
TEST_F(MemberFileTest, AFileThatCannotBeOpenedIsAFaultAndNothingIsCreated) {
  // A path of more than 255 bytes whose first 255 would name a file in an existing folder.
  std::string longFolder = dir_.path() + testing::kSeparator;
  // Fills the folder's path up to 250 bytes, so that the file name added next crosses the 255-byte
  // mark part way through.
  longFolder.append(250 - longFolder.size(), 'd');
  std::filesystem::create_directory(longFolder);
  const std::string tooLong = longFolder + testing::kSeparator + "ID.DAT.";
  ASSERT_GT(tooLong.size(), 255u);
  std::filesystem::create_directory(dir_.file("folder"));

  for (const std::string& path : {dir_.file("folder"), dir_.file("missing/ID.DAT"), tooLong}) {
    bind(path);
    MemberRecord r;
    EXPECT_EQ(r.openFlag, 0) << path;
    std::int32_t records = -1;
    EXPECT_EQ(r.count(&records).status(), StoreResult::kFault) << path;
    EXPECT_EQ(records, 0) << path;
    // The form that returns the number gives 0 for a fault as well as for an empty file; the
    // status of the other form is what tells them apart.
    EXPECT_EQ(r.count(), 0) << path;
    r.handle.assign("untouched");
    EXPECT_EQ(r.read(0, kNoRollover).status(), StoreResult::kFault);
    // When the file cannot be opened the buffer is left alone, unlike a read of a missing record,
    // which resets it.
    EXPECT_STREQ(r.handle.chars(), "untouched");
    r.recordNo = 0;
    EXPECT_EQ(r.write(kNoCommit).status(), StoreResult::kFault);
    EXPECT_EQ(r.append(nullptr).status(), StoreResult::kFault);
    EXPECT_EQ(r.removeLast().status(), StoreResult::kFault);
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir_.file("folder")));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.file("folder")));
  EXPECT_FALSE(testing::exists(dir_.file("missing")));
  // A path cut to its first 255 bytes would have created a shortened name in this folder.
  EXPECT_TRUE(std::filesystem::is_empty(longFolder));
}

// The reads, writes or truncations themselves fail, as a failing disk's would.
TEST_F(MemberFileTest, FailedReadWriteAndTruncationAreFaultsThatChangeNothing) {
  Bytes content = members(3);
  const Bytes erased = record(3, 0, "", true);
  // The last record is erased, so that removeLast has something it may remove and its failure
  // below comes from the truncation, not from a refusal.
  content.insert(content.end(), erased.begin(), erased.end());
  testing::writeFile(path_, content);

  fake_.failReads = true;
  {
    MemberRecord r;
    const StoreResult read = r.read(1, kNoRollover);
    EXPECT_EQ(read.status(), StoreResult::kFault);
    EXPECT_EQ(read.error(), EIO);
    // Here the file did open and the transfer failed, so the buffer is marked as holding no record
    // instead of keeping contents that might be taken for record 1.
    EXPECT_EQ(static_cast<std::int32_t>(r.recordNo), -2);
  }
  fake_.failReads = false;
  fake_.failWrites = true;
  {
    MemberRecord r;
    ASSERT_EQ(r.count(), 4);
    ASSERT_TRUE(r.read(1, kNoRollover).done());
    r.handle.assign("lost?");
    r.scrambled = 1;
    const Bytes plain(r.bytes(), r.bytes() + kRecordSize);
    EXPECT_EQ(r.write(kNoCommit).status(), StoreResult::kFault);
    EXPECT_EQ(Bytes(r.bytes(), r.bytes() + kRecordSize), plain);  // not left masked
    EXPECT_EQ(r.append(nullptr).status(), StoreResult::kFault);
    EXPECT_EQ(r.removeLast().status(), StoreResult::kFault);
  }
  EXPECT_EQ(file(), content);
}

// With a commit asked for, a write counts as done only once the sync succeeds. If the sync fails
// the old contents are put back, so a reported fault means that the file is as before. Append
// commits without being asked and so fails here too.
TEST_F(MemberFileTest, AFailedCommitIsAFaultAndTheWriteIsUndone) {
  const Bytes content = members(3);
  testing::writeFile(path_, content);
  fake_.failSync = true;
  MemberRecord r;
  ASSERT_TRUE(r.read(2, kNoRollover).done());
  r.handle.assign("uncommitted");
  EXPECT_EQ(r.write(kCommit).status(), StoreResult::kFault);
  EXPECT_EQ(r.append(nullptr).status(), StoreResult::kFault);
  EXPECT_EQ(file(), content);
  // Without a commit the write goes through.
  r.handle.assign("written");
  // Set again so that the write goes to record 2 whatever number the failed append left in the
  // buffer.
  r.recordNo = 2;
  EXPECT_TRUE(r.write(kNoCommit).done());
}

#ifndef _WIN32
// A real short write: a file-size limit that falls inside the record, in a
// child process that takes the limit (the signal of the limit is ignored, so
// that the write fails with EFBIG after writing part of the record).
TEST_F(MemberFileTest, AWriteCutShortLeavesTheFileAsItWas) {
  struct Case {
    const char* name;
    std::size_t bytes;  // of the file before
    rlim_t limit;
    bool append;  // else record 1 is overwritten
  };
  const Case cases[] = {
      {"overwrite inside the file", 3 * 2048, 2048 + 1000, false},
      {"append across the limit", 3 * 2048, 3 * 2048 + 1000, true},
      {"append at the limit", 3 * 2048, 3 * 2048, true},
      {"append over a partial record", 2 * 2048 + 500, 2 * 2048 + 1200, true},
  };
  for (const Case& c : cases) {
    Bytes content = members(3);
    content.resize(c.bytes);
    testing::writeFile(path_, content);
    // The limit cannot be raised again by an ordinary process once the hard value is lowered, so
    // it is set in a child and the test process keeps its own.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit = {c.limit, c.limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
      // The child reports through its exit code, since test failures recorded there would not
      // reach the parent: 10 is no limit set, 11 a failed read, 12 or 13 a wrong result from the
      // write, 0 success.
      int code = 0;
      {
        MemberRecord r;
        if (r.read(1, kNoRollover).code() != 0) ::_exit(11);
        r.handle.assign("torn?");
        r.scrambled = 1;
        const StoreResult rc = c.append ? r.append(nullptr) : r.write(kNoCommit);
        if (rc.code() != -1) code = 12;
        if (!rc.fault()) code = 13;
      }  // released: the stream is closed here
      ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Checked first because the exit code has a meaning only when the child ended normally and was
    // not killed by a signal.
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.name;
    EXPECT_EQ(file(), content) << c.name;
  }
}

#endif

// Offsets beyond 2 GiB, in sparse files.
TEST_F(MemberFileTest, FilesBeyondTwoGibibytesCountAndPositionRight) {
  // 3 GiB is beyond what a signed 32-bit offset can hold. It makes 1572864 records, the last
  // starting at byte 3221223424, so an offset computed in 32 bits would land elsewhere.
  const std::uintmax_t size = std::uintmax_t{3} << 30;
  testing::writeFile(path_, Bytes{});
  std::error_code error;
  testing::resizeFile(path_, size, error);
  if (error) GTEST_SKIP() << "no sparse file of 3 GiB here: " << error.message();
  const std::int32_t records = static_cast<std::int32_t>(size / 2048);
  {
    MemberRecord r;
    ASSERT_EQ(r.count(), records);
    ASSERT_TRUE(r.read(records - 1, kNoRollover).done());
    // The record number is 1572863; with the prefix that is nine characters, and the ID loses the
    // last digit.
    EXPECT_STREQ(r.idText.chars(), "AB157286");
    r.recordNo = records - 1;
    r.handle.assign("far away");
    // Level 0 makes the record count as erased, which removeLast below requires.
    r.setLevel(0);
    ASSERT_TRUE(r.write(kNoCommit).done());
    ASSERT_TRUE(r.read(records - 1, kNoRollover).done());
    EXPECT_STREQ(r.handle.chars(), "far away");
    // The last record was overwritten in place, so the size must not have grown.
    EXPECT_EQ(std::filesystem::file_size(path_), size);
    ASSERT_TRUE(r.removeLast().done());
    EXPECT_EQ(std::filesystem::file_size(path_), size - 2048);
    EXPECT_EQ(r.count(), records - 1);
  }

  // More records than a record number can name: the file is not used at all.
  const std::uintmax_t huge = (std::uintmax_t{1} << 31) * 2048 + 2048;
  testing::resizeFile(path_, huge, error);
  if (error) GTEST_SKIP() << "no sparse file of 4 TiB here: " << error.message();
  {
    MemberRecord r;
    EXPECT_EQ(r.count(), 0);
    std::int32_t records = -1;
    EXPECT_EQ(r.count(&records).status(), StoreResult::kFault);
    EXPECT_EQ(r.removeLast().status(), StoreResult::kFault);
    EXPECT_EQ(r.append(nullptr).status(), StoreResult::kFault);
  }
  EXPECT_EQ(std::filesystem::file_size(path_), huge);
}

}  // namespace
}  // namespace kx
