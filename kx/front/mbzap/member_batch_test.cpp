// Several members with one question: mbzap --from a list of IDs (the list
// mblist --ids writes), --trim of the erased members at the end of the file,
// and --yes. The built programs run for real on temporary host folders whose
// KX.BIN and ID.DAT the tests write byte by byte.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "expected_texts.h"
#include "test_support.h"
#ifndef _WIN32
#include "terminal_run.h"
#endif

namespace kx {
namespace {

using testing::asUtf8;
using testing::banner;
using testing::Bytes;
using testing::ConfigBytes;
using testing::done;
using testing::Op;
using testing::RecordBytes;
using testing::RunOptions;
using testing::RunResult;
using testing::sjis;

constexpr std::size_t kRecord = 2048;
constexpr std::size_t kCreatedAt = 275;
constexpr std::int32_t k2023 = 1685588400;  // 2023-06-01 12:00:00 JST
constexpr std::int32_t k2024 = 1717210800;  // 2024-06-01 12:00:00 JST
const char kTryHelp[] = "Try 'mbzap --help' for more.\n";

// True when record `n` of `file` is an erased member's record: level 0,
// stored masked, no handle.
bool erasedAt(const Bytes& file, std::size_t n) {
  const std::size_t at = n * kRecord;
  if (file.size() < at + kRecord) return false;
  return file[at + 1078] == 1 && (file[at + 287] ^ testing::kRecordMask) == 0 &&
         (file[at + 288] ^ testing::kRecordMask) == 0 && (file[at + 4] ^ testing::kRecordMask) == 0;
}

// Record `n` of `file` as it stands.
Bytes recordAt(const Bytes& file, std::size_t n) {
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(n * kRecord),
               file.begin() + static_cast<std::ptrdiff_t>((n + 1) * kRecord));
}

// A host of the SYSOP and six members: 1, 3 and 5 of level 1 made in 2023
// (the stale sign-ups), 2 of level 1 made in 2024, 4 of level 2 and 6 of
// level 3 made in 2023. The member IDs begin with `prefix`.
class Batch : public ::testing::Test {
 protected:
  void SetUp() override { before_ = host_.writeMembers(members()); }

  static std::vector<RecordBytes> members() {
    const auto m = [](std::int32_t n, const std::string& handle, std::int16_t level,
                      std::int32_t created) {
      return RecordBytes::member(n, handle, level).stamp(kCreatedAt, created);
    };
    return {
        m(0, "Sysop", 7, k2023),        m(1, sjis("やまだ"), 1, k2023),
        m(2, sjis("すずき"), 1, k2024), m(3, sjis("たなか"), 1, k2023),
        m(4, "KATO", 2, k2023),         m(5, sjis("ソフト"), 1, k2023),
        m(6, sjis("ＡＢＣ"), 3, k2023),
    };
  }

  void usePrefix(const std::string& prefix) const {
    host_.writeConfig(ConfigBytes::standard().text(432, prefix).bytes);
  }

  Bytes memberBytes() const { return host_.members().value_or(Bytes{}); }

  // Only the records `erased` changed from before_, each to an erased member's.
  void expectErasedOnly(const std::vector<std::size_t>& erased) const {
    const Bytes after = memberBytes();
    ASSERT_EQ(after.size(), before_.size());
    for (std::size_t n = 0; n * kRecord < after.size(); ++n) {
      if (std::find(erased.begin(), erased.end(), n) != erased.end()) {
        EXPECT_TRUE(erasedAt(after, n)) << "record " << n;
      } else {
        EXPECT_EQ(recordAt(after, n), recordAt(before_, n)) << "record " << n;
      }
    }
  }

  std::string writeList(const std::string& bytes, const std::string& name = "list.txt") const {
    const std::string path = host_.file(name);
    testing::writeFile(path, bytes);
    return path;
  }

