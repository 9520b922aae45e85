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
#include <functional>
#include <optional>
#include <string>
#include <thread>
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

const MemberIdNames kNames = MemberIdNames::from("SYSOP", "GUEST", "AB");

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
  for (std::size_t at = 0; at + kRecordSize <= file.size(); at += kRecordSize) {
    StoredMemberRecord r;
    std::memcpy(r.bytes(), file.data() + at, kRecordSize);
    if (r.scrambled != 0) maskRecord(r);
    numbers.push_back(r.recordNo);
  }
  return numbers;
}

std::vector<std::int32_t> upTo(std::int32_t count) {
  std::vector<std::int32_t> numbers;
  for (std::int32_t n = 0; n < count; ++n) numbers.push_back(n);
  return numbers;
}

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
  ASSERT_TRUE(a.append(r, nullptr).done());
  ASSERT_TRUE(a.read(r, 3, kNoRollover).done());
  EXPECT_EQ(static_cast<std::int32_t>(r.recordNo), 3);
  EXPECT_STREQ(r.idText.chars(), "AB000003");
  EXPECT_STREQ(r.handle.chars(), "member4");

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
  appended.erase(appended.begin(), appended.begin() + 3 * 2048);
  StoredMemberRecord stored;
  std::memcpy(stored.bytes(), appended.data(), kRecordSize);
  EXPECT_EQ(stored.scrambled, 1);

  // Each store's passwords go by its own key word.
  MemberRecord p;
  p.createdTime.setValue(0x2F1A5C3B);
  p.setPassword("secret", a.scrambleKey());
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
  ASSERT_TRUE(store.bind(dir.file("ID.DAT").c_str(), kNames));
  EXPECT_TRUE(store.pathFits());
  EXPECT_TRUE(store.count(&records).done());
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
// failure is a fault, and leaves the file as it was, byte for byte.
struct SweepCase {
  const char* name;
  Bytes before;
  std::function<StoreResult(MemberStore&, MemberRecord&)> op;
  std::int32_t recordsAfter;  // when it went through
};

MemberIdentity identityOf(const Bytes& file, std::int32_t n) {
  StoredMemberRecord r;
  std::memcpy(r.bytes(), file.data() + recordOffset(n), kRecordSize);
  if (r.scrambled != 0) maskRecord(r);
  return MemberIdentity::of(r);
}

TEST(MemberStore, EveryFailedCallOfAnOperationIsAFaultThatChangesNothing) {
  const Bytes four = usualFile(4);
  std::vector<RecordBytes> list;
  for (std::int32_t n = 0; n < 3; ++n) list.push_back(RecordBytes::member(n, "m"));
  list.push_back(RecordBytes::member(3, "", 0));
  const Bytes erasedLast = testing::memberFile(list);
  const MemberIdentity member3 = identityOf(four, 3);
  const MemberIdentity erased3 = identityOf(erasedLast, 3);
  const SweepCase cases[] = {
      {"count", four,
       [](MemberStore& s, MemberRecord&) {
         std::int32_t n = 0;
         return s.count(&n);
       },
       4},
      {"read", four, [](MemberStore& s, MemberRecord& r) { return s.read(r, 2, kRollover); }, 4},
      {"readLast", four,
       [](MemberStore& s, MemberRecord& r) {
         std::int32_t n = 0;
         return s.readLast(r, &n);
       },
       4},
      {"write within the file, committed", four,
       [](MemberStore& s, MemberRecord& r) {
         r.resetAsErased(2);
         return s.write(r, kCommit);
       },
       4},
      {"write within the file, not committed", four,
       [](MemberStore& s, MemberRecord& r) {
         r.resetAsErased(1);
         return s.write(r, kNoCommit);
       },
       4},
      {"write at the end", four,
       [](MemberStore& s, MemberRecord& r) {
         r.resetAsErased(4);
         return s.write(r, kCommit);
       },
       5},
      {"writeIfSame", four,
       [member3](MemberStore& s, MemberRecord& r) {
         r.resetAsErased(3);
         return s.writeIfSame(r, member3, kCommit);
       },
       4},
      {"append", four, [](MemberStore& s, MemberRecord& r) { return s.append(r, nullptr); }, 5},
      {"append into an empty file", Bytes{},
       [](MemberStore& s, MemberRecord& r) { return s.append(r, nullptr); }, 1},
      {"removeLast", erasedLast, [](MemberStore& s, MemberRecord& r) { return s.removeLast(r); },
       3},
      {"removeLastIfSame", erasedLast,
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
      {
        MemberStore store(fake, kBuiltInScrambleKey);
        store.bind(path.c_str(), kNames);
        MemberRecord r;
        fake.failCall = n;
        result = c.op(store, r);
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
    }
    EXPECT_GT(failures, 1) << c.name;
  }
}

// Writers that share a member file: each appends records and rewrites one
// record of its own, over and over. Whatever the order, every record ends
// whole and in its place, none lost and none doubled.
constexpr int kAppends = 40;
constexpr int kRewrites = 60;

// Through `store`, or with null through the record's own operations on the
// default store.
void appendAndRewrite(MemberStore* store, std::int32_t own, const char* handle) {
  MemberRecord r;
  for (int i = 0; i < kRewrites; ++i) {
    r.reset();
    r.recordNo = own;
    r.handle.assign(handle);
    r.scrambled = 1;
    ASSERT_TRUE((store != nullptr ? store->write(r, kNoCommit) : r.write(kNoCommit)).done());
    if (i < kAppends) {
      r.reset();
      r.handle.assign(handle);
      ASSERT_TRUE((store != nullptr ? store->append(r, nullptr) : r.append(nullptr)).done());
    }
  }
}

void expectWholeAndInPlace(const std::string& path, std::int32_t writers) {
  const Bytes after = testing::readFile(path).value();
  ASSERT_EQ(after.size() % kRecordSize, 0u);
  const std::int32_t records = 1 + writers + writers * kAppends;
  EXPECT_EQ(storedNumbers(after), upTo(records));
}

// Record n (1..writers) is writer n's own; record 0 the SYSOP's.
std::string prepareShared(testing::TempDir& dir, std::int32_t writers) {
  const std::string path = dir.file("ID.DAT");
  testing::writeFile(path, usualFile(1 + writers));
  return path;
}

TEST(MemberStore, ThreadsThatShareOneStoreKeepEveryRecordWhole) {
  constexpr std::int32_t kThreads = 4;
  testing::TempDir dir;
  const std::string path = prepareShared(dir, kThreads);
  MemberStore store(platform(), kBuiltInScrambleKey);
  ASSERT_TRUE(store.bind(path.c_str(), kNames));
  std::vector<std::thread> threads;
  for (std::int32_t t = 1; t <= kThreads; ++t) {
    threads.emplace_back([&store, t] { appendAndRewrite(&store, t, "thread"); });
  }
  for (std::thread& t : threads) t.join();
  expectWholeAndInPlace(path, kThreads);
}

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
  ASSERT_TRUE(store.count(&records).done());
  ASSERT_EQ(counter.opens, 1);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Exit status: 0 when the child opened the file once, at its first
    // operation, and worked on it.
    MemberRecord r;
    if (counter.opens != 1) ::_exit(10);
    if (!store.read(r, 2, kNoRollover).done()) ::_exit(11);
    if (counter.opens != 2) ::_exit(12);
    if (!store.read(r, 1, kNoRollover).done()) ::_exit(13);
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
