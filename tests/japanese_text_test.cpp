// Japanese as the sysop types and reads it, end to end: member IDs with a
// Japanese prefix typed in the terminal's codeset, every spelling of a kana
// found alike, a host folder named in Japanese, and handles that try to
// break a line or steer the terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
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
using testing::Form;
using testing::Op;
using testing::RecordBytes;
using testing::RunOptions;
using testing::RunResult;
using testing::sjis;

constexpr std::size_t kRecord = 2048;
constexpr std::size_t kLevelAt = 287;
constexpr std::size_t kScrambledAt = 1078;

// How a sysop types: the terminal's codeset as the environment tells it,
// whether what is typed arrives in UTF-8 (else in Shift-JIS), and whether
// the console text comes out in UTF-8 through a pipe too (it follows the
// locale's codeset, or MBZAP_CONSOLE).
struct Typing {
  const char* what;
  std::map<std::string, std::string> env;
  bool utf8;
  bool showsUtf8 = false;
};

std::vector<Typing> typings() {
#ifdef _WIN32
  // Windows gives a program its arguments in the ANSI code page, 932 here.
  return {{"code page 932", {}, false}};
#else
  return {
      {"a UTF-8 locale", {{"LANG", "C.UTF-8"}}, true, true},
      {"LC_ALL that reads UTF-8", {{"LC_ALL", "C.UTF-8"}}, true, true},
      {"MBZAP_CONSOLE=utf-8 in an ASCII locale", {{"MBZAP_CONSOLE", "utf-8"}}, true, true},
      {"a locale that is not UTF-8: Shift-JIS typed", {}, false},
      // The setting wins over the locale.
      {"MBZAP_CONSOLE=sjis in a UTF-8 locale",
       {{"LANG", "C.UTF-8"}, {"MBZAP_CONSOLE", "sjis"}},
       false},
  };
#endif
}

// The text `utf8` as the sysop types it, and as the programs show it.
std::string typed(const Typing& t, const std::string& utf8) { return t.utf8 ? utf8 : sjis(utf8); }
std::string shownAs(const Typing& t, const std::string& utf8) {
  return t.showsUtf8 ? utf8 : sjis(utf8);
}

// The typing's environment over an ASCII locale: nothing of the test's own
// locale leaks in.
RunOptions optionsOf(const Typing& t, std::optional<std::string> input = std::nullopt) {
  RunOptions options;
  options.env = {{"LANG", "C"}, {"LC_ALL", ""}, {"LC_CTYPE", ""}, {"TZ", "JST-9"}};
  for (const auto& [name, value] : t.env) options.env[name] = value;
  options.input = std::move(input);
  return options;
}

// A host whose member IDs begin with 会員: 会員0001 to 会員0004.
class JapanesePrefix : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.writeConfig(ConfigBytes::standard().text(432, sjis("会員")).bytes);
    before_ =
        host_.writeMembers({RecordBytes::member(0, "Sysop", 7), RecordBytes::member(1, "alpha"),
                            RecordBytes::member(2, sjis("やまだ")), RecordBytes::member(3, "gamma"),
                            RecordBytes::member(4, "delta")});
  }

  testing::Host host_{{.lister = true}};
  Bytes before_;
};

