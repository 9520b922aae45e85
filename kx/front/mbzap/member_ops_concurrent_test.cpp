// The member operations beside the other programs of a running host: a
// record or the file held by another program, and the file changed by one
// while the sysop's question is open. The built program runs for real; the
// test itself is the other program.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "expected_texts.h"
#include "kx/sys/platform.h"
#include "test_support.h"
#ifndef _WIN32
#include "terminal_run.h"
#endif

namespace kx {
namespace {

using testing::Bytes;
using testing::Op;
using testing::RecordBytes;

// Runs the built program on a host's ID.DAT and gets in its way, either by holding a lock or by
// changing the file between the question and the sysop's answer. Each case writes a fresh
// six-record file, runs one erase or one /l, then compares exit status, texts and file bytes. The
// fixture supplies the host and HeldLock plays the other program's lock. Tests that act during the
// question pass a hook to the terminal runner and are left out on Windows. Record n starts at n *
// 2048, so offsets into the file are built from this size.
constexpr std::int64_t kRecord = 2048;

// A host of the SYSOP and members 1..5; with `lastErased`, member 5 is an
// erased member's record (no handle), for /l.
class BesideAHost : public ::testing::Test {
 protected:
  // The index in the vector is also the record number, so the order must stay. The loop ends with
  // member 5, which is why back() is the record to swap for one with level 0, the kind /l agrees
  // to remove.
  static std::vector<RecordBytes> records(bool lastErased = false) {
    std::vector<RecordBytes> all = {RecordBytes::member(0, "SysopHandle", 7)};
    for (std::int32_t n = 1; n <= 5; ++n) {
      all.push_back(RecordBytes::member(n, "MEMBER" + std::to_string(n)));
    }
    if (lastErased) all.back() = RecordBytes::member(5, "", 0);
    return all;
  }
  // A missing ID.DAT reads as empty here. A test that must tell the two apart calls
  // host_.members() itself.
  Bytes members() const { return host_.members().value_or(Bytes{}); }

  testing::Host host_;
};

// Another program's open file of ID.DAT holding a lock.
class HeldLock {
 public:
  HeldLock(const std::string& path, LockKind kind, std::int64_t offset, std::int64_t length)
      : file_(platform().openFile(path.c_str(), FileMode::kUpdate)),
        offset_(offset),
        length_(length) {
    // Stays false both when the file does not open and when the lock is refused, so a test must
    // check taken() before relying on the lock.
    taken_ =
        file_ != nullptr && platform().tryLockFile(file_, kind, offset, length) == LockTry::kTaken;
  }
  ~HeldLock() {
    if (file_ == nullptr) return;
    // Only a lock that was obtained is given back, and that has to happen while the file is still
    // open.
    if (taken_) platform().unlockFile(file_, offset_, length_);
    std::fclose(file_);
  }
  // A copy would unlock and close the same FILE a second time.
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool taken() const { return taken_; }

