// The store's batches: erases and removals made durable by one sync per
// chunk, kept first when asked, undone when the sync fails; and the restore
// of what was kept, only where nothing has happened since.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fake_platform.h"
#include "kx/member/keep_file.h"
#include "kx/member/member_store.h"
#include "kx/member/scramble.h"
#include "kx/sys/platform_fakes.h"
#include "test_support.h"

namespace kx {
namespace {

using testing::Bytes;
using testing::RecordBytes;

// Runs the store's erase, trim and restore batches on real files in a temporary directory and
// compares the bytes left behind. A test builds a file image with hostFile or memberFile, writes
// it out, and takes from an image the identities a batch must find. The fixture's store works
// through Recorder, whose log shows the order of writes, truncates and syncs and which can fail a
// sync or change the file at a chosen moment. What an erase or trim kept is read back by restore,
// newest entry first. The two sweeps at the end use FakePlatform instead, failing one call per
// round until a round has no failure.
const MemberIdNames kNames = MemberIdNames::from("SYSOP", "GUEST", "AB");

// What the files of a batch see, in order ("sync ID.DAT", "write
// purge.keep", ...); and a sync of one file that fails, or a hook run before
// a given event.
class Recorder : public PlatformWrapper {
 public:
  Recorder() : PlatformWrapper(nativePlatform()) {}

  // A failed open is passed on as null, unwrapped. The log name is what follows the last slash of
  // either kind; for a path with none, npos + 1 wraps to 0 and the whole path is the name.
  std::unique_ptr<File> open(const char* path, FileMode mode) override {
    std::unique_ptr<File> file = target_.open(path, mode);
    if (file == nullptr) return nullptr;
    const std::string p(path);
    return std::make_unique<Recorded>(*this, std::move(file), p.substr(p.find_last_of("/\\") + 1));
  }

  std::vector<std::string> events;
  std::string failSyncOf;  // syncs of the file of this name fail (EIO)...
  // The default outlasts a test, so the sync after an undo fails too and the undo stays unsure.
  // Set to 1, the batch's sync fails and the one after the undo works, which gives a plain fault.
  int failSyncs = 1000;    // ... this many of them
  std::function<void(const std::string&)> before;

  // An event that never came yields events.size(), which is greater than any real index. "a before
  // b" therefore also holds when b is missing, so b's presence needs a check of its own.
  std::size_t first(const std::string& event) const {
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (events[i] == event) return i;
    }
    return events.size();
  }
  std::size_t count(const std::string& event) const {
    std::size_t n = 0;
    for (const std::string& e : events) n += e == event ? 1 : 0;
    return n;
  }

 private:
  // The hook runs before the event is logged and before the call reaches the file, so what it
  // changes on disk is there ahead of that write, truncate or sync.
  void note(const std::string& event) {
    if (before) before(event);
    events.push_back(event);
  }

  // Holds its Recorder by reference, so the Recorder must outlive each file opened through it.
  class Recorded final : public FileWrapper {
   public:
    Recorded(Recorder& r, std::unique_ptr<File> f, std::string name)
        : FileWrapper(std::move(f)), r_(r), name_(std::move(name)) {}
    int writeAt(std::int64_t o, const void* b, std::size_t s) override {
      r_.note("write " + name_);
      return target().writeAt(o, b, s);
    }
    int truncate(std::int64_t s) override {
      r_.note("truncate " + name_);
      return target().truncate(s);
    }
    int sync() override {
      r_.note("sync " + name_);
      // The sync is already logged here, so count() includes failed ones. It returns without
      // syncing the real file, and sets errno because the store reads errno straight after a
      // failed sync.
      if (r_.failSyncOf == name_ && r_.failSyncs > 0) {
        --r_.failSyncs;
        errno = EIO;
        return -1;
      }
      return target().sync();
    }

