#include "kx/member/member_store.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "expected_texts.h"
#include "fake_platform.h"
#include "kx/member/member_file.h"
#include "kx/member/scramble.h"
#include "test_support.h"

namespace kx {
namespace {

using testing::Bytes;
using testing::RecordBytes;

// The third name is the prefix of numbered IDs: with "AB", record 3 reads as AB000003, as the
// first test shows.
const MemberIdNames kNames = MemberIdNames::from("SYSOP", "GUEST", "AB");

// Builds records 0 to records - 1 with handles member0, member1 and so on. Record 0 gets level 7
// and the others level 2, so none of them counts as erased (level 0).
Bytes usualFile(std::int32_t records) {
  std::vector<RecordBytes> list;
  for (std::int32_t n = 0; n < records; ++n) {
    list.push_back(RecordBytes::member(n, "member" + std::to_string(n), n == 0 ? 7 : 2));
  }
  return testing::memberFile(list);
}

// The record numbers stored in a file, one per whole record.
std::vector<std::int32_t> storedNumbers(const Bytes& file) {
  std::vector<std::int32_t> numbers;
  // The bound leaves out a partial record at the end; a test that must rule one out checks the
  // file size itself.
  for (std::size_t at = 0; at + kRecordSize <= file.size(); at += kRecordSize) {
    StoredMemberRecord r;
    std::memcpy(r.bytes(), file.data() + at, kRecordSize);
    // The flag is tested on the raw bytes because it is stored in clear. Unmasking a record whose
    // flag is 0 would garble its number.
    if (r.scrambled != 0) maskRecord(r);
    numbers.push_back(r.recordNo);
  }
  return numbers;
}

// What storedNumbers gives for a file whose records all sit in their places: upTo(4) is 0, 1, 2,
// 3.
std::vector<std::int32_t> upTo(std::int32_t count) {
  std::vector<std::int32_t> numbers;
  for (std::int32_t n = 0; n < count; ++n) numbers.push_back(n);
  return numbers;
}

// A member file of `content` in a folder of its own, and a store bound to it.
struct StoreOnFile {
  explicit StoreOnFile(const Bytes& content) : path(dir.file("ID.DAT")) {
    testing::writeFile(path, content);
    EXPECT_TRUE(store.bind(path.c_str(), kNames));
  }
  testing::TempDir dir;
  const std::string path;
  MemberStore store{platform(), kBuiltInScrambleKey};
};

// Starts with 3 and 5 records. Record 4 of the second file is appended to the first as record 3,
// then erased and removed from the second, so both files end with records 0 to 3.
TEST(MemberStore, TwoStoresOnTwoFilesWorkSideBySide) {
  testing::TempDir dir;
  const std::string first = dir.file("ID1.DAT");
  const std::string second = dir.file("ID2.DAT");
  testing::writeFile(first, usualFile(3));
  testing::writeFile(second, usualFile(5));
  MemberStore a(platform(), 0x1111);
  MemberStore b(platform(), 0x2222);
  ASSERT_TRUE(a.bind(first.c_str(), MemberIdNames::from("SYSOP", "GUEST", "AB")));
  ASSERT_TRUE(b.bind(second.c_str(), MemberIdNames::from("ROOT", "VISITOR", "XY")));

  std::int32_t countA = 0;
  std::int32_t countB = 0;
  ASSERT_TRUE(a.count(&countA).done());
  ASSERT_TRUE(b.count(&countB).done());
  EXPECT_EQ(countA, 3);
  EXPECT_EQ(countB, 5);

  // A record read from one store is written into the other, each with its
  // own names and its own key word.
  MemberRecord r;
  ASSERT_TRUE(b.read(r, 4, kNoRollover).done());
  EXPECT_STREQ(r.idText.chars(), "XY000004");
  EXPECT_STREQ(r.handle.chars(), "member4");
  // The buffer still carries number 4 from the other store; append gives it the next number of
  // this file, 3.
  ASSERT_TRUE(a.append(r, nullptr).done());
  ASSERT_TRUE(a.read(r, 3, kNoRollover).done());
  EXPECT_EQ(static_cast<std::int32_t>(r.recordNo), 3);
  EXPECT_STREQ(r.idText.chars(), "AB000003");
  EXPECT_STREQ(r.handle.chars(), "member4");

  // removeLast refuses a last record that is not an erased member's, so record 4 is first
  // overwritten with an erased one.
  r.resetAsErased(4);
  ASSERT_TRUE(b.write(r, kCommit).done());
  ASSERT_TRUE(b.removeLast(r).done());
  std::int32_t last = 0;
  ASSERT_TRUE(b.readLast(r, &last).done());
  EXPECT_EQ(last, 3);
  ASSERT_TRUE(a.readLast(r, &last).done());
  EXPECT_EQ(last, 3);

  EXPECT_EQ(storedNumbers(testing::readFile(first).value()), upTo(4));
  EXPECT_EQ(storedNumbers(testing::readFile(second).value()), upTo(4));
  // Bytes 4..: record 4 of the second file, stored as appended (masked).
  Bytes appended = testing::readFile(first).value();
  // Drops the first three records, 3 * 2048 = 6144 bytes, so that the appended record 3 stands at
  // the front.
  appended.erase(appended.begin(), appended.begin() + 3 * 2048);
  StoredMemberRecord stored;
  std::memcpy(stored.bytes(), appended.data(), kRecordSize);
  EXPECT_EQ(stored.scrambled, 1);

  // Each store's passwords go by its own key word.
  MemberRecord p;
  // The field scramble takes its salt from the low 16 bits of createdTime, here 0x5C3B, so the
  // time is set before the password.
  p.createdTime.setValue(0x2F1A5C3B);
  p.setPassword("secret", a.scrambleKey());
  // checkPassword gives 0 for a match, so the wrong key word must give something else.
  EXPECT_EQ(p.checkPassword("secret", 0x1111), 0);
  EXPECT_NE(p.checkPassword("secret", 0x2222), 0);
}

TEST(MemberStore, AnUnboundStoreHasNoRecordAndABindTooLongFaults) {
  testing::TempDir dir;
  MemberStore store(platform(), kBuiltInScrambleKey);
  MemberRecord r;
  std::int32_t records = -1;
  EXPECT_EQ(store.count(&records).status(), StoreResult::kNotThere);
  EXPECT_EQ(records, 0);
  EXPECT_EQ(store.read(r, 0, kNoRollover).status(), StoreResult::kNotThere);
  const std::string tooLong = dir.file(std::string(300, 'a'));
  EXPECT_FALSE(store.bind(tooLong.c_str(), kNames));
  EXPECT_TRUE(store.bound());
  EXPECT_FALSE(store.pathFits());
  const StoreResult result = store.count(&records);
  EXPECT_EQ(result.status(), StoreResult::kFault);
  EXPECT_EQ(result.error(), ENAMETOOLONG);
  // A path that names no file: a fault that says so, and nothing made,
  // unless the store was bound to make it.
  const std::string path = dir.file("ID.DAT");
  ASSERT_TRUE(store.bind(path.c_str(), kNames));
  EXPECT_TRUE(store.pathFits());
  const StoreResult missing = store.count(&records);
  EXPECT_TRUE(missing.missing());
  EXPECT_EQ(missing.error(), ENOENT);
  r.recordNo = 0;
  EXPECT_TRUE(store.write(r, kCommit).missing());
  EXPECT_TRUE(store.append(r, nullptr).missing());
  EXPECT_FALSE(testing::readFile(path).has_value());
  ASSERT_TRUE(store.bind(path.c_str(), kNames, IfMissing::kCreate));
  EXPECT_TRUE(store.count(&records).done());
  EXPECT_EQ(testing::readFile(path).value().size(), 0u);
}

// Who the member in record `n` of the file is (below).
MemberIdentity identityOf(const Bytes& file, std::int32_t n);

TEST(MemberStore, ARecordNumberBeforeTheFileNamesNoRecordForAnyOperation) {
  testing::TempDir dir;
  const std::string path = dir.file("ID.DAT");
  const Bytes before = usualFile(3);
  testing::writeFile(path, before);
  MemberStore store(platform(), kBuiltInScrambleKey);
  ASSERT_TRUE(store.bind(path.c_str(), kNames));
  const MemberIdentity shown = identityOf(before, 1);
  for (const std::int32_t n : {-1, -2, -2048, INT32_MIN}) {
    SCOPED_TRACE(n);
    MemberRecord r;
    ASSERT_TRUE(store.read(r, 1, kNoRollover).done());
    EXPECT_EQ(store.read(r, n, kNoRollover).status(), StoreResult::kNotThere);
    EXPECT_EQ(static_cast<std::int32_t>(r.recordNo), kNoRecord);  // the buffer holds none
    ASSERT_TRUE(store.read(r, 1, kNoRollover).done());
    r.recordNo = n;
    r.text1.assign("never written");
    EXPECT_EQ(store.write(r, kCommit).status(), StoreResult::kNotThere);
    EXPECT_EQ(store.writeIfSame(r, shown, kCommit).status(), StoreResult::kNotThere);
    EXPECT_EQ(store.writeIfSame(r, shown, kNoCommit).status(), StoreResult::kNotThere);
    EXPECT_EQ(store.removeLastIfSame(r, n, shown).status(), StoreResult::kChanged);
    EXPECT_EQ(testing::readFile(path), before);
  }
}

TEST(MemberStore, ReadLastAlwaysSetsTheNumberAndThePartialBytes) {
  testing::TempDir dir;
  const std::string path = dir.file("ID.DAT");
  Bytes twoAndAHalf = usualFile(2);
  twoAndAHalf.insert(twoAndAHalf.end(), 100, 0x5A);
  const struct {
    const char* what;
    const char* bind;  // null: not bound
    std::optional<Bytes> file;
    StoreResult::Status status;
    std::int32_t n;
    std::int64_t partial;
  } cases[] = {
      {"no store", nullptr, std::nullopt, StoreResult::kNotThere, kNoRecord, 0},
      {"a folder", "", std::nullopt, StoreResult::kFault, kNoRecord, 0},
      {"an empty file", "ID.DAT", Bytes(), StoreResult::kNotThere, kNoRecord, 0},
      {"a partial record alone", "ID.DAT", Bytes(100, 1), StoreResult::kNotThere, kNoRecord, 100},
      {"two records", "ID.DAT", usualFile(2), StoreResult::kDone, 1, 0},
      {"two records and 100 bytes", "ID.DAT", twoAndAHalf, StoreResult::kDone, 1, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemberStore store(platform(), kBuiltInScrambleKey);
    if (c.bind != nullptr) {
      const std::string at = *c.bind == '\0' ? dir.path() : dir.file(c.bind);
      ASSERT_TRUE(store.bind(at.c_str(), kNames));
    }
    if (c.file) testing::writeFile(path, *c.file);
    MemberRecord r;
    std::int32_t n = 77;
    std::int64_t partial = 77;
    EXPECT_EQ(store.readLast(r, &n, &partial).status(), c.status);
    EXPECT_EQ(n, c.n);
    EXPECT_EQ(partial, c.partial);
    n = 77;
    EXPECT_EQ(store.readLast(r, &n).status(), c.status);  // without the partial bytes
    EXPECT_EQ(n, c.n);
  }
}

TEST(MemberStore, AFailedWriteLeavesTheBufferAsItWas) {
  // Plain and masked records, written and written if the same, failing at
  // the write and at the commit: the file and the buffer as they were.
  testing::TempDir dir;
  const std::string path = dir.file("ID.DAT");
  for (const std::uint8_t scrambled : {0, 1}) {
    for (const bool atCommit : {false, true}) {
      for (const bool ifSame : {false, true}) {
        SCOPED_TRACE(std::string(scrambled ? "masked" : "plain") +
                     (atCommit ? ", the commit fails" : ", the write fails") +
                     (ifSame ? ", written if the same" : ""));
        std::vector<RecordBytes> records;
        for (std::int32_t n = 0; n < 3; ++n) {
          records.push_back(RecordBytes::member(n, "member" + std::to_string(n)));
        }
        records[2].scrambled(scrambled);
        if (scrambled) records[2].masked(testing::kRecordMask);
        const Bytes before = testing::memberFile(records);
        testing::writeFile(path, before);
        testing::FakePlatform fake;
        MemberStore store(fake, kBuiltInScrambleKey);
        ASSERT_TRUE(store.bind(path.c_str(), kNames));
        MemberRecord r;
        ASSERT_TRUE(store.read(r, 2, kNoRollover).done());
        ASSERT_EQ(r.scrambled, scrambled);
        r.text1.assign("changed");
        r.setLevel(5);
        const Bytes buffer(r.bytes(), r.bytes() + kRecordSize);
        (atCommit ? fake.failSync : fake.failWrites) = true;
        const StoreResult result =
            ifSame ? store.writeIfSame(r, identityOf(before, 2), kCommit) : store.write(r, kCommit);
        EXPECT_TRUE(result.fault());
        EXPECT_EQ(result.error(), EIO);
        EXPECT_EQ(Bytes(r.bytes(), r.bytes() + kRecordSize), buffer);
        fake.failSync = fake.failWrites = false;
        EXPECT_EQ(testing::readFile(path), before);
      }
    }
  }
}

// Every call of an operation on its file fails in turn, in-process: the
// first, then the second, and so on until the operation goes through. Each
// failure is a fault, and leaves the file as it was, byte for byte, and the
// caller's buffer as it was too (a read, which leaves the empty record, aside).
struct SweepCase {
  const char* name;
  Bytes before;
  std::function<void(MemberRecord&)> prepare;  // the buffer as the caller sets it
  std::function<StoreResult(MemberStore&, MemberRecord&)> op;
  std::int32_t recordsAfter;  // when it went through
  bool keepsBuffer = true;    // a failure leaves the buffer as prepared
};

// The identity a caller would have been shown for record n. The record is unmasked first, as the
// identity is taken from the plain fields. The file must hold record n whole; nothing here checks
// it.
MemberIdentity identityOf(const Bytes& file, std::int32_t n) {
  StoredMemberRecord r;
  std::memcpy(r.bytes(), file.data() + recordOffset(n), kRecordSize);
  if (r.scrambled != 0) maskRecord(r);
  return MemberIdentity::of(r);
}

Bytes bufferOf(const MemberRecord& r) {
  Bytes b(r.bytes(), r.bytes() + kRecordSize);
  const std::string_view id = r.idText.view();
  b.insert(b.end(), id.begin(), id.end());
  return b;
}

TEST(MemberStore, EveryFailedCallOfAnOperationIsAFaultThatChangesNothing) {
  const Bytes four = usualFile(4);
  std::vector<RecordBytes> list;
  for (std::int32_t n = 0; n < 3; ++n) list.push_back(RecordBytes::member(n, "m"));
  list.push_back(RecordBytes::member(3, "", 0));
  const Bytes erasedLast = testing::memberFile(list);
  const MemberIdentity member3 = identityOf(four, 3);
  const MemberIdentity erased3 = identityOf(erasedLast, 3);
  const auto handle = [](MemberRecord& r) { r.handle.assign("the caller's"); };
  const auto erased = [](std::int32_t n) { return [n](MemberRecord& r) { r.resetAsErased(n); }; };
  const auto toLevel5 = [](MemberRecord& r) { return r.setLevel(5); };
  const SweepCase cases[] = {
      {"count", four, handle,
       [](MemberStore& s, MemberRecord&) {
         std::int32_t n = 0;
         return s.count(&n);
       },
       4},
      {"read", four, handle,
       [](MemberStore& s, MemberRecord& r) { return s.read(r, 2, kRollover); }, 4, false},
      {"readLast", four, handle,
       [](MemberStore& s, MemberRecord& r) {
         std::int32_t n = 0;
         return s.readLast(r, &n);
       },
       4, false},
      {"write within the file, committed", four, erased(2),
       [](MemberStore& s, MemberRecord& r) { return s.write(r, kCommit); }, 4},
      {"write within the file, not committed", four, erased(1),
       [](MemberStore& s, MemberRecord& r) { return s.write(r, kNoCommit); }, 4},
      {"write at the end", four, erased(4),
       [](MemberStore& s, MemberRecord& r) { return s.write(r, kCommit); }, 5},
      {"writeIfSame", four, erased(3),
       [member3](MemberStore& s, MemberRecord& r) { return s.writeIfSame(r, member3, kCommit); },
       4},
      {"update of the member shown", four, handle,
       [member3, toLevel5](MemberStore& s, MemberRecord& r) {
         return s.update(r, 3, member3, toLevel5, kCommit);
       },
       4},
      {"update of any member, not committed", four, handle,
       [toLevel5](MemberStore& s, MemberRecord& r) { return s.update(r, 2, toLevel5, kNoCommit); },
       4},
      {"append", four, handle, [](MemberStore& s, MemberRecord& r) { return s.append(r, nullptr); },
       5},
      {"append into an empty file", Bytes{}, handle,
       [](MemberStore& s, MemberRecord& r) { return s.append(r, nullptr); }, 1},
      {"removeLast", erasedLast, handle,
       [](MemberStore& s, MemberRecord& r) { return s.removeLast(r); }, 3},
      {"removeLastIfSame", erasedLast, handle,
       [erased3](MemberStore& s, MemberRecord& r) { return s.removeLastIfSame(r, 3, erased3); }, 3},
  };
  // The records below take no hold on a default store that an earlier test
  // in this process left bound: its calls would be counted among the store's.
  DefaultStore::instance().unbind();
  for (const SweepCase& c : cases) {
    int failures = 0;
    for (int n = 1;; ++n) {
      ASSERT_LE(n, 100) << c.name << ": the sweep does not come to an end";
      testing::TempDir dir;
      const std::string path = dir.file("ID.DAT");
      testing::writeFile(path, c.before);
      testing::FakePlatform fake;
      StoreResult result = StoreResult::kDone;
      Bytes prepared;
      Bytes buffer;
      {
        MemberStore store(fake, kBuiltInScrambleKey);
        ASSERT_TRUE(store.bind(path.c_str(), kNames));
        MemberRecord r;
        c.prepare(r);
        prepared = bufferOf(r);
        fake.failCall = n;
        result = c.op(store, r);
        buffer = bufferOf(r);
      }
      const Bytes after = testing::readFile(path).value();
      if (fake.failed == 0) {
        // Past the last call: the operation went through.
        EXPECT_TRUE(result.done()) << c.name << ": untouched run " << n;
        EXPECT_EQ(storedNumbers(after), upTo(c.recordsAfter)) << c.name;
        break;
      }
      ++failures;
      EXPECT_EQ(result.status(), StoreResult::kFault) << c.name << ", call " << n << " failing";
      EXPECT_EQ(result.error(), EIO) << c.name << ", call " << n << " failing";
      EXPECT_EQ(after, c.before) << c.name << ", call " << n << " failing";
      if (c.keepsBuffer) {
        EXPECT_EQ(buffer, prepared) << c.name << ", call " << n << " failing";
      }
    }
    EXPECT_GT(failures, 1) << c.name;
  }
}

// A result is no number, and each flag is a type of its own: none of these
// would compile, so none of them can read a failure as done or pass one
// flag for the other.
static_assert(!std::is_convertible_v<StoreResult, int>);
static_assert(!std::is_convertible_v<StoreResult, bool>);
static_assert(!std::is_constructible_v<bool, StoreResult>);
static_assert(!std::is_constructible_v<int, StoreResult>);
static_assert(!std::is_convertible_v<Commit, Rollover> && !std::is_convertible_v<Rollover, Commit>);
static_assert(!std::is_convertible_v<int, Commit> && !std::is_convertible_v<int, Rollover>);
using ReadCall = decltype(&MemberStore::read);
using WriteCall = decltype(&MemberStore::write);
static_assert(std::is_invocable_v<ReadCall, MemberStore&, MemberRecord&, std::int32_t, Rollover>);
static_assert(!std::is_invocable_v<ReadCall, MemberStore&, MemberRecord&, std::int32_t, Commit>);
static_assert(!std::is_invocable_v<ReadCall, MemberStore&, MemberRecord&, std::int32_t, int>);
static_assert(std::is_invocable_v<WriteCall, MemberStore&, MemberRecord&, Commit>);
static_assert(!std::is_invocable_v<WriteCall, MemberStore&, MemberRecord&, Rollover>);
static_assert(!std::is_invocable_v<WriteCall, MemberStore&, MemberRecord&, int>);

TEST(MemberStore, TheHostsZeroOrMinusOneIsAskedForByName) {
  EXPECT_EQ(StoreResult(StoreResult::kDone).code(), 0);
  for (StoreResult::Status s :
       {StoreResult::kNotThere, StoreResult::kFault, StoreResult::kBusy, StoreResult::kChanged,
        StoreResult::kNotErased, StoreResult::kReplaced, StoreResult::kSysop,
        StoreResult::kPartialTail, StoreResult::kDeclined}) {
    EXPECT_EQ(StoreResult(s).code(), -1) << s;
    EXPECT_FALSE(StoreResult(s).done()) << s;
  }
}

// After each change that is done, the caller's buffer is the plain record
// as it went into the file, with its number and its ID, so that it can be
// shown and written again as it is.
TEST(MemberStore, AfterAChangeTheBufferIsThePlainRecordWithItsNumberAndId) {
  struct Case {
    const char* name;
    std::function<StoreResult(MemberStore&, MemberRecord&)> op;
    std::int32_t n;  // the record it comes to
    const char* id;
    std::int16_t level;
  };
  const auto prepare = [](MemberRecord& r, std::int32_t n) {
    r.reset();
    r.recordNo = n;
    r.handle.assign("Kept Plain");
    r.setLevel(3);
    r.scrambled = 1;
  };
  const Case cases[] = {
      {"write",
       [&](MemberStore& s, MemberRecord& r) {
         prepare(r, 2);
         return s.write(r, kCommit);
       },
       2, "AB000002", 3},
      {"write at the end",
       [&](MemberStore& s, MemberRecord& r) {
         prepare(r, 4);
         return s.write(r, kNoCommit);
       },
       4, "AB000004", 3},
      {"writeIfSame",
       [&](MemberStore& s, MemberRecord& r) {
         EXPECT_TRUE(s.read(r, 1, kNoRollover).done());
         const MemberIdentity shown = MemberIdentity::of(r);
         r.handle.assign("Kept Plain");
         r.setLevel(3);
         r.scrambled = 1;
         return s.writeIfSame(r, shown, kCommit);
       },
       1, "AB000001", 3},
      {"append",
       [&](MemberStore& s, MemberRecord& r) {
         prepare(r, 99);  // the store gives the number
         return s.append(r, nullptr);
       },
       4, "AB000004", 3},
      {"update",
       [&](MemberStore& s, MemberRecord& r) {
         prepare(r, 99);
         return s.update(
             r, 3,
             [](MemberRecord& m) {
               m.handle.assign("Kept Plain");
               m.scrambled = 1;
               return m.setLevel(3);
             },
             kCommit);
       },
       3, "AB000003", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreOnFile on(usualFile(4));
    MemberRecord r;
    const StoreResult result = c.op(on.store, r);
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.recordNo(), c.n);
    EXPECT_EQ(static_cast<std::int32_t>(r.recordNo), c.n);
    EXPECT_EQ(static_cast<std::int16_t>(r.level), c.level);
    EXPECT_STREQ(r.handle.chars(), "Kept Plain");
    EXPECT_STREQ(r.idText.chars(), c.id);
    // The file holds the same record, stored masked.
    const Bytes file = testing::readFile(on.path).value();
    ASSERT_GE(file.size(), static_cast<std::size_t>(recordOffset(c.n + 1)));
    EXPECT_EQ(file[recordOffset(c.n) + 1078], 1);
    MemberRecord back;
    ASSERT_TRUE(on.store.read(back, c.n, kNoRollover).done());
    EXPECT_EQ(bufferOf(back), bufferOf(r));
    // The same buffer written again is the same record again.
    const Bytes before = testing::readFile(on.path).value();
    ASSERT_TRUE(on.store.write(r, kCommit).done());
    EXPECT_EQ(testing::readFile(on.path).value(), before);
    ASSERT_TRUE(on.store.writeIfSame(r, MemberIdentity::of(r), kCommit).done());
    EXPECT_EQ(testing::readFile(on.path).value(), before);
  }
}

// A level change beside a running host: the record is read, changed and
// written under one lock, so that a counter another program wrote after
// the record was shown is kept, not put back to what was shown.
TEST(MemberStore, AnUpdateKeepsWhatAnotherProgramWroteAfterTheRecordWasShown) {
  StoreOnFile on(usualFile(4));
  MemberStore& changer = on.store;
  MemberStore node(platform(), kBuiltInScrambleKey);
  ASSERT_TRUE(node.bind(on.path.c_str(), kNames));
  MemberRecord shownRecord;
  ASSERT_TRUE(changer.read(shownRecord, 2, kNoRollover).done());
  const MemberIdentity shown = MemberIdentity::of(shownRecord);

  // Meanwhile the node logs the member in: a counter goes up.
  MemberRecord login;
  ASSERT_TRUE(node.read(login, 2, kNoRollover).done());
  login.counters.counter[0] = 41;
  ASSERT_TRUE(node.write(login, kCommit).done());

  MemberRecord r;
  const StoreResult changed = changer.update(
      r, 2, shown, [](MemberRecord& m) { return m.setLevel(5); }, kCommit);
  ASSERT_TRUE(changed.done());
  EXPECT_EQ(changed.recordNo(), 2);
  MemberRecord back;
  ASSERT_TRUE(node.read(back, 2, kNoRollover).done());
  EXPECT_EQ(static_cast<std::int16_t>(back.level), 5);
  EXPECT_EQ(static_cast<std::uint32_t>(back.counters.counter[0]), 41u);
  EXPECT_EQ(bufferOf(back), bufferOf(r));
}

// The record stays locked while the change runs: another program that
// wants to write it waits (here: is busy past its wait).
TEST(MemberStore, TheChangeOfAnUpdateRunsUnderTheRecordsLock) {
  testing::TempDir dir;
  const std::string path = dir.file("ID.DAT");
  testing::writeFile(path, usualFile(4));
  testing::FakePlatform fake;  // waits for locks cost no time
  MemberStore changer(fake, kBuiltInScrambleKey);
  MemberStore other(fake, kBuiltInScrambleKey);
  ASSERT_TRUE(changer.bind(path.c_str(), kNames));
  ASSERT_TRUE(other.bind(path.c_str(), kNames));
  MemberRecord r;
  StoreResult meanwhile = StoreResult::kDone;
  StoreResult neighbour = StoreResult::kFault;
  ASSERT_TRUE(changer
                  .update(
                      r, 2,
                      [&](MemberRecord& m) {
                        MemberRecord mine;
                        mine.recordNo = 2;
                        meanwhile = other.write(mine, kNoCommit);
                        mine.recordNo = 3;
                        neighbour = other.write(mine, kNoCommit);
                        return m.setLevel(6);
                      },
                      kCommit)
                  .done());
  EXPECT_TRUE(meanwhile.busy());
  EXPECT_TRUE(neighbour.done()) << "only the record itself is locked";
  EXPECT_GT(fake.paused, 0);
  MemberRecord back;
  ASSERT_TRUE(other.read(back, 2, kNoRollover).done());
  EXPECT_EQ(static_cast<std::int16_t>(back.level), 6);
}

// What an update refuses: nothing is written, the change is not made, and
// the buffer is as the caller left it.
TEST(MemberStore, AnUpdateThatIsRefusedWritesNothingAndLeavesTheBuffer) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> meanwhile;
    std::int32_t n;
    bool withShown;
    bool changeSays;
    StoreResult::Status expected;
    bool changeCalled;
  };
  const auto nothing = [](const std::string&) {};
  const Case cases[] = {
      {"the record was given to another member",
       [](const std::string& path) {
         Bytes f = testing::readFile(path).value();
         const RecordBytes other = RecordBytes::member(3, "somebody else");
         std::copy(other.bytes.begin(), other.bytes.end(), f.begin() + recordOffset(3));
         testing::writeFile(path, f);
       },
       3, true, true, StoreResult::kChanged, false},
      {"the file was cut before the member shown",
       [](const std::string& path) {
         Bytes f = testing::readFile(path).value();
         f.resize(static_cast<std::size_t>(recordOffset(3)));
         testing::writeFile(path, f);
       },
       3, true, true, StoreResult::kChanged, false},
      {"a record that is not there, none shown", nothing, 7, false, true, StoreResult::kNotThere,
       false},
      {"a negative record number", nothing, -1, false, true, StoreResult::kNotThere, false},
      {"the change declines", nothing, 3, true, false, StoreResult::kDeclined, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoreOnFile on(usualFile(4));
    MemberRecord r;
    ASSERT_TRUE(on.store.read(r, 3, kNoRollover).done());
    const MemberIdentity shown = MemberIdentity::of(r);
    r.handle.assign("the caller's");
    const Bytes buffer = bufferOf(r);
    c.meanwhile(on.path);
    const Bytes before = testing::readFile(on.path).value();
    bool called = false;
    const RecordChange change = [&](MemberRecord& m) {
      called = true;
      m.setLevel(6);
      return c.changeSays;
    };
    const StoreResult result = c.withShown ? on.store.update(r, c.n, shown, change, kCommit)
                                           : on.store.update(r, c.n, change, kCommit);
    EXPECT_EQ(result.status(), c.expected);
    EXPECT_EQ(called, c.changeCalled);
    EXPECT_EQ(testing::readFile(on.path).value(), before);
    EXPECT_EQ(bufferOf(r), buffer);
  }
}

TEST(MemberStore, OneRuleTellsWhatMayBeRemovedFromTheEnd) {
  struct Case {
    const char* what;
    std::int16_t level;
    std::int32_t n;
    std::int64_t partial;
    StoreResult::Status expected;
  };
  const Case cases[] = {
      {"an erased member", 0, 5, 0, StoreResult::kDone},
      {"a member", 2, 5, 0, StoreResult::kNotErased},
      {"the SYSOP, erased", 0, 0, 0, StoreResult::kSysop},
      {"the SYSOP, a member: not erased comes first", 7, 0, 0, StoreResult::kNotErased},
      {"an erased member with bytes after it", 0, 5, 100, StoreResult::kPartialTail},
      {"the SYSOP, erased, with bytes after it", 0, 0, 100, StoreResult::kSysop},
  };
  for (const Case& c : cases) {
    StoredMemberRecord last;
    last.level = c.level;
    const StoreResult r = MemberStore::removableAsLast(last, c.n, c.partial);
    EXPECT_EQ(r.status(), c.expected) << c.what;
    EXPECT_EQ(r.recordNo(), c.n) << c.what;
  }

  // The confirmed removal keeps to it too: record 0 never goes.
  const Bytes sysopErased = testing::memberFile({RecordBytes::member(0, "", 0)});
  StoreOnFile on(sysopErased);
  MemberStore& store = on.store;
  MemberRecord r;
  std::int32_t n = kNoRecord;
  ASSERT_TRUE(store.readLast(r, &n).done());
  EXPECT_EQ(store.removeLastIfSame(r, n, MemberIdentity::of(r)).status(), StoreResult::kSysop);
  EXPECT_EQ(store.removeLast(r).status(), StoreResult::kSysop);
  EXPECT_EQ(testing::readFile(on.path).value(), sysopErased);
}

// Every change asks whether the open file is still the file at the path:
// after a copy was renamed over it (a restore), none goes into the file no
// program reads any more; bound again to its path, the store works on the
// file there now. (Windows lets no program rename over a file the store
// holds open, so the change there goes into the file at the path.)
TEST(MemberStore, EveryChangeGoesOnlyIntoTheFileAtThePathAndABindAgainOpensTheNewOne) {
  std::vector<RecordBytes> list;
  for (std::int32_t n = 0; n < 3; ++n)
    list.push_back(RecordBytes::member(n, "m" + std::to_string(n)));
  list.push_back(RecordBytes::member(3, "", 0));
  const Bytes content = testing::memberFile(list);
  struct Case {
    const char* name;
    std::function<StoreResult(MemberStore&, MemberRecord&)> op;
  };
  const auto toLevel5 = [](MemberRecord& m) { return m.setLevel(5); };
  const Case cases[] = {
      {"write",
       [](MemberStore& s, MemberRecord& r) {
         r.setLevel(4);
         return s.write(r, kNoCommit);
       }},
      {"write at the end",
       [](MemberStore& s, MemberRecord& r) {
         r.recordNo = 4;
         return s.write(r, kNoCommit);
       }},
      {"writeIfSame",
       [](MemberStore& s, MemberRecord& r) {
         r.setLevel(4);
         return s.writeIfSame(r, MemberIdentity::of(r), kCommit);
       }},
      {"update",
       [toLevel5](MemberStore& s, MemberRecord& r) { return s.update(r, 1, toLevel5, kCommit); }},
      {"append", [](MemberStore& s, MemberRecord& r) { return s.append(r, nullptr); }},
      {"removeLast", [](MemberStore& s, MemberRecord& r) { return s.removeLast(r); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreOnFile on(content);
    MemberStore& store = on.store;
    const std::string& path = on.path;
    MemberRecord r;
    ASSERT_TRUE(store.read(r, 1, kNoRollover).done());  // the file is open now
    const std::string copy = on.dir.file("ID.NEW");
    testing::writeFile(copy, content);
    std::error_code error;
    std::filesystem::rename(copy, path, error);
    if (!error) {
      EXPECT_EQ(c.op(store, r).status(), StoreResult::kReplaced);
      EXPECT_EQ(testing::readFile(path).value(), content);
      // Bound again to the same path: the file there now.
      ASSERT_TRUE(store.bind(path.c_str(), kNames));
      ASSERT_TRUE(store.read(r, 1, kNoRollover).done());
    }
    EXPECT_TRUE(c.op(store, r).done());
    EXPECT_NE(testing::readFile(path).value(), content);
  }
}

// Writers that share a member file: each appends records and rewrites one
// record of its own, over and over. Whatever the order, every record ends
// whole and in its place, none lost and none doubled.
constexpr int kAppends = 40;
// Must not be less than kAppends, because the appends happen inside the rewrite loop and the
// expected record count assumes all 40. The last 20 rounds only rewrite.
constexpr int kRewrites = 60;

// Through `store`, or with null through the record's own operations on the
// default store.
void appendAndRewrite(MemberStore* store, std::int32_t own, const char* handle) {
  MemberRecord r;
  for (int i = 0; i < kRewrites; ++i) {
    // The buffer comes back from the previous round's append, so it is cleared and given its own
    // number again.
    r.reset();
    r.recordNo = own;
    r.handle.assign(handle);
    r.scrambled = 1;
    // A failed ASSERT leaves this function alone: the writer stops early while its caller goes on
    // to join or wait for the others.
    ASSERT_TRUE((store != nullptr ? store->write(r, kNoCommit) : r.write(kNoCommit)).done());
    if (i < kAppends) {
      // No record number is set here: append picks it under its lock, which keeps two writers from
      // taking the same one.
      r.reset();
      r.handle.assign(handle);
      ASSERT_TRUE((store != nullptr ? store->append(r, nullptr) : r.append(nullptr)).done());
    }
  }
}

// A torn append breaks the size check; a lost, doubled or misplaced record breaks the number
// check.
void expectWholeAndInPlace(const std::string& path, std::int32_t writers) {
  const Bytes after = testing::readFile(path).value();
  ASSERT_EQ(after.size() % kRecordSize, 0u);
  // The SYSOP, one own record per writer and 40 appends each: 1 + 4 + 160 = 165 for four writers,
  // 83 for two.
  const std::int32_t records = 1 + writers + writers * kAppends;
  EXPECT_EQ(storedNumbers(after), upTo(records));
}

// Record n (1..writers) is writer n's own; record 0 the SYSOP's.
std::string prepareShared(testing::TempDir& dir, std::int32_t writers) {
  const std::string path = dir.file("ID.DAT");
  testing::writeFile(path, usualFile(1 + writers));
  return path;
}

// Here the store's mutex keeps the threads apart; each has a record buffer of its own inside
// appendAndRewrite.
TEST(MemberStore, ThreadsThatShareOneStoreKeepEveryRecordWhole) {
  constexpr std::int32_t kThreads = 4;
  testing::TempDir dir;
  const std::string path = prepareShared(dir, kThreads);
  MemberStore store(platform(), kBuiltInScrambleKey);
  ASSERT_TRUE(store.bind(path.c_str(), kNames));
  std::vector<std::thread> threads;
  for (std::int32_t t = 1; t <= kThreads; ++t) {
    // The number is captured by value because the loop changes t while the threads run; the store
    // is captured by reference and outlives the joins.
    threads.emplace_back([&store, t] { appendAndRewrite(&store, t, "thread"); });
  }
  for (std::thread& t : threads) t.join();
  expectWholeAndInPlace(path, kThreads);
}

// With no mutex in common, the file locks of the separate stores must do the excluding, even
// within one process.
TEST(MemberStore, ThreadsWithStoresOfTheirOwnKeepEveryRecordWhole) {
  constexpr std::int32_t kThreads = 4;
  testing::TempDir dir;
  const std::string path = prepareShared(dir, kThreads);
  std::vector<std::thread> threads;
  for (std::int32_t t = 1; t <= kThreads; ++t) {
    threads.emplace_back([&path, t] {
      MemberStore own(platform(), kBuiltInScrambleKey);
      own.bind(path.c_str(), kNames);
      appendAndRewrite(&own, t, "own store");
    });
  }
  for (std::thread& t : threads) t.join();
  expectWholeAndInPlace(path, kThreads);
}

#ifndef _WIN32
// Counts the files opened through it, and nothing else.
class OpenCounter : public PlatformWrapper {
 public:
  OpenCounter() : PlatformWrapper(nativePlatform()) {}
  std::unique_ptr<File> open(const char* path, FileMode mode) override {
    // Counted before the call is passed on, so a failed open counts too. After a fork, parent and
    // child each have their own copy of the number.
    ++opens;
    return target_.open(path, mode);
  }
  int opens = 0;
};

TEST(MemberStore, TheChildOfAForkOpensTheFileAnewAtItsFirstOperation) {
  testing::TempDir dir;
  const std::string path = dir.file("ID.DAT");
  testing::writeFile(path, usualFile(3));
  OpenCounter counter;
  MemberStore store(counter, kBuiltInScrambleKey);
  ASSERT_TRUE(store.bind(path.c_str(), kNames));
  std::int32_t records = 0;
  // Opens the file before the fork, so that the child inherits an open copy it must replace.
  ASSERT_TRUE(store.count(&records).done());
  ASSERT_EQ(counter.opens, 1);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Exit status: 0 when the child opened the file once, at its first
    // operation, and worked on it.
    MemberRecord r;
    // The child reports through exit codes, one per step, and leaves by _exit so that it neither
    // runs the remaining tests nor cleans up the parent's directory.
    if (counter.opens != 1) ::_exit(10);
    if (!store.read(r, 2, kNoRollover).done()) ::_exit(11);
    if (counter.opens != 2) ::_exit(12);
    if (!store.read(r, 1, kNoRollover).done()) ::_exit(13);
    // The second read must reuse the file the child opened, so the count stays at 2.
    if (counter.opens != 2) ::_exit(14);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The parent goes on with the file it had.
  MemberRecord r;
  ASSERT_TRUE(store.read(r, 2, kNoRollover).done());
  // Still 1: the child's open was counted in the child's memory.
  EXPECT_EQ(counter.opens, 1);
}

// The host's API across a fork: the default store bound and a record held
// before it, then parent and child both write through the library.
TEST(MemberStore, ParentAndChildOfAForkKeepEveryRecordWhole) {
  testing::TempDir dir;
  const std::string path = prepareShared(dir, 2);
  DefaultStore& host = DefaultStore::instance();
  ASSERT_TRUE(host.bind(path.c_str(), kNames));
  {
    MemberRecord held;
    ASSERT_EQ(held.count(), 3);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      appendAndRewrite(nullptr, 2, "child");
      ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    appendAndRewrite(nullptr, 1, "parent");
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  host.unbind();
  expectWholeAndInPlace(path, 2);
}
#endif

}  // namespace
}  // namespace kx