 private:
  std::FILE* file_;
  std::int64_t offset_;
  std::int64_t length_;
  bool taken_ = false;
};

TEST_F(BesideAHost, ARecordHeldPastTheWaitIsRefusedAndNothingChanges) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool lastErased;
    LockKind kind;
    std::int64_t offset, length;
  };
  // Offsets pick the record: 2 * 2048 = 4096 is the start of AB000002, and 5 * 2048 = 10240 is the
  // start of the last of the six records.
  const Case cases[] = {
      {"the member being written", {"AB000002"}, false, LockKind::kExclusive, 2 * kRecord, kRecord},
      {"the member being read", {"AB000002"}, false, LockKind::kShared, 2 * kRecord, kRecord},
      {"the file's length being changed", {"AB000002"}, false, LockKind::kExclusive, 0, 0},
      {"the last record being read", {"/l"}, true, LockKind::kShared, 5 * kRecord, kRecord},
      {"the last record being written", {"/l"}, true, LockKind::kExclusive, 5 * kRecord, kRecord},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes before = host_.writeMembers(records(c.lastErased));
    // Lives for one pass of the loop: it covers the run and the comparison after it, and is
    // released before the next case rewrites the file.
    const HeldLock held(host_.idDat(), c.kind, c.offset, c.length);
    ASSERT_TRUE(held.taken());
    // The lock outlasts the run, so the wait can only run out; 200 ms keeps that short. The answer
    // is a yes, so an unchanged file comes from the refusal and not from a no.
    const testing::RunResult r = host_.run(c.args, "y\n", {}, {{"KX_LOCK_WAIT_MS", "200"}});
    EXPECT_EQ(r.status, 255);
    if (c.kind == LockKind::kShared) {
      // The record is read beside the other reader and shown; the change waits.
      const std::string id = c.lastErased ? "AB000005" : "AB000002";
      const std::string handle = c.lastErased ? "" : "MEMBER2";
      EXPECT_EQ(r.out,
                testing::banner() +
                    testing::question(c.lastErased ? Op::kRemoveLast : Op::kErase, id, handle));
    } else {
      // An exclusive lock already stops the read, so the run ends before any question.
      EXPECT_EQ(r.out, testing::banner());
    }
    EXPECT_EQ(r.err, testing::inUse() + testing::where(host_.idDat(), "is in use"));
    EXPECT_EQ(members(), before);
  }
}

#ifndef _WIN32
// What another program does while the question is open, and what the sysop's
// yes then comes to.
struct WhileAsked {
  const char* what;
  std::vector<std::string> args;
  bool lastErased;
  std::string question;
  // A plain function pointer, so the lambdas in the tables cannot capture anything and get the
  // path as their argument.
  void (*meanwhile)(const std::string& idDat);
  int status;
  std::string after;  // shown after the question
  // The record erased by the yes; -1: the file stays as `meanwhile` left it.
  std::int32_t erased;
};

// A size above the file's own would pad it with zeros instead of cutting it. The cases keep 4 or 5
// of the 6 records.
Bytes cut(const std::string& path, std::size_t size) {
  Bytes f = testing::readFile(path).value();
  f.resize(size);
  testing::writeFile(path, f);
  return f;
}

// The record lands at the end whatever number it carries, so to stand in for record 5 the file
// must first be cut to 5 records.
void appendRecord(const std::string& path, const RecordBytes& r) {
  Bytes f = testing::readFile(path).value();
  f.insert(f.end(), r.bytes.begin(), r.bytes.end());
  testing::writeFile(path, f);
}