   private:
    Recorder& r_;
    std::string name_;
  };
};

// A host file of `records` members (record 0 the SYSOP), every third stored masked.
Bytes hostFile(std::int32_t records, std::int32_t erasedFrom = -1) {
  std::vector<RecordBytes> list;
  for (std::int32_t n = 0; n < records; ++n) {
    // The test for > 0 makes the default -1 mean that none is erased, and keeps record 0 a level 7
    // member whatever is passed.
    const bool erased = erasedFrom > 0 && n >= erasedFrom;
    RecordBytes r = RecordBytes::member(n, erased ? "" : "member" + std::to_string(n),
                                        n == 0 ? 7 : (erased ? 0 : 2));
    // Each record gets its own value, so that two erased records, both with an empty handle, still
    // differ in their bytes.
    r.stamp(275, 800000000 + n);
    // Records 1, 4, 7 and so on. A batch over neighbouring records thus meets both stored forms,
    // and has to unmask before it compares identities.
    if (n % 3 == 1) r.masked(kRecordMask).scrambled(1);
    list.push_back(r);
  }
  return testing::memberFile(list);
}

// The bytes as stored, mask included, for checks that a record was left or put back byte for byte.
// The image must hold record n whole.
Bytes recordOf(const Bytes& file, std::int32_t n) {
  return Bytes(file.begin() + recordOffset(n), file.begin() + recordOffset(n + 1));
}

// Record n in readable form: unmasked when its scrambled field is set, otherwise as it stands.
StoredMemberRecord plainAt(const Bytes& file, std::int32_t n) {
  StoredMemberRecord r;
  std::memcpy(r.bytes(), file.data() + recordOffset(n), kRecordSize);
  if (r.scrambled != 0) maskRecord(r);
  return r;
}

// What a caller would pass after looking at `file`. Identities come from the unmasked record
// because the store unmasks before comparing. Tests raise a createdTime afterwards to play a
// record that changed hands.
std::vector<BatchMember> membersOf(const Bytes& file, const std::vector<std::int32_t>& numbers) {
  std::vector<BatchMember> members;
  for (std::int32_t n : numbers) {
    BatchMember m;
    m.n = n;
    m.shown = MemberIdentity::of(plainAt(file, n));
    members.push_back(m);
  }
  return members;
}

class StoreBatch : public ::testing::Test {
 protected:
  void SetUp() override { store_.bind(path_.c_str(), kNames); }

  void write(const Bytes& bytes) { testing::writeFile(path_, bytes); }
  Bytes file() const { return testing::readFile(path_).value(); }

  BatchResult erase(std::vector<BatchMember>& members, KeepFile* keep) {
    return store_.eraseAllIfSame(members.data(), members.size(), keep, nullptr);
  }
  BatchResult trim(std::vector<BatchMember>& members, KeepFile* keep) {
    return store_.removeTailIfSame(members.data(), members.size(), keep, nullptr);
  }
  // Opens the keep anew and makes one item per entry. restoreKept fills item i from entry count -
  // 1 - i, so with four entries items[0] is entry 3. An adding KeepFile should be closed before
  // this is called.
  std::vector<KeptRestore> restore(BatchResult* result = nullptr) {
    KeepFile keep(recorder_);
    EXPECT_TRUE(keep.openToRead(keepPath_.c_str()).done());
    std::vector<KeptRestore> items(static_cast<std::size_t>(keep.entries()));
    const BatchResult r = store_.restoreKept(keep, items.data(), items.size(), nullptr);
    if (result != nullptr) *result = r;
    return items;
  }

