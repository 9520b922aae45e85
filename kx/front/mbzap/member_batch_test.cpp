// Several members with one question: mbzap --from a list of IDs (the list
// mblist --ids writes), --trim of the erased members at the end of the file,
// and --yes. The built programs run for real on temporary host folders whose
// KX.BIN and ID.DAT the tests write byte by byte.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "expected_texts.h"
#include "kx/sys/platform.h"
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
using testing::countLine;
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

// The bytes in lowercase hexadecimal, as a list line carries a handle.
std::string lowerHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 0x0F];
  }
  return hex;
}

// The line mblist --ids writes for record `n` with member ID `id`, created at
// `created`, whose handle is `handle` (Shift-JIS bytes).
std::string idLine(const std::string& id, std::int32_t n, std::int32_t created,
                   const std::string& handle) {
  return id + "\trecord=" + std::to_string(n) + "\tcreated=" + std::to_string(created) +
         "\thandle=" + lowerHex(handle) + "\n";
}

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
#ifndef _WIN32
      // (Windows: the codeset is the system's code page, whatever LANG says.)
      {"UTF-8 locale", {{"LANG", "C.UTF-8"}}, asUtf8},
#endif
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
    const std::string ids = idLine(s.form("会員0001"), 1, k2023, sjis("やまだ")) +
                            idLine(s.form("会員0003"), 3, k2023, sjis("たなか")) +
                            idLine(s.form("会員0005"), 5, k2023, sjis("ソフト"));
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
                         done(Op::kErase, id5, h5, s.form) +
                         countLine(Op::kErase, 3, 0, 0, s.form));
    expectErasedOnly({1, 3, 5});
    // The same list from standard input, as in a pipe, answered by --yes.
    before_ = host_.writeMembers(members());
    const RunResult piped = run({"--from", "-", "--yes"}, listed.out, s.env);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, banner() + done(Op::kErase, id1, h1, s.form) +
                             done(Op::kErase, id3, h3, s.form) + done(Op::kErase, id5, h5, s.form) +
                             countLine(Op::kErase, 3, 0, 0, s.form));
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
      // A line of blanks is blank also before a CR, and a CR alone too.
      {"blanks before a CR", "AB000001\n \r\n\t\r\n \t \r\nAB000003\n", {1, 3}},
      {"a CR alone and blanks at the end", "\r\nAB000005\r\n \r", {5}},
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
    EXPECT_EQ(r.out.substr(at), countLine(Op::kErase, static_cast<long>(c.erased.size()), 0, 0));
    expectErasedOnly(c.erased);
  }
}