TEST_F(BesideAHost, TheSysopsYesErasesOnlyWhatWasShown) {
  const WhileAsked cases[] = {
      {"the file cut short below the record",
       {"AB000004"},
       false,
       testing::question(Op::kErase, "AB000004", "MEMBER4"),
       [](const std::string& f) { cut(f, 4 * kRecord); },
       255,
       testing::changedMeanwhile("AB000004", "MEMBER4"),
       -1},
      {"the record removed and given to a new member",
       {"AB000005"},
       false,
       testing::question(Op::kErase, "AB000005", "MEMBER5"),
       [](const std::string& f) {
         // Cutting to 10240 bytes and adding one record brings the file back to 12288 bytes, so
         // its size does not give the change away.
         cut(f, 5 * kRecord);
         appendRecord(f, RecordBytes::member(5, "NEWCOMER").stamp(275, 900000000));
       },
       255,
       testing::changedMeanwhile("AB000005", "MEMBER5"),
       -1},
      {"the record given to a new member of the same handle",
       {"AB000005"},
       false,
       testing::question(Op::kErase, "AB000005", "MEMBER5"),
       [](const std::string& f) {
         // Number, handle and file size all match what was shown; the stamp at byte 275 is what
         // tells the two members apart.
         cut(f, 5 * kRecord);
         appendRecord(f, RecordBytes::member(5, "MEMBER5").stamp(275, 900000000));
       },
       255,
       testing::changedMeanwhile("AB000005", "MEMBER5"),
       -1},
      {"the member logged in: its counters and times changed",
       {"AB000003"},
       false,
       testing::question(Op::kErase, "AB000003", "MEMBER3"),
       [](const std::string& f) {
         // A login changes these bytes without making it another member, so the yes still holds.
         // The XOR flips a bit and so changes the byte whatever it held.
         Bytes b = testing::readFile(f).value();
         b[3 * kRecord + 933] = 9;      // a counter
         b[3 * kRecord + 279] ^= 0x40;  // the counters' month
         testing::writeFile(f, b);
       },
       0,
       testing::done(Op::kErase, "AB000003", "MEMBER3"),
       3},
      {"the last record no longer last",
       {"/l"},
       true,
       testing::question(Op::kRemoveLast, "AB000005", ""),
       [](const std::string& f) { appendRecord(f, RecordBytes::member(6, "LATECOMER")); },
       255,
       testing::changedMeanwhile("AB000005", ""),
       -1},
      {"a partial record put behind the last record",
       {"/l"},
       true,
       testing::question(Op::kRemoveLast, "AB000005", ""),
       [](const std::string& f) {
         Bytes b = testing::readFile(f).value();
         // 12288 + 100 bytes is no whole number of records, and a cut at record 5 would take these
         // bytes along.
         b.insert(b.end(), 100, 0x5A);
         testing::writeFile(f, b);
       },
       255,
       testing::changedMeanwhile("AB000005", ""),
       -1},
      {"the last record removed and another erased record put in its place",
       {"/l"},
       true,
       testing::question(Op::kRemoveLast, "AB000005", ""),
       [](const std::string& f) {
         // Old and new record are both erased and without a handle, so the question would read the
         // same for either; the stamp differs.
         cut(f, 5 * kRecord);
         appendRecord(f, RecordBytes::member(5, "", 0).stamp(275, 900000000));
       },
       255,
       testing::changedMeanwhile("AB000005", ""),
       -1},
  };
  for (const WhileAsked& c : cases) {
    SCOPED_TRACE(c.what);
    host_.writeMembers(records(c.lastErased));
    Bytes meanwhile;
    const std::string path = host_.idDat();
    testing::TerminalOptions options;
    options.prompt = c.question;
    options.answer = "y\n";
    options.whileAsked = [&] {
      c.meanwhile(path);
      // Taken after the other program's change, so the comparisons below show whether that change
      // survived the sysop's yes.
      meanwhile = members();
    };
    const testing::TerminalResult r = testing::runOnTerminal(host_.program(), c.args, options);
    ASSERT_TRUE(r.prompted) << r.shown;
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.shown, testing::banner() + c.question + c.after);
    const Bytes after = members();
    if (c.erased >= 0) {
      // The erased member's record, masked, in place of the member's; the rest as it was.
      ASSERT_EQ(after.size(), meanwhile.size());
      const std::size_t at = static_cast<std::size_t>(c.erased) * kRecord;
      // Byte 1078 marks the record as masked and is itself stored plain. The mask covers only
      // bytes 0 to 1023, so the level at 287 and the handle at 4 are unmasked before the check.
      EXPECT_EQ(after[at + 1078], 1);
      EXPECT_EQ(after[at + 287] ^ testing::kRecordMask, 0);
      EXPECT_EQ(after[at + 4] ^ testing::kRecordMask, 0);  // no handle
      // Puts the former record back into a copy of the result, so one comparison covers every byte
      // outside the erased record.
      Bytes rest = after;
      std::copy(meanwhile.begin() + at, meanwhile.begin() + at + kRecord, rest.begin() + at);
      EXPECT_EQ(rest, meanwhile);
    } else {
      EXPECT_EQ(after, meanwhile);  // nothing written; the file is no longer
    }
  }
}