TEST_F(JapanesePrefix, EveryIdMblistShowsIsTakenBackByBothPrograms) {
  for (const Typing& t : typings()) {
    SCOPED_TRACE(t.what);
    const std::string id = shownAs(t, "会員0002");
    const std::string handle = shownAs(t, "やまだ");
    const Form form = t.showsUtf8 ? asUtf8 : sjis;
    host_.writeMemberBytes(before_);
    // The table names the member so.
    const RunResult table = host_.list({}, optionsOf(t));
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("      2  " + id + "  2 "), std::string::npos) << table.out;

    const RunResult shown = host_.list({"--id", typed(t, "会員0002")}, optionsOf(t));
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("id                 " + id + "\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("handle             " + handle + "\n"), std::string::npos);

    const RunResult no = host_.run({typed(t, "会員0002")}, optionsOf(t, "n\n"));
    EXPECT_EQ(no.status, 0) << no.err;
    EXPECT_EQ(no.out, banner() + testing::question(Op::kErase, id, handle, form) +
                          testing::cancelled(form));
    EXPECT_EQ(no.err, "");
    EXPECT_EQ(host_.members(), before_);

    const RunResult yes = host_.run({typed(t, "会員0002")}, optionsOf(t, "y\n"));
    EXPECT_EQ(yes.status, 0) << yes.err;
    EXPECT_EQ(yes.out, banner() + testing::question(Op::kErase, id, handle, form) +
                           testing::done(Op::kErase, id, handle, form));
    const Bytes after = host_.members().value();
    ASSERT_EQ(after.size(), before_.size());
    // Erased: level 0, stored masked with the scrambled flag set.
    EXPECT_EQ(after[2 * kRecord + kLevelAt], testing::kRecordMask);
    EXPECT_EQ(after[2 * kRecord + kLevelAt + 1], testing::kRecordMask);
    EXPECT_EQ(after[2 * kRecord + kScrambledAt], 1);
    // The other records are as they were.
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 2 * kRecord, before_.begin()));
    EXPECT_TRUE(
        std::equal(after.begin() + 3 * kRecord, after.end(), before_.begin() + 3 * kRecord));

    // An ID past the last member is refused with the range, in either program.
    const std::string range =
        testing::invalidId(shownAs(t, "会員0001"), shownAs(t, "会員0004"), form);
    const RunResult past = host_.run({typed(t, "会員0009")}, optionsOf(t, "y\n"));
    EXPECT_EQ(past.status, 255);
    EXPECT_EQ(past.out, banner());
    EXPECT_EQ(past.err, range);
    const RunResult listedPast = host_.list({"--id", typed(t, "会員0009")}, optionsOf(t));
    EXPECT_EQ(listedPast.status, 255);
    EXPECT_EQ(listedPast.out, "");
    EXPECT_EQ(listedPast.err, range);
  }
}

#ifndef _WIN32
TEST_F(JapanesePrefix, AnIdWithNoShiftJisFormNamesNoMember) {
  const Typing utf8{"a UTF-8 locale", {{"LANG", "C.UTF-8"}}, true, true};
  for (const std::string& id : {std::string("会員\xF0\x9F\x98\x80"), std::string("\xFF\xFE")}) {
    const RunResult r = host_.run({id}, optionsOf(utf8, "y\n"));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, testing::invalidId("会員0001", "会員0004", testing::asUtf8));
    EXPECT_EQ(host_.members(), before_);
  }
}
#endif

using testing::recordsOf;

TEST(JapaneseFind, EveryHandleIsFoundFromEverySpelling) {
  const testing::Host host({.program = false, .lister = true});
  host.writeMembers({RecordBytes::member(0, "Sysop", 7), RecordBytes::member(1, sjis("ｶﾞﾝﾀﾞﾑ")),
                     RecordBytes::member(2, sjis("ﾊﾟﾝ")), RecordBytes::member(3, sjis("ｳﾞｧｲｵﾘﾝ")),
                     RecordBytes::member(4, sjis("ガンダム")), RecordBytes::member(5, sjis("ぱん")),
                     RecordBytes::member(6, sjis("ヴァイオリン")),
                     RecordBytes::member(7, sjis("カンタム")), RecordBytes::member(8, sjis("ハン")),
                     RecordBytes::member(9, sjis("やまだ"))});
  const struct {
    std::vector<std::string> spellings;
    std::vector<int> records;
  } words[] = {
      {{"ガンダム", "ｶﾞﾝﾀﾞﾑ", "がんだむ", "ガンﾀﾞム", "ﾀﾞﾑ"}, {1, 4}},
      {{"パン", "ﾊﾟﾝ", "ぱん", "ﾊﾟ"}, {2, 5}},
      {{"ヴァイオリン", "ｳﾞｧｲｵﾘﾝ", "ヴぁいおりん", "ｳﾞｧ"}, {3, 6}},
      // A voiced kana is not its plain kana, nor the plain kana the voiced one.
      {{"カンタム", "ｶﾝﾀﾑ", "かんたむ"}, {7}},
      {{"ハン", "ﾊﾝ", "はん"}, {8}},
      {{"ｶ"}, {7}},
      {{"ﾔﾏﾀﾞ", "ヤマダ", "やまだ"}, {9}},
  };
  for (const Typing& t : typings()) {
    for (const auto& word : words) {
      for (const std::string& spelling : word.spellings) {
        const RunResult r = host.list({"--find", typed(t, spelling)}, optionsOf(t));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(recordsOf(r.out), word.records) << spelling << " typed with " << t.what;
      }
    }
  }
}