  RunResult run(const std::vector<std::string>& args, std::optional<std::string> input,
                std::map<std::string, std::string> env = {}) const {
    RunOptions options;
    options.input = std::move(input);
    options.env = std::move(env);
    options.env.emplace("TZ", "JST-9");
    return host_.run(args, options);
  }

  testing::Host host_{{.lister = true}};
  Bytes before_;
};

TEST_F(Batch, ThePipelineFromMblistIntoMbzapFromOnAHostWithAJapanesePrefix) {
  usePrefix(sjis("会員"));
  // The sysop's terminal settings, each for both programs: the bytes into the
  // file under the C locale or the sjis setting, UTF-8 under a UTF-8 locale
  // or the setting that asks for it, into files too.
  const struct {
    const char* what;
    std::map<std::string, std::string> env;
    testing::Form form;
  } settings[] = {
      {"bytes", {{"LANG", "C"}}, sjis},
      {"sjis setting in a UTF-8 locale", {{"LANG", "C.UTF-8"}, {"MBZAP_CONSOLE", "sjis"}}, sjis},
      {"UTF-8 locale", {{"LANG", "C.UTF-8"}}, asUtf8},
      {"UTF-8 setting", {{"MBZAP_CONSOLE", "utf-8"}}, asUtf8},
  };
  for (const auto& s : settings) {
    SCOPED_TRACE(s.what);
    before_ = host_.writeMembers(members());
    RunOptions options;
    options.env = s.env;
    options.env["TZ"] = "JST-9";
    const RunResult listed =
        host_.list({"--level", "1", "--created-before", "2024-01-01", "--ids"}, options);
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::string ids = s.form("会員0001\n会員0003\n会員0005\n");
    EXPECT_EQ(listed.out, ids);
    const std::string list = writeList(listed.out);
    const RunResult r = run({"--from", list}, "y\n", s.env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string id1 = s.form("会員0001"), id3 = s.form("会員0003"), id5 = s.form("会員0005");
    const std::string h1 = s.form("やまだ"), h3 = s.form("たなか"), h5 = s.form("ソフト");
    EXPECT_EQ(r.out, banner() + id1 + " " + h1 + "\n" + id3 + " " + h3 + "\n" + id5 + " " + h5 +
                         "\n" + testing::listQuestion(Op::kErase, 3, s.form) +
                         done(Op::kErase, id1, h1, s.form) + done(Op::kErase, id3, h3, s.form) +
                         done(Op::kErase, id5, h5, s.form));
    expectErasedOnly({1, 3, 5});
    // The same list from standard input, as in a pipe, answered by --yes.
    before_ = host_.writeMembers(members());
    const RunResult piped = run({"--from", "-", "--yes"}, listed.out, s.env);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, banner() + done(Op::kErase, id1, h1, s.form) +
                             done(Op::kErase, id3, h3, s.form) + done(Op::kErase, id5, h5, s.form));
    expectErasedOnly({1, 3, 5});
  }
}

TEST_F(Batch, NoAnswerNoYesChangesNothing) {
  const std::string list = writeList("AB000002\nAB000004\n");
  for (const std::optional<std::string>& answer :
       {std::optional<std::string>("n\n"), std::optional<std::string>("\n"),
        std::optional<std::string>(" y\n"), std::optional<std::string>()}) {
    const RunResult r = run({"--from", list}, answer);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, banner() + "AB000002 " + sjis("すずき") + "\nAB000004 KATO\n" +
                         testing::listQuestion(Op::kErase, 2) + testing::cancelled());
    EXPECT_EQ(memberBytes(), before_);
  }
}