// What an editor, a restore or rsync does: a copy renamed over ID.DAT.
void renameCopyOver(const std::string& idDat) {
  // The copy is made beside the original, so the rename stays within one folder and replaces the
  // path in one step. Its bytes are equal to the old ones, so comparing contents would find no
  // change.
  const std::string copy = idDat + ".new";
  testing::writeFile(copy, testing::readFile(idDat).value());
  std::filesystem::rename(copy, idDat);
}

TEST_F(BesideAHost, TheSysopsYesChangesOnlyTheFileAtThePath) {
  // The change would go into the file that was read, which no program finds
  // any more: nothing is written, and the copy at the path is as it was.
  const struct {
    const char* what;
    std::vector<std::string> args;
    bool lastErased;
    std::string question;
    void (*meanwhile)(const std::string& idDat);
  } cases[] = {
      {"an erase after a copy was renamed over the file",
       {"AB000003"},
       false,
       testing::question(Op::kErase, "AB000003", "MEMBER3"),
       renameCopyOver},
      {"an erase after the file was removed",
       {"AB000003"},
       false,
       testing::question(Op::kErase, "AB000003", "MEMBER3"),
       [](const std::string& f) { std::filesystem::remove(f); }},
      {"a removal after a copy was renamed over the file",
       {"/l"},
       true,
       testing::question(Op::kRemoveLast, "AB000005", ""),
       renameCopyOver},
      {"a removal after the file was removed",
       {"/l"},
       true,
       testing::question(Op::kRemoveLast, "AB000005", ""),
       [](const std::string& f) { std::filesystem::remove(f); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host_.writeMembers(records(c.lastErased));
    const std::string path = host_.idDat();
    // Optional, so that a removed file differs from an empty one: a run that made ID.DAT again
    // would fail the last comparison.
    std::optional<Bytes> meanwhile;
    testing::TerminalOptions options;
    options.prompt = c.question;
    options.answer = "y\n";
    options.whileAsked = [&] {
      c.meanwhile(path);
      meanwhile = host_.members();
    };
    const testing::TerminalResult r = testing::runOnTerminal(host_.program(), c.args, options);
    ASSERT_TRUE(r.prompted) << r.shown;
    EXPECT_EQ(r.status, 255);
    const std::string id = c.lastErased ? "AB000005" : "AB000003";
    // Unlike a record changed in place, a replaced or removed file also gets a line naming the
    // path and the reason.
    EXPECT_EQ(r.shown, testing::banner() + c.question +
                           testing::changedMeanwhile(id, c.lastErased ? "" : "MEMBER3") +
                           testing::where(path, testing::kReplacedReason));
    EXPECT_EQ(host_.members(), meanwhile);
  }
}

TEST_F(BesideAHost, ALockTakenWhileTheQuestionIsOpenHoldsTheChangeOff) {
  const Bytes before = host_.writeMembers(records());
  // Declared outside the hook because the lock is taken inside it and must last until the file has
  // been compared.
  std::unique_ptr<HeldLock> held;
  const std::string path = host_.idDat();
  testing::TerminalOptions options;
  options.env["KX_LOCK_WAIT_MS"] = "200";
  options.prompt = testing::question(Op::kErase, "AB000002", "MEMBER2");
  options.answer = "y\n";
  options.whileAsked = [&] {
    // The try does not wait, so it also shows that the program keeps no conflicting lock on the
    // record while the sysop thinks.
    held = std::make_unique<HeldLock>(path, LockKind::kExclusive, 2 * kRecord, kRecord);
  };
  const testing::TerminalResult r = testing::runOnTerminal(host_.program(), {"AB000002"}, options);
  ASSERT_TRUE(r.prompted);
  ASSERT_TRUE(held && held->taken()) << "no lock is held while the question is open";
  EXPECT_EQ(r.status, 255);
  // The question was shown because the record was read before the lock came; the refusal follows
  // the yes. On the terminal, output and error texts arrive as one.
  EXPECT_EQ(r.shown, testing::banner() + options.prompt + testing::inUse() +
                         testing::where(path, "is in use"));
  EXPECT_EQ(members(), before);
}
#endif

}  // namespace
}  // namespace kx