  // The order of these members matters: the paths are made from dir_, and store_ is built on
  // recorder_. Being destroyed in reverse, the store goes before the recorder it uses.
  testing::TempDir dir_;
  std::string path_ = dir_.file("ID.DAT");
  std::string keepPath_ = dir_.file("purge.keep");
  Recorder recorder_;
  MemberStore store_{recorder_, kBuiltInScrambleKey};
};

TEST_F(StoreBatch, ErasesOnlyTheMembersShownWithOneSyncForAChunk) {
  const Bytes before = hostFile(600);
  write(before);
  std::vector<std::int32_t> numbers;
  for (std::int32_t n = 1; n < 600; n += 2) numbers.push_back(n);  // 300: two chunks
  std::vector<BatchMember> members = membersOf(before, numbers);
  // Index 5 of 1, 3, 5, 7, 9, 11. The file is not touched; the identity shown no longer fits it,
  // which is the same to the store. A mismatch refuses this member alone and the chunk goes on.
  members[5].shown.createdTime += 1;  // record 11 was given to another member meanwhile

  std::vector<std::pair<std::size_t, std::size_t>> told;
  const BatchResult result = store_.eraseAllIfSame(
      members.data(), members.size(), nullptr, [&](std::size_t first, std::size_t count) {
        // Told only once the chunk is on the disk.
        EXPECT_EQ(recorder_.events.back(), "sync ID.DAT");
        told.emplace_back(first, count);
        return true;
      });
  EXPECT_TRUE(result.done());
  EXPECT_EQ(told, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 256}, {256, 44}}));
  EXPECT_EQ(recorder_.count("sync ID.DAT"), 2u);
  const Bytes after = file();
  ASSERT_EQ(after.size(), before.size());
  for (std::int32_t n = 0; n < 600; ++n) {
    const bool listed = n % 2 == 1 && n != 11;
    if (!listed) {
      // Compared as stored, so even a rewrite of an unlisted record with its mask changed would
      // show. Record 11 was listed but refused, and counts as unlisted here.
      EXPECT_EQ(recordOf(after, n), recordOf(before, n)) << n;
      continue;
    }
    const StoredMemberRecord r = plainAt(after, n);
    EXPECT_EQ(r.level, 0) << n;
    EXPECT_EQ(r.recordNo, n) << n;
    EXPECT_EQ(r.handle.view(), "") << n;
  }
  EXPECT_TRUE(members[4].result.done());
  EXPECT_EQ(members[5].result.status(), StoreResult::kChanged);
  EXPECT_TRUE(members[5].tried);
}

TEST_F(StoreBatch, TheKeepIsOnTheDiskBeforeTheMemberFileIsWrittenAndRestoresItByteForByte) {
  const Bytes before = hostFile(40);
  write(before);
  // Record 4 is stored masked and the others plain, so the byte for byte restore covers both
  // forms.
  std::vector<BatchMember> members = membersOf(before, {3, 4, 17, 39});
  {
    KeepFile keep(recorder_);
    ASSERT_TRUE(keep.openToAdd(keepPath_.c_str()).done());
    // Cleared after the keep is open, so that whatever opening it writes or syncs does not enter
    // the counts below.
    recorder_.events.clear();
    EXPECT_TRUE(erase(members, &keep).done());
    EXPECT_EQ(keep.entries(), 4);
  }
  for (const BatchMember& m : members) EXPECT_TRUE(m.result.done()) << m.n;
  const std::size_t kept = recorder_.first("sync purge.keep");
  // Makes sure the keep's sync happened at all, since first() gives events.size() for a missing
  // event.
  ASSERT_LT(kept, recorder_.events.size());
  EXPECT_LT(kept, recorder_.first("write ID.DAT"));
  EXPECT_EQ(recorder_.count("sync purge.keep"), 1u);
  EXPECT_EQ(recorder_.count("sync ID.DAT"), 1u);

  // Each entry: the record as it was stored, and what is in its place now.
  const Bytes erased = file();
  KeepFile keep(recorder_);
  ASSERT_TRUE(keep.openToRead(keepPath_.c_str()).done());
  for (std::int64_t i = 0; i < 4; ++i) {
    KeptEntry e;
    ASSERT_TRUE(keep.read(i, &e).done());
    const std::int32_t n = members[static_cast<std::size_t>(i)].n;
    EXPECT_EQ(e.recordNo(), n);
    EXPECT_EQ(e.change(), KeptChange::kErased);
    EXPECT_EQ(Bytes(e.kept.bytes(), e.kept.bytes() + kRecordSize), recordOf(before, n));
    // The entry's `left` must equal the erased record exactly: a restore writes over a place only
    // while it still holds these bytes.
    EXPECT_EQ(Bytes(e.left.bytes(), e.left.bytes() + kRecordSize), recordOf(erased, n));
  }

  std::vector<KeptRestore> items = restore();
  EXPECT_EQ(file(), before);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].n, 39);  // the newest first
  EXPECT_EQ(items[0].handle.view(), "member39");
  for (const KeptRestore& item : items) EXPECT_EQ(item.outcome, KeptRestore::kRestored) << item.n;
  // Restored twice: nothing changes the second time.
  recorder_.events.clear();
  items = restore();
  EXPECT_EQ(file(), before);
  for (const KeptRestore& item : items) EXPECT_EQ(item.outcome, KeptRestore::kAlreadyBack);
  // Each place already holds the kept bytes, so no item is applied and the batch has nothing to
  // write or to sync.
  EXPECT_EQ(recorder_.count("write ID.DAT"), 0u);
}