TEST_F(Batch, TheLinesOfTheList) {
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::size_t> erased;
  } cases[] = {
      {"CRLF line ends", "AB000001\r\nAB000003\r\n", {1, 3}},
      {"no newline after the last line", "AB000001\nAB000003", {1, 3}},
      {"blank lines and comments", "# stale members\n\n  \t\nAB000004\r\n\r\n#AB000001\n", {4}},
      {"IDs in either case, the file's order kept", "ab000006\nAb000002\n", {6, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    before_ = host_.writeMembers(members());
    const RunResult r = run({"--from", writeList(c.bytes), "--yes"}, std::nullopt);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Told in the list's order, one line each.
    std::size_t at = banner().size();
    for (const std::size_t n : c.erased) {
      const std::string id = "AB00000" + std::to_string(n) + " ";
      EXPECT_EQ(r.out.compare(at, id.size(), id), 0) << r.out;
      at = r.out.find('\n', at) + 1;
    }
    EXPECT_EQ(at, r.out.size()) << r.out;
    expectErasedOnly(c.erased);
  }
}

TEST_F(Batch, OneBadIdRefusesTheWholeList) {
  const std::string range = testing::invalidId("AB000001", "AB000006");
  const std::string list = host_.file("list.txt");
  const struct {
    const char* what;
    std::string bytes;
    std::string err;
  } cases[] = {
      {"an ID past the file", "AB000001\nAB000099\nAB000002\n",
       range + testing::where(list + ":2", "names no member")},
      {"the SYSOP", "AB000001\nsysop\n",
       testing::sysopRefused() + testing::where(list + ":2", "is the SYSOP")},
      {"the guest", "GUEST\nAB000001\n", range + testing::where(list + ":1", "names no member")},
      {"record 0 by number", "AB000000\n", range + testing::where(list + ":1", "names no member")},
      {"a record named twice", "AB000003\n# again\nab000003\n",
       range + testing::where(list + ":3", "names AB000003 again (first on line 1)")},
      {"a line too long for an ID", "AB000001\n" + std::string(200, '1') + "\n",
       range + testing::where(list + ":2", "names no member")},
      {"a byte 0 in an ID", std::string("AB000001\0x\n", 11),
       range + testing::where(list + ":1", "names no member")},
      {"every bad line told", "AB000077\nAB000001\nSYSOP\n",
       range + testing::where(list + ":1", "names no member") + testing::sysopRefused() +
           testing::where(list + ":3", "is the SYSOP")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeList(c.bytes);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--from", list}, {"--from", list, "--yes"}}) {
      const RunResult r = run(args, "y\n");
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(r.out, banner());  // nothing listed, nothing asked
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(memberBytes(), before_);
    }
  }
  // A text that has no Shift-JIS form where the list is read as UTF-8.
  writeList("AB000001\n\xF0\x9F\x98\x80\n");
  const RunResult r = run({"--from", list}, "y\n", {{"MBZAP_CONSOLE", "utf-8"}});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, testing::invalidId("AB000001", "AB000006", asUtf8) +
                       testing::where(list + ":2", "has no Shift-JIS form"));
  EXPECT_EQ(memberBytes(), before_);
}