// A host folder named in Japanese: 日本語 in the system's codeset (UTF-8 on
// Linux, code page 932 on Windows).
#ifdef _WIN32
const std::string kJapaneseFolder = sjis("日本語");
#else
const std::string kJapaneseFolder = "日本語";
#endif

TEST(JapaneseFolder, PipesGetThePathAsTheSystemNamesIt) {
  const testing::TempDir base;
  const std::string named = base.file(kJapaneseFolder);
  ASSERT_EQ(testing::makeFolder(named), 0);
  const testing::Host host({.base = named, .lister = true});
  std::remove(host.kxBin().c_str());
  const std::string missing = testing::notThere();
  const RunResult list = host.list({});
  EXPECT_EQ(list.status, 255);
  EXPECT_EQ(list.err, testing::configFaulty() + testing::where(host.kxBin(), missing, "mblist"));
  const RunResult zap = host.run({"AB000001"});
  EXPECT_EQ(zap.status, 255);
  EXPECT_EQ(zap.err, testing::where(host.kxBin(), missing));
  const RunResult help = host.run({"--help"});
  EXPECT_EQ(help.out, testing::help(host.dir()));
  const std::string folderLine = "This program's folder: " + host.dir() + "\n";
  const RunResult listHelp = host.list({"--help"});
  ASSERT_GE(listHelp.out.size(), folderLine.size());
  EXPECT_EQ(listHelp.out.substr(listHelp.out.size() - folderLine.size()), folderLine);
}

#ifndef _WIN32
testing::TerminalResult onTerminal(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& dir, const std::string& lang,
                                   const std::string& prompt = "") {
  return testing::runOnTerminal(program, args,
                                {dir, {{"LANG", lang}, {"TZ", "JST-9"}}, prompt, "n\n"});
}

TEST(JapaneseFolder, AUtf8TerminalReadsThePathAsItIsNamed) {
  const testing::TempDir base;
  // Japanese, a control sequence and a byte that is no UTF-8.
  const std::string oddName = "日本語\x1b[2J\xFF";
  const std::string oddShown = "日本語\\x1B[2J\\xFF";
  for (const std::string& name : {kJapaneseFolder, oddName}) {
    const std::string named = base.file(name);
    ASSERT_EQ(testing::makeFolder(named), 0);
    const testing::Host host({.base = named, .lister = true});
    std::string shownDir = host.dir();
    if (name == oddName) shownDir.replace(shownDir.find(oddName), oddName.size(), oddShown);
    const std::string shownConfig = shownDir + "/KX.BIN";

    const std::string folderLine = "This program's folder: " + shownDir + "\n";
    for (const std::string& program : {host.program(), host.lister()}) {
      const testing::TerminalResult help = onTerminal(program, {"--help"}, host.dir(), "C.UTF-8");
      EXPECT_EQ(help.status, 0);
      EXPECT_NE(help.shown.find(folderLine), std::string::npos) << help.shown;
    }

    std::remove(host.kxBin().c_str());
    const std::string missing = ": No such file or directory\n";
    const std::string noConfig = ": " + testing::notThere() + "\n";
    const testing::TerminalResult zap =
        onTerminal(host.program(), {"AB000001"}, host.dir(), "C.UTF-8");
    EXPECT_EQ(zap.status, 255);
    EXPECT_EQ(zap.shown,
              banner() + testing::configFaulty(asUtf8) + "mbzap: " + shownConfig + noConfig);
    const testing::TerminalResult list = onTerminal(host.lister(), {}, host.dir(), "C.UTF-8");
    EXPECT_EQ(list.status, 255);
    EXPECT_EQ(list.shown, testing::configFaulty(asUtf8) + "mblist: " + shownConfig + noConfig);
    // The --host folder that is none is named as the system names it too.
    const testing::TerminalResult none =
        onTerminal(host.lister(), {"--host", host.file("無い")}, host.dir(), "C.UTF-8");
    EXPECT_EQ(none.shown, "mblist: " + shownDir + "/無い" + missing);
  }
}