TEST_F(StoreBatch, AMemberWhoLoggedInBetweenTheKeepAndTheEraseIsKeptAgainAsHeIsThen) {
  const Bytes before = hostFile(10);
  write(before);
  std::vector<BatchMember> members = membersOf(before, {2, 5});
  // A node writes record 5's counters while the keep is synced (once).
  RecordBytes loggedIn = RecordBytes::member(5, "member5");
  // The value at 275 is the one hostFile gives record 5, while the one at 279 is new. The bytes
  // differ from what was kept, yet the store still finds the same member, which sends the record
  // to another round instead of refusing it.
  loggedIn.stamp(275, 800000005).stamp(279, 900000000);
  KeepFile keep(recorder_);
  ASSERT_TRUE(keep.openToAdd(keepPath_.c_str()).done());
  recorder_.events.clear();
  bool written = false;
  recorder_.before = [&](const std::string& event) {
    // The second round syncs the keep again; the flag stops the hook from writing a second time.
    if (event != "sync purge.keep" || written) return;
    written = true;
    // Opened on the native platform, past the recorder, so this write is not logged and does not
    // call the hook again.
    std::unique_ptr<File> node = nativePlatform().open(path_.c_str(), FileMode::kReadWrite);
    ASSERT_EQ(node->writeAt(recordOffset(5), loggedIn.bytes.data(), kRecordSize), 0);
  };
  EXPECT_TRUE(erase(members, &keep).done());
  // The hook refers to locals of this test and must not run during the restore.
  recorder_.before = nullptr;
  EXPECT_TRUE(members[0].result.done());
  EXPECT_TRUE(members[1].result.done());
  EXPECT_EQ(plainAt(file(), 5).level, 0);
  // Round one keeps records 2 and 5 and erases 2. Record 5 differs from its keep, so round two
  // keeps it alone and then erases it: 2 + 1 entries and two syncs.
  EXPECT_EQ(keep.entries(), 3);  // record 5 twice: as it was, and as it was erased
  EXPECT_EQ(recorder_.count("sync purge.keep"), 2u);
  keep.close();

  // Back as the node left it; the first keep of it finds the member there.
  std::vector<KeptRestore> items = restore();
  Bytes expected = before;
  std::copy(loggedIn.bytes.begin(), loggedIn.bytes.end(), expected.begin() + recordOffset(5));
  EXPECT_EQ(file(), expected);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].n, 5);
  EXPECT_EQ(items[0].outcome, KeptRestore::kRestored);
  EXPECT_EQ(items[1].n, 5);
  // Newest first, the second keep of record 5 is put back. The older one then meets the same
  // member with other bytes and leaves him, so the login counters are not overwritten.
  EXPECT_EQ(items[1].outcome, KeptRestore::kAlreadyBack);
  EXPECT_EQ(items[2].n, 2);
  EXPECT_EQ(items[2].outcome, KeptRestore::kRestored);
}