TEST_F(Batch, ALineOf79CharactersIsAnIdAndOneOf80IsTooLong) {
  // A bare record number of 79 characters, the longest ID there is, leading
  // zeros and all (a host that takes bare numbers); a CR is no part of the
  // line. One character more names no member, also where cutting it to 79
  // would name record 4.
  host_.writeConfig(ConfigBytes::standard().byte(865, 1).bytes);
  const std::string list = host_.file("list.txt");
  const std::string range = testing::invalidId("AB000001", "AB000006");
  const std::string id79 = std::string(78, '0') + "4";
  const std::string id80 = std::string(79, '0') + "4";
  const struct {
    const char* what;
    std::string bytes;
    std::string err;  // empty: record 4 is erased
  } cases[] = {
      {"79 characters", id79 + "\n", ""},
      {"79 characters and a CR", id79 + "\r\n", ""},
      {"79 characters at the end", id79, ""},
      {"80 characters", id80 + "\n",
       range + testing::refusedLine(list + ":1", id80, "names no member")},
      {"80 characters and a CR", "AB000001\r\n" + id80 + "\r\n",
       range + testing::refusedLine(list + ":2", id80, "names no member")},
      {"80 characters at the end", id80,
       range + testing::refusedLine(list + ":1", id80, "names no member")},
      {"81 characters", "4" + id80 + "\n",
       range + testing::refusedLine(list + ":1", "4" + id80, "names no member")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    before_ = host_.writeMembers(members());
    writeList(c.bytes);
    const RunResult r = run({"--from", list, "--yes"}, std::nullopt);
    EXPECT_EQ(r.err, c.err);
    if (c.err.empty()) {
      EXPECT_EQ(r.status, 0);
      expectErasedOnly({4});
    } else {
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(r.out, banner());
      EXPECT_EQ(memberBytes(), before_);
    }
  }
  // Read as UTF-8 the limit is that of a typed ID, the bytes of its
  // Shift-JIS form: "4" and 39 kana are 118 bytes of UTF-8 (79 in
  // Shift-JIS) and name record 4, as "3x" names record 3; one byte more is
  // too long.
  std::string kana;
  for (int i = 0; i < 39; ++i) kana += "あ";
  for (const bool tooLong : {false, true}) {
    SCOPED_TRACE(tooLong ? "80 bytes of Shift-JIS" : "79 bytes of Shift-JIS");
    before_ = host_.writeMembers(members());
    writeList("4" + kana + (tooLong ? "x" : "") + "\n");
    const RunResult r = run({"--from", list, "--yes"}, std::nullopt, {{"MBZAP_CONSOLE", "utf-8"}});
    if (tooLong) {
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(r.err, testing::invalidId("AB000001", "AB000006", asUtf8) +
                           testing::refusedLine(list + ":1", "4" + kana + "x", "names no member"));
      EXPECT_EQ(memberBytes(), before_);
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      expectErasedOnly({4});
    }
  }
}

TEST_F(Batch, OneBadIdRefusesTheWholeList) {
  const std::string range = testing::invalidId("AB000001", "AB000006");
  const std::string list = host_.file("list.txt");
  const auto line = [&](int n, const std::string& text, const std::string& reason) {
    return testing::refusedLine(list + ":" + std::to_string(n), text, reason);
  };
  const std::string fields =
      "\trecord=1\tcreated=" + std::to_string(k2023) + "\thandle=" + lowerHex(sjis("やまだ"));
  const struct {
    const char* what;
    std::string bytes;
    std::string err;
  } cases[] = {
      {"an ID past the file", "AB000001\nAB000099\nAB000002\n",
       range + line(2, "AB000099", "names no member")},
      {"the SYSOP", "AB000001\nsysop\n",
       testing::sysopRefused() + line(2, "sysop", "is the SYSOP")},
      {"the guest", "GUEST\nAB000001\n", range + line(1, "GUEST", "names no member")},
      {"record 0 by number", "AB000000\nAB000001\n",
       range + line(1, "AB000000", "names no member")},
      {"a record named twice", "AB000003\n# again\nab000003\n",
       range + line(3, "ab000003", "names AB000003 again (first on line 1)")},
      {"a line too long for an ID", "AB000001\n" + std::string(200, '1') + "\n",
       range + line(2, std::string(200, '1'), "names no member")},
      {"a line too long to keep, quoted as far as it is kept",
       "AB000001\n" + std::string(300, '2') + "\n",
       range + line(2, std::string(255, '2') + "...", "names no member")},
      {"a byte 0 in an ID", std::string("AB000001\0x\n", 11),
       range + line(1, std::string("AB000001\0x", 10), "names no member")},
      {"a blank after the ID (9 characters)", "AB000001 \nAB000002\n",
       range + line(1, "AB000001 ", "names no member")},
      {"two IDs on one line", "AB000001,AB000002\nAB000003\n",
       range + line(1, "AB000001,AB000002", "names no member")},
      {"every bad line told", "AB000077\nAB000001\nSYSOP\n",
       range + line(1, "AB000077", "names no member") + testing::sysopRefused() +
           line(3, "SYSOP", "is the SYSOP")},
      // Lines of mblist --ids whose fields do not say what they must.
      {"fields cut short", "AB000001\trecord=1\tcreated=5\n",
       range + line(1, "AB000001\trecord=1\tcreated=5",
                    "holds record= but not the fields mblist --ids writes (record=, created=, "
                    "handle=)")},
      {"a handle of an odd count of digits", "AB000001" + fields + "0\nAB000002\n",
       range + line(1, "AB000001" + fields + "0",
                    "holds record= but not the fields mblist --ids writes (record=, created=, "
                    "handle=)")},
      {"an ID that is not the ID of the record named", "AB000002" + fields + "\n",
       range + line(1, "AB000002" + fields, "names record 1, whose ID is AB000001")},
      {"the SYSOP's record by its fields",
       "SYSOP\trecord=0\tcreated=" + std::to_string(k2023) + "\thandle=5379736f70\n",
       testing::sysopRefused() +
           line(1, "SYSOP\trecord=0\tcreated=" + std::to_string(k2023) + "\thandle=5379736f70",
                "is the SYSOP")},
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
  // A text that has no Shift-JIS form where the list is read as UTF-8:
  // quoted with its bytes past ASCII escaped.
  writeList("AB000001\n\xF0\x9F\x98\x80\n");
  const RunResult r = run({"--from", list}, "y\n", {{"MBZAP_CONSOLE", "utf-8"}});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, testing::invalidId("AB000001", "AB000006", asUtf8) +
                       line(2, "\\xF0\\x9F\\x98\\x80", "has no Shift-JIS form"));
  EXPECT_EQ(memberBytes(), before_);
  // On a host whose SYSOP ID is empty too: a line that cannot be converted
  // is no text at all, not the empty ID of the SYSOP.
  host_.writeConfig(ConfigBytes::standard().byte(414, 0).bytes);
  const RunResult noName = run({"--from", list}, "y\n", {{"MBZAP_CONSOLE", "utf-8"}});
  EXPECT_EQ(noName.status, 255);
  EXPECT_EQ(noName.err, testing::invalidId("AB000001", "AB000006", asUtf8) +
                            line(2, "\\xF0\\x9F\\x98\\x80", "has no Shift-JIS form"));
  EXPECT_EQ(memberBytes(), before_);
}

TEST_F(Batch, AListOfHandlesIsToldOnceNotLineByLine) {
  // The handles of a table pasted instead of the IDs: no line names a member.
  std::string handles;
  for (int i = 0; i < 413; ++i) handles += "MEMBER" + std::to_string(i) + "\n";
  const std::string list = writeList(handles);
  const RunResult r = run({"--from", list, "--yes"}, std::nullopt);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, banner());
  EXPECT_EQ(r.err, testing::invalidId("AB000001", "AB000006") +
                       testing::refusedLine(list + ":1", "MEMBER0", "names no member") +
                       testing::where(list,
                                      "none of its 413 lines names a member: is it a list "
                                      "of handles? mblist --ids writes the member IDs"));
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

TEST_F(Batch, AListLineNamesItsOwnRecordWhereTheIdIsCut) {
  // A four-letter prefix leaves four digits: record 10000 is KXBB1000, the
  // ID of record 1000 too. The line of mblist --ids names its own record.
  usePrefix("KXBB");
  Bytes file(10001 * kRecord, 0);
  const auto put = [&](const RecordBytes& r, std::size_t n) {
    std::copy(r.bytes.begin(), r.bytes.end(),
              file.begin() + static_cast<std::ptrdiff_t>(n * kRecord));
  };
  put(RecordBytes::member(0, "Sysop", 7).stamp(kCreatedAt, k2024), 0);
  put(RecordBytes::member(1000, "OLDTIMER", 1).stamp(kCreatedAt, k2023), 1000);
  put(RecordBytes::member(10000, "STALE", 1).stamp(kCreatedAt, k2023), 10000);
  host_.writeMemberBytes(file);
  before_ = file;
  const RunResult all = host_.list({"--level", "1", "--created-before", "2024-01-01", "--ids"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out, idLine("KXBB1000", 1000, k2023, "OLDTIMER") +
                         idLine("KXBB1000", 10000, k2023, "STALE"));
  const RunResult one = host_.list({"--find", "stale", "--ids"});
  const RunResult r = run({"--from", writeList(one.out)}, "y\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, banner() + "KXBB1000 STALE\n" + testing::listQuestion(Op::kErase, 1) +
                       done(Op::kErase, "KXBB1000", "STALE") + countLine(Op::kErase, 1, 0, 0));
  expectErasedOnly({10000});
  // Both lines, one ID: two records, each its own.
  before_ = file;
  host_.writeMemberBytes(file);
  const RunResult both = run({"--from", writeList(all.out), "--yes"}, std::nullopt);
  EXPECT_EQ(both.status, 0) << both.err;
  expectErasedOnly({1000, 10000});
  // What a sysop types keeps the host's rule: KXBB1000 by hand is record 1000.
  host_.writeMemberBytes(file);
  const RunResult typed = run({"--from", writeList("KXBB1000\n")}, "n\n");
  EXPECT_EQ(typed.out, banner() + "KXBB1000 OLDTIMER\n" + testing::listQuestion(Op::kErase, 1) +
                           testing::cancelled());
  EXPECT_EQ(memberBytes(), file);
}

TEST_F(Batch, AListOutlivesATrimAndANewSignUp) {
  // Record 7 a stale sign-up of 2023, record 8 an erased member.
  std::vector<RecordBytes> records = members();
  records.push_back(RecordBytes::member(7, "LATE", 1).stamp(kCreatedAt, k2023));
  records.push_back(RecordBytes::member(8, "", 0).stamp(kCreatedAt, k2023));
  const Bytes whole = host_.writeMembers(records);
  const RunResult listed = host_.list({"--level", "1", "--created-before", "2024-01-01", "--ids"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const std::string list = writeList(listed.out);
  const std::string line7 =
      "AB000007\trecord=7\tcreated=" + std::to_string(k2023) + "\thandle=" + lowerHex("LATE");
  ASSERT_NE(listed.out.find(line7 + "\n"), std::string::npos) << listed.out;
  // Meanwhile record 7 is erased, the end of the file trimmed, and a newcomer
  // signs up as record 7.
  ASSERT_EQ(run({"AB000007", "--yes"}, std::nullopt).status, 0);
  ASSERT_EQ(run({"--trim", "--yes"}, std::nullopt).status, 0);
  ASSERT_EQ(memberBytes().size(), 7 * kRecord);
  const RecordBytes newcomer = RecordBytes::member(7, "NEWCOMER", 1).stamp(kCreatedAt, k2024);
  Bytes now = memberBytes();
  now.insert(now.end(), newcomer.bytes.begin(), newcomer.bytes.end());
  host_.writeMemberBytes(now);
  before_ = now;
  const std::string stale =
      testing::changedMeanwhile("AB000007", "LATE") +
      testing::refusedLine(list + ":4", line7, "record 7 no longer holds the member listed");
  // Asked: the line told before the question, the others listed and erased.
  const RunResult asked = run({"--from", list}, "y\n");
  EXPECT_EQ(asked.status, 255);
  EXPECT_EQ(asked.err, stale);
  EXPECT_EQ(asked.out,
            banner() + "AB000001 " + sjis("やまだ") + "\nAB000003 " + sjis("たなか") +
                "\nAB000005 " + sjis("ソフト") + "\n" + testing::listQuestion(Op::kErase, 3) +
                done(Op::kErase, "AB000001", sjis("やまだ")) +
                done(Op::kErase, "AB000003", sjis("たなか")) +
                done(Op::kErase, "AB000005", sjis("ソフト")) + countLine(Op::kErase, 3, 0, 1));
  expectErasedOnly({1, 3, 5});  // the newcomer stays
  // Answered by --yes, the same; and a record gone from the file is the same.
  for (const bool signedUp : {true, false}) {
    SCOPED_TRACE(signedUp ? "a newcomer at 7" : "no record 7");
    before_ = signedUp ? now : Bytes(now.begin(), now.end() - kRecord);
    host_.writeMemberBytes(before_);
    const RunResult yes = run({"--from", list, "--yes"}, std::nullopt);
    EXPECT_EQ(yes.status, 255);
    EXPECT_EQ(yes.err, stale);
    expectErasedOnly({1, 3, 5});
  }
  (void)whole;
}

TEST_F(Batch, TheAnswerNeverComesFromTheListsOwnStream) {
  // IDs that begin with Y: the list's first line would read as a yes.
  usePrefix("YS");
  const std::string list = writeList("YS000002\nYS000004\n");
  std::vector<std::string> names = {list};
#ifndef _WIN32
  names.push_back("/dev/stdin");
  names.push_back("/dev/fd/0");
#endif
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    RunOptions options;
    options.inputFile = list;
    options.env["TZ"] = "JST-9";
    const RunResult r = host_.run({"--from", name}, options);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, banner());
    EXPECT_EQ(r.err,
              "mbzap: the --from file is standard input, which cannot give the answer too: add "
              "--yes\n" +
                  std::string(kTryHelp));
    EXPECT_EQ(memberBytes(), before_);
    // With --yes the list is read and erased.
    const RunResult yes = host_.run({"--from", name, "--yes"}, options);
    EXPECT_EQ(yes.status, 0) << yes.err;
    expectErasedOnly({2, 4});
    before_ = host_.writeMembers(members());
  }
  // Another file as standard input gives the answer, as a pipe does.
  RunOptions answered;
  answered.inputFile = writeList("y\n", "answer.txt");
  const RunResult r = host_.run({"--from", list}, answered);
  EXPECT_EQ(r.status, 0) << r.err;
  expectErasedOnly({2, 4});
}

TEST_F(Batch, ABatchIntoAPipeWhoseReaderLeftGoesOnAndSaysSo) {
  const std::string list = writeList("AB000001\nAB000003\nAB000005\n");
  RunOptions options;
  options.outputReaderGone = true;
  options.env["TZ"] = "JST-9";
  const RunResult r = host_.run({"--from", list, "--yes"}, options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 255);
  expectErasedOnly({1, 3, 5});
  // Each erase told where it can be, then why standard output took nothing.
  const std::string told = done(Op::kErase, "AB000001", sjis("やまだ")) +
                           done(Op::kErase, "AB000003", sjis("たなか")) +
                           done(Op::kErase, "AB000005", sjis("ソフト")) +
                           countLine(Op::kErase, 3, 0, 0) + "mbzap: standard output: ";
  EXPECT_EQ(r.err.substr(0, told.size()), told);
#ifndef _WIN32
  EXPECT_EQ(r.err.substr(told.size()), "Broken pipe\n");
#endif
  // The same for --trim.
  host_.writeMembers(erasedAtTheEnd(10));
  const RunResult trim = host_.run({"--trim", "--yes"}, options);
  EXPECT_EQ(trim.signal, 0);
  EXPECT_EQ(trim.status, 255);
  EXPECT_EQ(memberBytes().size(), 9 * kRecord);
  // Asked, the question could not be shown: nothing changes.
  before_ = host_.writeMembers(members());
  const RunResult asked = host_.run({"--from", list}, options);
  EXPECT_EQ(asked.signal, 0);
  EXPECT_EQ(asked.status, 255);
  EXPECT_EQ(memberBytes(), before_);
}

TEST_F(Batch, AnErasedMemberListedIsLeftAsItIsStampsAndAll) {
  // Records 7 and 8 erased in 2023.
  std::vector<RecordBytes> records = members();
  records.push_back(RecordBytes::member(7, "", 0).stamp(kCreatedAt, k2023));
  records.push_back(RecordBytes::member(8, "", 0).stamp(kCreatedAt, k2023 + 60));
  before_ = host_.writeMembers(records);
  // The pipe of mblist --erased: nothing to erase, and nothing is.
  const RunResult erased = host_.list({"--erased", "--ids"});
  ASSERT_EQ(erased.status, 0) << erased.err;
  const RunResult piped = run({"--from", "-", "--yes"}, erased.out);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.out, banner() + testing::alreadyErased("AB000007", "") +
                           testing::alreadyErased("AB000008", "") +
                           testing::nothingToDo(Op::kErase));
  EXPECT_EQ(memberBytes(), before_);
  // Among live members: told in the list and after, not counted in the question.
  for (const std::string& bytes :
       {std::string("AB000001\nAB000007\n"),
        erased.out.substr(0, erased.out.find('\n') + 1) + "AB000001\n"}) {
    before_ = host_.writeMembers(records);
    const RunResult r = run({"--from", writeList(bytes)}, "y\n");
    EXPECT_EQ(r.status, 0) << r.err;
    const bool erasedFirst = bytes[7] == '7';
    const std::string one = "AB000001 " + sjis("やまだ") + "\n";
    const std::string seven = testing::alreadyErased("AB000007", "");
    const std::string doneOne = done(Op::kErase, "AB000001", sjis("やまだ"));
    EXPECT_EQ(r.out, banner() + (erasedFirst ? seven + one : one + seven) +
                         testing::listQuestion(Op::kErase, 1) +
                         (erasedFirst ? seven + doneOne : doneOne + seven) +
                         countLine(Op::kErase, 1, 1, 0));
    expectErasedOnly({1});  // record 7 byte for byte as it was
  }
  // mbzap ID keeps the host's way: an erased member is erased again.
  before_ = host_.writeMembers(records);
  const RunResult single = run({"AB000007", "--yes"}, std::nullopt);
  EXPECT_EQ(single.status, 0);
  EXPECT_EQ(single.out, banner() + done(Op::kErase, "AB000007", ""));
  EXPECT_NE(recordAt(memberBytes(), 7), recordAt(before_, 7));
  EXPECT_TRUE(erasedAt(memberBytes(), 7));
}

TEST_F(Batch, TrimRemovesEveryErasedMemberAtTheEndAfterOneQuestion) {
  const Bytes whole = host_.writeMembers(erasedAtTheEnd(11));
  const Bytes kept(whole.begin(), whole.begin() + 9 * kRecord);
  const std::string removed =
      done(Op::kRemoveLast, "AB000011", "") + done(Op::kRemoveLast, "AB000010", "") +
      done(Op::kRemoveLast, "AB000009", "") + countLine(Op::kRemoveLast, 3, 0, 0);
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
  EXPECT_EQ(r.out,
            banner() + done(Op::kRemoveLast, "AB000001", "") + countLine(Op::kRemoveLast, 1, 0, 0));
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
                         done(Op::kErase, "AB000004", "KATO") + countLine(Op::kErase, 2, 0, 1));
  const Bytes after = memberBytes();
  EXPECT_TRUE(erasedAt(after, 2));
  EXPECT_EQ(recordAt(after, 3), recordAt(meanwhile, 3));  // the newcomer stays
  EXPECT_TRUE(erasedAt(after, 4));
  for (const std::size_t n : {0, 1, 5, 6}) EXPECT_EQ(recordAt(after, n), recordAt(before_, n));
}
TEST_F(Batch, CtrlCEndsABatchBetweenTwoRecordsAndItIsCounted) {
  // Record 4 read by another program, under its shared lock: the list is
  // read past it, the erase of record 4 waits, and Ctrl-C comes meanwhile.
  const std::string list = writeList("AB000001\nAB000002\nAB000003\nAB000004\nAB000005\n");
  const std::string pidFile = host_.file("pid");
  std::FILE* held = platform().openFile(host_.idDat().c_str(), FileMode::kUpdate);
  ASSERT_NE(held, nullptr);
  ASSERT_EQ(platform().tryLockFile(held, LockKind::kShared, 4 * kRecord, kRecord), LockTry::kTaken);
  RunResult r;
  std::thread batch([&] {
    RunOptions options;
    options.env = {{"TZ", "JST-9"}, {"KX_LOCK_WAIT_MS", "600000"}};
    options.patient = true;
    // The shell becomes the program, and leaves Ctrl-C at its default.
    r = host_.run({"--from", list, "--yes"}, options,
                  {"/bin/sh", "-c", "echo $$ > \"$0\"; exec \"$@\"", pidFile});
  });
  // Once record 3 is on the disk, the batch is at record 4 or on its way.
  bool reached = false;
  for (int i = 0; i < 3000 && !reached; ++i) {
    const std::optional<Bytes> now = testing::readFile(host_.idDat());
    reached = now && erasedAt(*now, 3) && testing::readFile(pidFile).has_value();
    if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string pid;
  if (const auto bytes = testing::readFile(pidFile)) pid.assign(bytes->begin(), bytes->end());
  if (reached) ::kill(static_cast<pid_t>(std::stol(pid)), SIGINT);
  platform().unlockFile(held, 4 * kRecord, kRecord);
  std::fclose(held);
  batch.join();
  ASSERT_TRUE(reached) << "the batch did not come to record 3";
  // Ended between two records: 1 to 3 erased, and record 4 whole either way
  // (erased when the interrupt came during its wait), the rest as they were.
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 255);
  const bool fourth = erasedAt(memberBytes(), 4);
  expectErasedOnly(fourth ? std::vector<std::size_t>{1, 2, 3, 4}
                          : std::vector<std::size_t>{1, 2, 3});
  std::string told = banner() + done(Op::kErase, "AB000001", sjis("やまだ")) +
                     done(Op::kErase, "AB000002", sjis("すずき")) +
                     done(Op::kErase, "AB000003", sjis("たなか"));
  if (fourth) told += done(Op::kErase, "AB000004", "KATO");
  EXPECT_EQ(r.out, told + testing::interrupted() +
                       countLine(Op::kErase, fourth ? 4 : 3, fourth ? 1 : 2, 0));
  EXPECT_EQ(r.err, "");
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
       testing::changedMeanwhile("AB000011", "") + countLine(Op::kRemoveLast, 0, 2, 1), 0},
      {"record 10 given to another erased member",
       [](Bytes& f) {
         const RecordBytes other = RecordBytes::member(10, "", 0).stamp(kCreatedAt, k2023);
         std::copy(other.bytes.begin(), other.bytes.end(), f.begin() + 10 * kRecord);
       },
       done(Op::kRemoveLast, "AB000011", "") + testing::changedMeanwhile("AB000010", "") +
           countLine(Op::kRemoveLast, 1, 1, 1),
       1},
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
