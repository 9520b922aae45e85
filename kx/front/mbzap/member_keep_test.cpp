// An erase that can be taken back: mbzap ID, /l, --from and --trim with
// --keep FILE, and mbzap --restore FILE. The built programs run for real on
// temporary host folders whose KX.BIN and ID.DAT the tests write byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "expected_texts.h"
#include "test_support.h"

namespace kx {
namespace {

using testing::banner;
using testing::Bytes;
using testing::Op;
using testing::RecordBytes;
using testing::RunOptions;
using testing::RunResult;
using testing::sjis;

// The tests here share one eight-record ID.DAT, which SetUp writes afresh and whose bytes it holds
// in before_. The usual path is an erase or a trim with --keep, then --restore from the same file,
// then a comparison of the whole file with before_, so a restore has to return the stored bytes
// and not only what a user sees. The text helpers build expected output in Shift-JIS, and a change
// of wording in the program has to be followed here.
constexpr std::size_t kRecord = 2048;

// There is no bounds check: the file must hold at least n + 1 records. For n = 2 the copy covers
// bytes 4096 to 6143.
Bytes recordAt(const Bytes& file, std::size_t n) {
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(n * kRecord),
               file.begin() + static_cast<std::ptrdiff_t>((n + 1) * kRecord));
}

// The size test comes first, so a file that ends before record n gives false instead of a read
// past its end. XOR with the mask gives 0 only where the stored byte equals the mask. For n = 5
// the record starts at 10240 and the bytes looked at are 11318, 10527 and 10244.
bool erasedAt(const Bytes& file, std::size_t n) {
  const std::size_t at = n * kRecord;
  return file.size() >= at + kRecord && file[at + 1078] == 1 &&
         (file[at + 287] ^ testing::kRecordMask) == 0 && (file[at + 4] ^ testing::kRecordMask) == 0;
}

// What a restore tells, as the test writes it.
std::string restored(const std::string& id, const std::string& handle) {
  // Only the literal is converted, so a Japanese handle must come through sjis already. An empty
  // handle leaves two spaces in a row: the one added after the ID and the one that begins the
  // literal.
  return id + " " + handle + sjis(" のＩＤデータを元に戻しました\n");
}
// Such an entry counts as left, not refused, so it keeps the exit status at 0.
std::string alreadyBack(const std::string& id, const std::string& handle) {
  return id + " " + handle + sjis(" のＩＤデータはすでに戻っています\n");
}
// Goes to standard error and counts as refused, which turns the exit status into 255 even when
// other entries were put back.
std::string placeTaken(const std::string& id, const std::string& handle) {
  return id + " " + handle + sjis(" の場所には別のデータがあるため戻せません\n");
}
std::string endMoved(const std::string& id, const std::string& handle) {
  return id + " " + handle + sjis(" は ID.DAT の末尾が変わったため戻せません\n");
}
std::string restoreCount(long done, long left, long refused) {
  return sjis("復元 " + std::to_string(done) + " 件、そのまま " + std::to_string(left) +
              " 件、拒否 " + std::to_string(refused) + " 件\n");
}
// The prompt ends without a line break and the answer is not echoed into the captured output, so
// the next expected text follows it directly.
std::string restoreQuestion(int count) {
  return sjis("以上 " + std::to_string(count) + " 件のＩＤデータを元に戻していいですか (y/[n])>");
}
// Both refusals are followed by a second line with the path and the reason, which the tests add
// with testing::where.
const std::string kCannotWriteKeep = sjis("保存ファイルに書き込めません\n");
const std::string kCannotReadKeep = sjis("保存ファイルを読めません\n");

// The SYSOP, members 1..5 (3 stored masked), and 6 and 7 erased at the end.
class Keep : public ::testing::Test {
 protected:
  void SetUp() override { before_ = host_.writeMembers(members()); }