TEST_F(StoreBatch, AKeepThatFailsChangesNothingAndAFailedSyncUndoesTheChunk) {
  const Bytes before = hostFile(20);
  for (const char* failing : {"purge.keep", "ID.DAT"}) {
    SCOPED_TRACE(failing);
    write(before);
    std::remove(keepPath_.c_str());
    std::vector<BatchMember> members = membersOf(before, {1, 2, 3, 19});
    KeepFile keep(recorder_);
    ASSERT_TRUE(keep.openToAdd(keepPath_.c_str()).done());
    recorder_.failSyncOf = failing;
    // One failure is enough for either file. For the member file the sync after the undo then
    // succeeds, so the members are told kFault and not kNotUndone.
    recorder_.failSyncs = 1;
    const BatchResult result = erase(members, &keep);
    recorder_.failSyncOf.clear();
    EXPECT_FALSE(result.done());
    // The two results exclude each other here: a keep that fails ends the batch before the member
    // file is written, and a member file that fails does so after the keep is done.
    EXPECT_EQ(result.keep.done(), std::string(failing) == "ID.DAT");
    EXPECT_EQ(result.memberFile.done(), std::string(failing) == "purge.keep");
    EXPECT_FALSE(result.undoUnsure);
    EXPECT_EQ(file(), before);
    for (const BatchMember& m : members) {
      if (result.keep.done()) {
        // Undone: each told as failed.
        EXPECT_EQ(m.result.status(), StoreResult::kFault) << m.n;
        EXPECT_EQ(m.result.error(), EIO) << m.n;
      } else {
        // Not kept, so never touched.
        EXPECT_FALSE(m.tried) << m.n;
      }
    }
    if (!result.keep.done()) {
      EXPECT_EQ(result.keep.error(), EIO);
    }
  }
}

TEST_F(StoreBatch, ATrimRemovesTheTailUpToAChangedRecordAndKeepsWhatItTook) {
  // Records 5..11 erased; record 7 meanwhile no longer the erased member shown.
  const Bytes before = hostFile(12, 5);
  write(before);
  std::vector<BatchMember> members = membersOf(before, {5, 6, 7, 8, 9, 10, 11});
  // Index 2 is record 7. The trim walks down from 11, takes 11, 10, 9 and 8, and stops at the
  // first refusal, so 5 and 6 are never tried although they are erased.
  members[2].shown.createdTime += 1;
  KeepFile keep(recorder_);
  ASSERT_TRUE(keep.openToAdd(keepPath_.c_str()).done());
  recorder_.events.clear();
  EXPECT_TRUE(trim(members, &keep).done());
  // The file is cut once, at the start of record 8, and not once per record.
  EXPECT_EQ(file(), Bytes(before.begin(), before.begin() + recordOffset(8)));
  EXPECT_EQ(recorder_.count("truncate ID.DAT"), 1u);
  EXPECT_EQ(recorder_.count("sync ID.DAT"), 1u);
  EXPECT_LT(recorder_.first("sync purge.keep"), recorder_.first("truncate ID.DAT"));
  for (std::size_t i = 3; i < 7; ++i) EXPECT_TRUE(members[i].result.done()) << i;
  EXPECT_EQ(members[2].result.status(), StoreResult::kChanged);
  EXPECT_FALSE(members[1].tried);
  EXPECT_EQ(keep.entries(), 4);
  keep.close();

  std::vector<KeptRestore> items = restore();
  EXPECT_EQ(file(), before);
  ASSERT_EQ(items.size(), 4u);
  // The trim keeps 11, 10, 9, 8 in that order, so newest first gives 8, 9, 10, 11. A removed
  // record goes back only at the end of the file, so another order would find no place for it.
  EXPECT_EQ(items[0].n, 8);  // appended back from the lowest
  for (const KeptRestore& item : items) {
    EXPECT_EQ(item.change, KeptChange::kRemoved);
    EXPECT_EQ(item.outcome, KeptRestore::kRestored) << item.n;
  }
}