// Members whose handles hold a line feed and a tab, and a byte that an
// 8-bit terminal takes for the control sequence introducer.
class SpoofingHandles : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.writeMembers({RecordBytes::member(0, "Sysop", 7), RecordBytes::member(1, kBroken),
                        RecordBytes::member(2, kIntroducer), RecordBytes::member(3, "plain")});
  }

  static inline const std::string kBroken = "AB\nCD\tEF";
  static inline const std::string kBrokenShown = "AB\\x0ACD\\x09EF";
  static inline const std::string kIntroducer =
      "\x9B"
      "2J";
  static inline const std::string kIntroducerShown = "\\x9B2J";

  testing::Host host_{{.lister = true}};
};

std::size_t linesOf(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(SpoofingHandles, ATerminalShowsOneLinePerRecordAndNoControlByte) {
  for (const std::string lang : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(lang);
    const testing::TerminalResult table = onTerminal(host_.lister(), {}, host_.dir(), lang);
    EXPECT_EQ(table.status, 0);
    EXPECT_EQ(linesOf(table.shown), 1u + 4u) << table.shown;  // the header and four rows
    EXPECT_EQ(table.shown.find('\t'), std::string::npos) << table.shown;
    EXPECT_EQ(table.shown.find('\x9B'), std::string::npos) << table.shown;
    EXPECT_NE(table.shown.find("  " + kBrokenShown + "\n"), std::string::npos) << table.shown;
    EXPECT_NE(table.shown.find("  " + kIntroducerShown + "\n"), std::string::npos) << table.shown;

    const testing::TerminalResult one =
        onTerminal(host_.lister(), {"--id", "AB000001"}, host_.dir(), lang);
    EXPECT_EQ(one.status, 0);
    EXPECT_NE(one.shown.find("handle             " + kBrokenShown + "\n"), std::string::npos)
        << one.shown;

    const Form form = lang == "C" ? sjis : asUtf8;
    for (const auto& [id, shown] : std::vector<std::pair<std::string, std::string>>{
             {"AB000001", kBrokenShown}, {"AB000002", kIntroducerShown}}) {
      const testing::TerminalResult asked =
          onTerminal(host_.program(), {id}, host_.dir(), lang, "(y/[n])>");
      EXPECT_TRUE(asked.prompted);
      EXPECT_EQ(asked.status, 0);
      // Shown escaped in the form of the terminal; the escape is ASCII in both.
      EXPECT_EQ(asked.shown, banner() + testing::question(Op::kErase, id, shown, form) +
                                 testing::cancelled(form));
    }
  }
}

TEST_F(SpoofingHandles, PipesAndFilesGetTheExactBytes) {
  const RunResult table = host_.list({}, optionsOf(Typing{"pipe", {}, false}));
  EXPECT_EQ(table.status, 0);
  EXPECT_EQ(linesOf(table.out), 1u + 4u + 1u);  // the line feed of the handle as stored
  EXPECT_NE(table.out.find("  " + kBroken + "\n"), std::string::npos);
  EXPECT_NE(table.out.find("  " + kIntroducer + "\n"), std::string::npos);
  const RunResult asked = host_.run({"AB000001"}, optionsOf(Typing{"pipe", {}, false}, "n\n"));
  EXPECT_EQ(asked.out,
            banner() + testing::question(Op::kErase, "AB000001", kBroken) + testing::cancelled());
}
#endif

}  // namespace
}  // namespace kx