  // The position in the list is the record number. Records 6 and 7 form the erased run that --trim
  // can take; record 5 stops it, which leaves 6 * 2048 = 12288 bytes.
  static std::vector<RecordBytes> members() {
    std::vector<RecordBytes> list = {
        RecordBytes::member(0, "Sysop", 7),
        RecordBytes::member(1, sjis("やまだ"), 1),
        RecordBytes::member(2, sjis("すずき"), 1),
        RecordBytes::member(3, "KATO", 2),
        RecordBytes::member(4, sjis("ソフト"), 1),
        RecordBytes::member(5, sjis("ＡＢＣ"), 3),
        RecordBytes::member(6, "", 0),
        RecordBytes::member(7, "", 0),
    };
    // One record in the other stored form shows that a restore returns the bytes as they were
    // stored, while the listing must still read the handle as KATO.
    list[3].masked(testing::kRecordMask).scrambled(1);
    for (std::size_t n = 0; n < list.size(); ++n) {
      // Each record gets its own value, 803608867 for record 0 up to 803608874 for record 7, so a
      // record put back in the wrong place fails the byte comparison.
      list[n].stamp(275, 803608867 + static_cast<std::int32_t>(n));
    }
    return list;
  }

  // Without a readable ID.DAT this is empty, so a comparison with before_ fails as a plain test
  // failure.
  Bytes memberBytes() const { return host_.members().value_or(Bytes{}); }

  RunResult run(const std::vector<std::string>& args, std::optional<std::string> input = {}) const {
    RunOptions options;
    options.input = std::move(input);
    // A fixed zone, nine hours ahead of UTC, keeps the runs independent of the time zone of the
    // machine.
    options.env.emplace("TZ", "JST-9");
    return host_.run(args, options);
  }

  std::string writeList(const std::string& bytes) const {
    const std::string path = host_.file("list.txt");
    testing::writeFile(path, bytes);
    return path;
  }