TEST_F(StoreBatch, ATrimTakesNeitherRecordZeroNorAPartialTail) {
  struct Case {
    const char* name;
    Bytes before;
    std::vector<std::int32_t> listed;
    StoreResult::Status last;  // what the last listed came to
    std::size_t recordsAfter;
  };
  Bytes partial = hostFile(6, 3);
  const Bytes allErased =
      testing::memberFile({RecordBytes::member(0, "", 0), RecordBytes::member(1, "", 0),
                           RecordBytes::member(2, "", 0)});
  // Bytes after the last whole record. They are less than a record, so the file still counts six
  // and record 5 passes as the last; the rule for the last record then refuses it.
  partial.resize(partial.size() + 100, 7);
  const Case cases[] = {
      {"record 0 erased", allErased, {0, 1, 2}, StoreResult::kDone, 1},
      {"a partial tail", partial, {3, 4, 5}, StoreResult::kPartialTail, 6},
  };
  for (const Case& c : cases) {
    write(c.before);
    std::vector<BatchMember> members = membersOf(c.before, c.listed);
    trim(members, nullptr);
    EXPECT_EQ(members.back().result.status(), c.last) << c.name;
    // The division drops the partial tail, so this counts whole records.
    EXPECT_EQ(file().size() / kRecordSize, c.recordsAfter) << c.name;
    if (c.listed[0] == 0) {
      // Record 0 is left out of the chunks and refused at the end, after 1 and 2 are gone.
      EXPECT_EQ(members[0].result.status(), StoreResult::kSysop) << c.name;
    }
  }
}

TEST_F(StoreBatch, ATrimWithAFailedSyncPutsEveryRecordBack) {
  const Bytes before = hostFile(300, 20);
  write(before);
  std::vector<std::int32_t> numbers;
  for (std::int32_t n = 20; n < 300; ++n) numbers.push_back(n);
  std::vector<BatchMember> members = membersOf(before, numbers);
  // failSyncs keeps its default, so both the sync after the cut and the one after the put-back
  // fail.
  recorder_.failSyncOf = "ID.DAT";
  const BatchResult result = trim(members, nullptr);
  // The batch's result holds the first fault itself, while the members of the chunk are told
  // kNotUndone.
  EXPECT_EQ(result.memberFile.status(), StoreResult::kFault);
  EXPECT_EQ(file().size(), before.size());
  // Put back, but the sync that would make sure of it failed too.
  EXPECT_TRUE(result.undoUnsure);
  EXPECT_EQ(file(), before);
  // The last chunk (256 from the end) failed, not known to be undone on the
  // disk; the records before it were never reached.
  EXPECT_EQ(members.back().result.status(), StoreResult::kNotUndone);
  // The 280 members make chunks of 256 and 24, taken from the end: records 44 to 299 first. Record
  // 20 is in the second chunk, which the failure keeps from starting.
  EXPECT_FALSE(members[0].tried);
}

TEST_F(StoreBatch, ARestoreNeverOverwritesANewcomerNorAppendsBehindANewSignUp) {
  const Bytes before = hostFile(10, 8);  // 8 and 9 erased at the end
  write(before);
  {
    KeepFile keep(recorder_);
    ASSERT_TRUE(keep.openToAdd(keepPath_.c_str()).done());
    std::vector<BatchMember> erased = membersOf(before, {2, 3});
    ASSERT_TRUE(erase(erased, &keep).done());
    std::vector<BatchMember> tail = membersOf(before, {8, 9});
    ASSERT_TRUE(trim(tail, &keep).done());
  }
  // Meanwhile a newcomer took place 3 and another signed up at the end.
  Bytes now = file();
  const RecordBytes newcomer = RecordBytes::member(3, "newcomer");
  std::copy(newcomer.bytes.begin(), newcomer.bytes.end(), now.begin() + recordOffset(3));
  const RecordBytes signUp = RecordBytes::member(8, "signup");
  // The sign-up becomes record 8, so the file now ends just where record 9 would be appended.
  now.insert(now.end(), signUp.bytes.begin(), signUp.bytes.end());
  write(now);

  BatchResult result;
  std::vector<KeptRestore> items = restore(&result);
  // A place taken or an end moved is an answer for one item, not a fault of the batch, and the
  // items after it are still tried.
  EXPECT_TRUE(result.done());
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].n, 8);
  EXPECT_EQ(items[0].outcome, KeptRestore::kEndMoved);
  // Record 9 fits by size alone, as the file ends at its offset. It is refused because record 8
  // before it is the sign-up and not the erased member the removal left there.
  EXPECT_EQ(items[1].outcome, KeptRestore::kEndMoved);
  EXPECT_EQ(items[2].n, 3);
  EXPECT_EQ(items[2].outcome, KeptRestore::kPlaceTaken);
  EXPECT_EQ(items[3].n, 2);
  EXPECT_EQ(items[3].outcome, KeptRestore::kRestored);
  Bytes expected = now;
  std::copy(before.begin() + recordOffset(2), before.begin() + recordOffset(3),
            expected.begin() + recordOffset(2));
  EXPECT_EQ(file(), expected);
}