TEST_F(Batch, AListThatNamesNoMemberHasNothingToDo) {
  for (const std::string& bytes : {std::string(), std::string("# nobody\n\n")}) {
    const RunResult r = run({"--from", writeList(bytes)}, "y\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner() + testing::nothingToDo(Op::kErase));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(memberBytes(), before_);
  }
}

TEST_F(Batch, AListThatCannotBeReadIsRefused) {
  const std::string missing = host_.file("nowhere.txt");
  const RunResult none = run({"--from", missing}, "y\n");
  EXPECT_EQ(none.status, 255);
  EXPECT_EQ(none.out, banner());
  EXPECT_EQ(none.err, testing::where(missing, "No such file or directory"));
  const std::string folder = host_.file("lists");
  ASSERT_EQ(testing::makeFolder(folder), 0);
  const RunResult dir = run({"--from", folder}, "y\n");
  EXPECT_EQ(dir.status, 255);
  EXPECT_EQ(dir.err, testing::where(folder, "is a folder"));
#ifndef _WIN32
  // A FIFO is refused at once, not waited on: a pipe comes through --from -.
  const std::string fifo = host_.file("list.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const RunResult pipe = run({"--from", fifo}, "y\n");
  EXPECT_EQ(pipe.status, 255);
  EXPECT_EQ(pipe.err, testing::where(fifo, "is not a regular file"));
#endif
  EXPECT_EQ(memberBytes(), before_);
}

TEST_F(Batch, TheLongOptionsAndTheirUsageErrors) {
  const std::string list = writeList("AB000001\n");
  const struct {
    std::vector<std::string> args;
    std::string error;
  } errors[] = {
      {{"--from", "-"},
       "mbzap: --from - reads the IDs from standard input, which cannot give "
       "the answer too: add --yes\n"},
      {{"--from"}, "mbzap: option --from needs a file\n"},
      {{"--from", list, "AB000002"}, "mbzap: --from and an ID cannot be given together\n"},
      {{"AB000002", "--from=" + list}, "mbzap: --from and an ID cannot be given together\n"},
      {{"--from", list, "/l"}, "mbzap: --from and /l cannot be given together\n"},
      {{"--trim", "--from", list}, "mbzap: --from and --trim cannot be given together\n"},
      {{"--trim", "AB000002"}, "mbzap: --trim and an ID cannot be given together\n"},
      {{"/l", "--trim", "--yes"}, "mbzap: --trim and /l cannot be given together\n"},
  };
  for (const auto& e : errors) {
    SCOPED_TRACE(e.error);
    const RunResult r = run(e.args, "y\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, banner());
    EXPECT_EQ(r.err, e.error + kTryHelp);
    EXPECT_EQ(memberBytes(), before_);
  }
  // --from - without --yes opens no member file.
  std::filesystem::remove(host_.idDat());
  EXPECT_EQ(run({"--from", "-"}, "AB000001\n").status, 255);
  EXPECT_FALSE(testing::exists(host_.idDat()));
  // The FILE of --from is never taken for an ID, also when it looks like one.
  before_ = host_.writeMembers(members());
  writeList("AB000004\n", "AB000001");
  const RunResult named = run({"--from", host_.file("AB000001"), "--yes"}, std::nullopt);
  EXPECT_EQ(named.status, 0) << named.err;
  expectErasedOnly({4});
  // --from=FILE is the same.
  before_ = host_.writeMembers(members());
  EXPECT_EQ(run({"--from=" + list, "--yes"}, std::nullopt).status, 0);
  expectErasedOnly({1});
}

TEST_F(Batch, YesAnswersTheQuestionOfEachOperation) {
  const RunResult erase = run({"AB000004", "--yes"}, std::nullopt);
  EXPECT_EQ(erase.status, 0);
  EXPECT_EQ(erase.out, banner() + done(Op::kErase, "AB000004", "KATO"));
  expectErasedOnly({4});
  // /l of an erased last record.
  std::vector<RecordBytes> records = members();
  records.push_back(RecordBytes::member(7, "", 0));
  before_ = host_.writeMembers(records);
  const RunResult last = run({"--yes", "/l"}, std::nullopt);
  EXPECT_EQ(last.status, 0);
  EXPECT_EQ(last.out, banner() + done(Op::kRemoveLast, "AB000007", ""));
  EXPECT_EQ(memberBytes(), Bytes(before_.begin(), before_.end() - kRecord));
  // The original's refusals stand with --yes.
  const RunResult sysop = run({"SYSOP", "--yes"}, std::nullopt);
  EXPECT_EQ(sysop.status, 255);
  EXPECT_EQ(sysop.err, testing::sysopRefused());
  const RunResult live = run({"/l", "--yes"}, std::nullopt);
  EXPECT_EQ(live.status, 255);
  EXPECT_EQ(live.err, testing::notErased("AB000006", sjis("ＡＢＣ")));
}

// A host of the SYSOP, live members 1..8 (5 erased among them) and erased
// members from 9 up to `last`.
std::vector<RecordBytes> erasedAtTheEnd(std::int32_t last) {
  std::vector<RecordBytes> records = {RecordBytes::member(0, "Sysop", 7)};
  for (std::int32_t n = 1; n <= last; ++n) {
    const bool erased = n == 5 || n >= 9;
    records.push_back(erased ? RecordBytes::member(n, "", 0).stamp(kCreatedAt, k2024 + n)
                             : RecordBytes::member(n, "MEMBER" + std::to_string(n)));
  }
  return records;
}

TEST_F(Batch, TrimRemovesEveryErasedMemberAtTheEndAfterOneQuestion) {
  const Bytes whole = host_.writeMembers(erasedAtTheEnd(11));
  const Bytes kept(whole.begin(), whole.begin() + 9 * kRecord);
  const std::string removed = done(Op::kRemoveLast, "AB000011", "") +
                              done(Op::kRemoveLast, "AB000010", "") +
                              done(Op::kRemoveLast, "AB000009", "");
  const RunResult r = run({"--trim"}, "y\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, banner() + "AB000009 \nAB000010 \nAB000011 \n" +
                       testing::listQuestion(Op::kRemoveLast, 3) + removed);
  EXPECT_EQ(memberBytes(), kept);  // record 8 and the erased record 5 stay
  // Answered by --yes: neither the list nor the question.
  host_.writeMemberBytes(whole);
  const RunResult yes = run({"--yes", "--trim"}, std::nullopt);
  EXPECT_EQ(yes.status, 0) << yes.err;
  EXPECT_EQ(yes.out, banner() + removed);
  EXPECT_EQ(memberBytes(), kept);
  // Any other answer changes nothing.
  host_.writeMemberBytes(whole);
  for (const std::optional<std::string>& answer :
       {std::optional<std::string>("n\n"), std::optional<std::string>()}) {
    const RunResult no = run({"--trim"}, answer);
    EXPECT_EQ(no.status, 0);
    EXPECT_EQ(no.out, banner() + "AB000009 \nAB000010 \nAB000011 \n" +
                          testing::listQuestion(Op::kRemoveLast, 3) + testing::cancelled());
    EXPECT_EQ(memberBytes(), whole);
  }
}

TEST_F(Batch, TrimWithNothingToDo) {
  const struct {
    const char* what;
    std::vector<RecordBytes> records;
  } cases[] = {
      {"the last record is a live member", erasedAtTheEnd(8)},
      {"an empty file", {}},
      {"the SYSOP's record alone, of level 0", {RecordBytes::member(0, "Sysop", 0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes before = host_.writeMembers(c.records);
    const RunResult r = run({"--trim"}, "y\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner() + testing::nothingToDo(Op::kRemoveLast));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(memberBytes(), before);
  }
  // Record 0 is never removed, also when every record behind it goes.
  const Bytes before =
      host_.writeMembers({RecordBytes::member(0, "Sysop", 0), RecordBytes::member(1, "", 0)});
  const RunResult r = run({"--trim", "--yes"}, std::nullopt);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, banner() + done(Op::kRemoveLast, "AB000001", ""));
  EXPECT_EQ(memberBytes(), Bytes(before.begin(), before.begin() + kRecord));
}

TEST_F(Batch, TrimRefusesAFileThatEndsInAPartialRecord) {
  // Erased members at the end, then 100 bytes that are no record: a cut from
  // the end would take bytes no one was shown.
  Bytes torn = testing::memberFile(erasedAtTheEnd(11));
  torn.resize(torn.size() + 100, 0x33);
  host_.writeMemberBytes(torn);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--trim"}, {"--trim", "--yes"}}) {
    const RunResult r = run(args, "y\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, banner());
    EXPECT_EQ(r.err, testing::partialRecord(100) +
                         testing::where(host_.idDat(), testing::partialReason(100)));
    EXPECT_EQ(memberBytes(), torn);
  }
}

#ifndef _WIN32
TEST_F(Batch, ARecordChangedWhileTheQuestionIsOpenIsRefusedAndTheOthersGoOn) {
  const std::string list = writeList("AB000002\nAB000003\nAB000004\n");
  const std::string path = host_.idDat();
  Bytes meanwhile;
  testing::TerminalOptions options;
  options.env["TZ"] = "JST-9";
  options.prompt = "AB000002 " + sjis("すずき") + "\nAB000003 " + sjis("たなか") +
                   "\nAB000004 KATO\n" + testing::listQuestion(Op::kErase, 3);
  options.answer = "y\n";
  options.whileAsked = [&] {
    // Record 3 given to a new member meanwhile.
    Bytes b = testing::readFile(path).value();
    const RecordBytes newcomer = RecordBytes::member(3, "NEWCOMER").stamp(kCreatedAt, k2024 + 5);
    std::copy(newcomer.bytes.begin(), newcomer.bytes.end(), b.begin() + 3 * kRecord);
    testing::writeFile(path, b);
    meanwhile = b;
  };
  const testing::TerminalResult r =
      testing::runOnTerminal(host_.program(), {"--from", list}, options);
  ASSERT_TRUE(r.prompted) << r.shown;
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.shown, banner() + options.prompt + done(Op::kErase, "AB000002", sjis("すずき")) +
                         testing::changedMeanwhile("AB000003", sjis("たなか")) +
                         done(Op::kErase, "AB000004", "KATO"));
  const Bytes after = memberBytes();
  EXPECT_TRUE(erasedAt(after, 2));
  EXPECT_EQ(recordAt(after, 3), recordAt(meanwhile, 3));  // the newcomer stays
  EXPECT_TRUE(erasedAt(after, 4));
  for (const std::size_t n : {0, 1, 5, 6}) EXPECT_EQ(recordAt(after, n), recordAt(before_, n));
}
TEST_F(Batch, TrimStopsAtARecordChangedWhileTheQuestionIsOpen) {
  const struct {
    const char* what;
    void (*meanwhile)(Bytes& file);
    std::string after;       // shown after the question
    std::size_t recordsOff;  // of the file as `meanwhile` left it
  } cases[] = {
      {"a member appended behind the last record",
       [](Bytes& f) {
         const RecordBytes late = RecordBytes::member(12, "LATECOMER");
         f.insert(f.end(), late.bytes.begin(), late.bytes.end());
       },
       testing::changedMeanwhile("AB000011", ""), 0},
      {"record 10 given to another erased member",
       [](Bytes& f) {
         const RecordBytes other = RecordBytes::member(10, "", 0).stamp(kCreatedAt, k2023);
         std::copy(other.bytes.begin(), other.bytes.end(), f.begin() + 10 * kRecord);
       },
       done(Op::kRemoveLast, "AB000011", "") + testing::changedMeanwhile("AB000010", ""), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host_.writeMembers(erasedAtTheEnd(11));
    const std::string path = host_.idDat();
    Bytes meanwhile;
    testing::TerminalOptions options;
    options.env["TZ"] = "JST-9";
    options.prompt =
        "AB000009 \nAB000010 \nAB000011 \n" + testing::listQuestion(Op::kRemoveLast, 3);
    options.answer = "y\n";
    options.whileAsked = [&] {
      Bytes b = testing::readFile(path).value();
      c.meanwhile(b);
      testing::writeFile(path, b);
      meanwhile = b;
    };
    const testing::TerminalResult r = testing::runOnTerminal(host_.program(), {"--trim"}, options);
    ASSERT_TRUE(r.prompted) << r.shown;
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.shown, banner() + options.prompt + c.after);
    EXPECT_EQ(memberBytes(), Bytes(meanwhile.begin(), meanwhile.end() - c.recordsOff * kRecord));
  }
}
#endif

}  // namespace
}  // namespace kx