  testing::Host host_{{.lister = true}};
  Bytes before_;
  // This initializer calls host_, and members are initialized in the order of declaration, so
  // host_ must stay declared above it.
  std::string keep_ = host_.file("purge.keep");
};

TEST_F(Keep, FromWithKeepThenRestoreGivesIdDatBackByteForByte) {
  const RunResult erased =
      run({"--from", writeList("AB000001\nAB000003\nAB000004\n"), "--yes", "--keep", keep_});
  // The rest of the test needs the purge and its keep file, so a failure here ends the test at
  // once.
  ASSERT_EQ(erased.status, 0) << erased.err;
  EXPECT_EQ(erased.err, "");
  const Bytes purged = memberBytes();
  for (std::size_t n : {1, 3, 4}) EXPECT_TRUE(erasedAt(purged, n)) << n;
#ifndef _WIN32
  namespace fs = std::filesystem;
  // It holds the members' scrambled passwords: the owner's alone.
  EXPECT_EQ(fs::status(keep_).permissions(), fs::perms::owner_read | fs::perms::owner_write);
#endif

  // Listed newest first, asked once, put back.
  const RunResult r = run({"--restore", keep_}, "y\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The erase kept 1, 3 and 4 in the list's order; the restore reads the entries from the last to
  // the first, hence 4, 3, 1 in both the listing and the results.
  EXPECT_EQ(r.out, banner() + "AB000004 " + sjis("ソフト") + "\nAB000003 KATO\nAB000001 " +
                       sjis("やまだ") + "\n" + restoreQuestion(3) +
                       restored("AB000004", sjis("ソフト")) + restored("AB000003", "KATO") +
                       restored("AB000001", sjis("やまだ")) + restoreCount(3, 0, 0));
  EXPECT_EQ(memberBytes(), before_);

  // Twice: nothing changes the second time, and that is no fault.
  const RunResult again = run({"--restore", keep_, "--yes"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, banner() + alreadyBack("AB000004", sjis("ソフト")) +
                           alreadyBack("AB000003", "KATO") +
                           alreadyBack("AB000001", sjis("やまだ")) + restoreCount(0, 3, 0));
  EXPECT_EQ(memberBytes(), before_);

  // mblist lists what the keep file holds, under the records' numbers.
  const RunResult listed = host_.list({"--keep", keep_, "--csv"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  // The leading line break ties the match to the start of a row, so the 4 is the first field and
  // not the tail of another number.
  EXPECT_NE(listed.out.find("\r\n4,AB000004,1,0,"), std::string::npos) << listed.out;
}

TEST_F(Keep, ANoToTheRestoreChangesNothing) {
  ASSERT_EQ(run({"--from", writeList("AB000002\n"), "--yes", "--keep", keep_}).status, 0);
  const Bytes purged = memberBytes();
  // Only the first character of the answer counts, and a bare line break is a no. The second pass
  // also needs the keep file to have survived the first no.
  for (const char* answer : {"n\n", "\n"}) {
    const RunResult r = run({"--restore", keep_}, answer);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner() + "AB000002 " + sjis("すずき") + "\n" + restoreQuestion(1) +
                         testing::cancelled());
    EXPECT_EQ(memberBytes(), purged);
  }
}

TEST_F(Keep, ANewcomerInAnErasedPlaceIsNeverOverwrittenAndIsTold) {
  ASSERT_EQ(run({"--from", writeList("AB000001\nAB000002\n"), "--yes", "--keep", keep_}).status, 0);
  // Another program gave place 2 to a newcomer meanwhile.
  Bytes now = memberBytes();
  const RecordBytes newcomer = RecordBytes::member(2, "newcomer", 1);
  // Overwrites bytes 4096 to 6143 between the erase and the restore, so place 2 no longer holds
  // what the erase left.
  std::copy(newcomer.bytes.begin(), newcomer.bytes.end(), now.begin() + 2 * kRecord);
  host_.writeMemberBytes(now);

  const RunResult r = run({"--restore", keep_, "--yes"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, placeTaken("AB000002", sjis("すずき")));
  // Entry 2 is newer and is refused first; the restore still goes on to record 1, and that one
  // refusal alone makes the status 255.
  EXPECT_EQ(r.out, banner() + restored("AB000001", sjis("やまだ")) + restoreCount(1, 0, 1));
  const Bytes after = memberBytes();
  EXPECT_EQ(recordAt(after, 2), newcomer.bytes);
  EXPECT_EQ(recordAt(after, 1), recordAt(before_, 1));
}

TEST_F(Keep, TrimWithKeepThenRestoreAppendsTheRecordsBack) {
  const RunResult trimmed = run({"--trim", "--yes", "--keep", keep_});
  ASSERT_EQ(trimmed.status, 0) << trimmed.err;
  EXPECT_EQ(memberBytes().size(), 6 * kRecord);
  // Record 6 has to go back before 7: it fits where the file ends after six records, and only then
  // does the file end where 7 belongs.
  const RunResult r = run({"--restore", keep_, "--yes"});
  EXPECT_EQ(r.status, 0) << r.err;
  // From the lowest on, each appended where the trim left the end.
  EXPECT_EQ(r.out,
            banner() + restored("AB000006", "") + restored("AB000007", "") + restoreCount(2, 0, 0));
  EXPECT_EQ(memberBytes(), before_);

  // Not behind a member who signed up after the trim.
  ASSERT_EQ(run({"--trim", "--yes", "--keep", keep_}).status, 0);
  Bytes now = memberBytes();
  const RecordBytes signUp = RecordBytes::member(6, "signup", 1);
  // The newcomer becomes record 6, so the file is seven records long, just where record 7 would
  // go. Both entries must be refused all the same, since the end is no longer the one the trim
  // left.
  now.insert(now.end(), signUp.bytes.begin(), signUp.bytes.end());
  host_.writeMemberBytes(now);
  const RunResult behind = run({"--restore", keep_, "--yes"});
  EXPECT_EQ(behind.status, 255);
  EXPECT_EQ(memberBytes(), now);
  // The keep file still holds the entries of the first trim beside those of the second, so the
  // lines are searched for and standard error is not compared whole.
  EXPECT_NE(behind.err.find(endMoved("AB000006", "")), std::string::npos) << behind.err;
  EXPECT_NE(behind.err.find(endMoved("AB000007", "")), std::string::npos) << behind.err;
}

TEST_F(Keep, ASingleEraseAndALastRemovalWithKeep) {
  const RunResult erased = run({"AB000005", "--keep", keep_}, "y\n");
  EXPECT_EQ(erased.status, 0) << erased.err;
  EXPECT_EQ(erased.out, banner() + testing::question(Op::kErase, "AB000005", sjis("ＡＢＣ")) +
                            testing::done(Op::kErase, "AB000005", sjis("ＡＢＣ")));
  EXPECT_TRUE(erasedAt(memberBytes(), 5));
  const RunResult removed = run({"/l", "--keep", keep_}, "y\n");
  EXPECT_EQ(removed.status, 0) << removed.err;
  // /l takes a single record, so 7 is gone and the erased record 6 stays: 7 * 2048 = 14336 bytes.
  EXPECT_EQ(memberBytes().size(), 7 * kRecord);
  // Both in the one keep file, taken back in the reverse order.
  const RunResult r = run({"--restore", keep_, "--yes"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, banner() + restored("AB000007", "") + restored("AB000005", sjis("ＡＢＣ")) +
                       restoreCount(2, 0, 0));
  EXPECT_EQ(memberBytes(), before_);
}

TEST_F(Keep, AKeepThatCannotBeMadeChangesNothing) {
  const std::string missing = host_.file("none/purge.keep");
  const std::string list = writeList("AB000001\n");
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    std::string keep;
    std::string reason;
  } cases[] = {
      {"--from into a folder that is not there",
       {"--from", list, "--yes"},
       "",
       missing,
       "No such file or directory"},
      {"mbzap ID with ID.DAT as the keep",
       {"AB000001", "--yes"},
       "",
       host_.idDat(),
       "is no keep file"},
      {"--trim with the list as the keep", {"--trim", "--yes"}, "", list, "is no keep file"},
      {"/l into a folder that is not there", {"/l"}, "y\n", missing, "No such file or directory"},
  };
  // The arguments in the table leave out --keep, which is added here. The /l case needs its y
  // because the keep file is opened only after a yes; the others pass --yes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes listBytes = testing::readFile(list).value();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--keep", c.keep});
    const RunResult r = run(args, c.input);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err.substr(r.err.size() - testing::where(c.keep, c.reason).size()),
              testing::where(c.keep, c.reason))
        << r.err;
    EXPECT_NE(r.err.find(kCannotWriteKeep), std::string::npos) << r.err;
    EXPECT_EQ(memberBytes(), before_);
    // In the --trim case the list is itself named as the keep file, so this shows that a file of
    // another kind is not written over.
    EXPECT_EQ(testing::readFile(list).value(), listBytes);
  }
  EXPECT_FALSE(testing::exists(missing));
}

TEST_F(Keep, WithoutKeepNothingNewIsWritten) {
  namespace fs = std::filesystem;
  // Written before the names are collected, so the list does not count as a new file.
  const std::string list = writeList("AB000001\n");
  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(testing::fsPath(host_.dir()))) {
      found.push_back(e.path().filename().string());
    }
    // A directory iterator gives names in no set order; without the sort the two snapshots could
    // differ by order alone.
    std::sort(found.begin(), found.end());
    return found;
  };
  const std::vector<std::string> before = names();
  ASSERT_EQ(run({"--from", list, "--yes"}).status, 0);
  ASSERT_EQ(run({"--trim", "--yes"}).status, 0);
  ASSERT_EQ(run({"AB000002", "--yes"}).status, 0);
  EXPECT_EQ(names(), before);
}

TEST_F(Keep, WhatIsNoKeepFileIsNotRestoredAndTheUsage) {
  const RunResult r = run({"--restore", host_.idDat(), "--yes"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, kCannotReadKeep + testing::where(host_.idDat(), "is no keep file"));
  EXPECT_EQ(memberBytes(), before_);
  const RunResult none = run({"--restore", host_.file("none.keep"), "--yes"});
  EXPECT_EQ(none.status, 255);
  EXPECT_EQ(none.err,
            kCannotReadKeep + testing::where(host_.file("none.keep"), "No such file or directory"));
  // Opening a keep file to read must not create it.
  EXPECT_FALSE(testing::exists(host_.file("none.keep")));
  // A keep file that holds nothing has nothing to put back.
  ASSERT_EQ(run({"AB000001", "--keep", keep_}, "n\n").status, 0);
  EXPECT_FALSE(testing::exists(keep_));  // a no keeps nothing and makes no file
  // The usage errors of the long options: change nothing, 255.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--restore"},
                                               {"--restore", keep_, "--trim"},
                                               {"--restore", keep_, "--from", "x"},
                                               {"--restore", keep_, "AB000001"},
                                               {"--restore", keep_, "--keep", keep_},
                                               {"AB000001", "--keep"}}) {
    // The y is there so that a run which wrongly got as far as asking would go ahead and show up
    // in the output and in ID.DAT.
    const RunResult u = run(args, "y\n");
    EXPECT_EQ(u.status, 255) << args.back();
    EXPECT_EQ(u.out, banner()) << args.back();
    EXPECT_NE(u.err, "") << args.back();
    EXPECT_EQ(memberBytes(), before_);
  }
}

}  // namespace
}  // namespace kx