TEST_F(StoreBatch, AnEraseAndATrimOfItAreRestoredInTheReverseOrder) {
  const Bytes before = hostFile(12);
  write(before);
  {
    KeepFile keep(recorder_);
    ASSERT_TRUE(keep.openToAdd(keepPath_.c_str()).done());
    std::vector<BatchMember> erased = membersOf(before, {10, 11});
    ASSERT_TRUE(erase(erased, &keep).done());
    const Bytes now = file();
    // Taken from the file after the erase: a trim wants the identity of the erased record, and the
    // members of `before` would be refused as changed.
    std::vector<BatchMember> tail = membersOf(now, {10, 11});
    ASSERT_TRUE(trim(tail, &keep).done());
  }
  ASSERT_EQ(file().size(), static_cast<std::size_t>(recordOffset(10)));
  recorder_.events.clear();
  restore();
  // The keep holds erased 10, erased 11, removed 11, removed 10. Read backwards, the two erased
  // records are appended first, and these are then the `left` bytes that the older entries need in
  // order to put the members back.
  EXPECT_EQ(file(), before);
  EXPECT_EQ(recorder_.count("sync ID.DAT"), 1u);
}

TEST_F(StoreBatch, ARestoreWhoseSyncFailsIsUndoneAndADamagedEntryIsLeft) {
  const Bytes before = hostFile(10, 9);
  write(before);
  {
    KeepFile keep(recorder_);
    ASSERT_TRUE(keep.openToAdd(keepPath_.c_str()).done());
    std::vector<BatchMember> erased = membersOf(before, {1, 4, 6});
    ASSERT_TRUE(erase(erased, &keep).done());
    std::vector<BatchMember> tail = membersOf(before, {9});
    ASSERT_TRUE(trim(tail, &keep).done());
  }
  const Bytes purged = file();
  recorder_.failSyncOf = "ID.DAT";
  recorder_.failSyncs = 1;
  BatchResult result;
  std::vector<KeptRestore> items = restore(&result);
  recorder_.failSyncOf.clear();
  EXPECT_EQ(result.memberFile.status(), StoreResult::kFault);
  EXPECT_FALSE(result.undoUnsure);
  // The undo cuts record 9 off again and writes the erased bytes back over 6, 4 and 1, and the
  // second sync works.
  EXPECT_EQ(file(), purged);
  for (const KeptRestore& item : items) EXPECT_EQ(item.outcome, KeptRestore::kFailed) << item.n;

  // One entry damaged on the disk (a byte of its kept record): left, and told.
  Bytes keepBytes = testing::readFile(keepPath_).value();
  keepBytes[static_cast<std::size_t>(keptEntryOffset(1)) + 2048 + 10] ^= 1;
  testing::writeFile(keepPath_, keepBytes);
  items = restore(&result);
  EXPECT_TRUE(result.done());
  // Item 2 of four is entry 4 - 1 - 2 = 1. A damaged entry is passed over and does not stop the
  // items around it.
  EXPECT_EQ(items[2].outcome, KeptRestore::kDamaged);  // entry 1, record 4
  Bytes expected = before;
  std::copy(purged.begin() + recordOffset(4), purged.begin() + recordOffset(5),
            expected.begin() + recordOffset(4));
  EXPECT_EQ(file(), expected);
}

// Every call of a batch fails in turn (the keep's too): whatever fails,
// each member's record is erased when it is told done and as it was when
// not, and no other record changes.
// A write cut short whose put-back fails too leaves the record changed: it
// is told as not undone, never as a failure that changed nothing.
TEST_F(StoreBatch, AnEraseCutShortThatCannotBePutBackIsToldAsNotUndone) {
  const Bytes before = hostFile(8);
  bool cut = false;
  // Each round starts from a fresh file and a fresh fake, and fails the call with the next number.
  // The sweep ends at the first number that the batch does not reach.
  for (int call = 1;; ++call) {
    ASSERT_LE(call, 100) << "the sweep does not come to an end";
    write(before);
    testing::FakePlatform fake;
    std::vector<BatchMember> members = membersOf(before, {3});
    {
      MemberStore store(fake, kBuiltInScrambleKey);
      store.bind(path_.c_str(), kNames);
      fake.failCall = call;    // this call fails, a write half written...
      fake.failWrites = true;  // ... and every other write fails, writing nothing
      store.eraseAllIfSame(members.data(), members.size(), nullptr, nullptr);
    }
    if (fake.failed == 0) break;
    const StoreResult& r = members[0].result;
    ASSERT_FALSE(r.done()) << "call " << call;
    if (recordOf(file(), 3) != recordOf(before, 3)) {
      cut = true;
      EXPECT_EQ(r.status(), StoreResult::kNotUndone) << "call " << call;
      EXPECT_EQ(r.error(), EIO) << "call " << call;
    } else {
      // Unchanged: a fault, or not undone where the look that makes sure of
      // it failed itself.
      EXPECT_TRUE(r.fault() || r.notUndone()) << "call " << call << ": " << r.status();
    }
  }
  // Without this the sweep could pass without once meeting the half-written record it is about.
  EXPECT_TRUE(cut) << "no write was cut short";
}

TEST_F(StoreBatch, EveryFailedCallLeavesEachRecordAsItIsTold) {
  const Bytes before = hostFile(8);
  const std::vector<std::int32_t> numbers = {2, 3, 5};
  int failures = 0;
  for (int call = 1;; ++call) {
    ASSERT_LE(call, 200) << "the sweep does not come to an end";
    write(before);
    std::remove(keepPath_.c_str());
    testing::FakePlatform fake;
    std::vector<BatchMember> members = membersOf(before, numbers);
    std::int64_t keptEntries = 0;
    {
      MemberStore store(fake, kBuiltInScrambleKey);
      store.bind(path_.c_str(), kNames);
      KeepFile keep(fake);
      fake.failCall = call;
      if (keep.openToAdd(keepPath_.c_str()).done()) {
        store.eraseAllIfSame(members.data(), members.size(), &keep, nullptr);
        keptEntries = keep.entries();
      } else {
        // The batch did not run. Marking the members failed makes the check below want their
        // records unchanged.
        for (BatchMember& m : members) m.result = StoreResult::kFault;
      }
    }
    const Bytes after = file();
    bool allDone = true;
    for (const BatchMember& m : members) {
      if (m.result.done()) {
        EXPECT_EQ(plainAt(after, m.n).level, 0) << "call " << call << ", record " << m.n;
      } else {
        allDone = false;
        EXPECT_EQ(recordOf(after, m.n), recordOf(before, m.n)) << "call " << call << ", " << m.n;
      }
    }
    for (std::int32_t n : {0, 1, 4, 6, 7}) EXPECT_EQ(recordOf(after, n), recordOf(before, n));
    // The round with no failure must erase all three and keep three entries, so the sweep cannot
    // pass with a batch that does nothing.
    if (fake.failed == 0) {
      EXPECT_TRUE(allDone);
      EXPECT_EQ(keptEntries, 3);
      break;
    }
    ++failures;
  }
  EXPECT_GT(failures, 10);
}

}  // namespace
}  // namespace kx
