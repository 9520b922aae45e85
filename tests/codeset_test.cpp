// Japanese names as they are stored, as a sysop sees them: one character
// under either of its codes, a control byte after a lead byte never taken
// into a character, NFKC's compatibility characters found as what they
// stand for, the table's columns in terminal cells, typed text that is no
// text of the terminal's codeset refused, and a setting's value told in the
// system's codeset. Expected texts come from iconv (UTF-8 into code page
// 932 and back) and glibc's wcwidth, never from the programs.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <locale.h>
#include <wchar.h>
#endif

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "expected_texts.h"
#include "test_support.h"
#ifndef _WIN32
#include "terminal_run.h"
#endif

namespace kx {
namespace {

using testing::RecordBytes;
using testing::RunOptions;
using testing::RunResult;
using testing::sjis;

// 髙 as code page 932 stores it in the NEC-selected IBM extensions (EE E0);
// iconv writes the IBM extension's FB FC for it.
const std::string kTakaNec = "\xEE\xE0";
const std::string kTakaIbm = "\xFB\xFC";

[[maybe_unused]] std::string utf8Of(const std::string& cp932) {
  return testing::convertText(cp932, "UTF-8", "CP932").value_or("(none)");
}

RunOptions optionsWith(std::map<std::string, std::string> env,
                       std::optional<std::string> input = std::nullopt) {
  RunOptions options;
  options.env = std::move(env);
  options.env.emplace("TZ", "JST-9");
  options.input = std::move(input);
  return options;
}

using testing::recordsOf;

class Codeset : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.writeMembers({
        RecordBytes::member(0, "Sysop", 7),
        RecordBytes::member(1, kTakaNec + "\x8B\xB4"),        // 髙橋, under the NEC code
        RecordBytes::member(2, "\x81\x1B[2J"),                // a lead byte before ESC
        RecordBytes::member(3, "\x87\x8A" + sjis("ソフト")),  // ㈱ソフト
        RecordBytes::member(4, "10ban"),
        RecordBytes::member(5, "\x87\x49" + sjis("号")),  // ⑩号
        RecordBytes::member(6, "a\\b"),
        RecordBytes::member(7, sjis("（株）ソフト")),
        RecordBytes::member(8, "tab\there"),
    });
  }

  std::vector<int> found(const std::string& needle, std::map<std::string, std::string> env) {
    const RunResult r = host_.list({"--find", needle}, optionsWith(std::move(env)));
    EXPECT_EQ(r.status, 0) << r.err;
    return recordsOf(r.out);
  }

#ifndef _WIN32
  // A terminal in the host's folder with `env`; nothing typed.
  testing::TerminalOptions terminal(std::map<std::string, std::string> env) const {
    testing::TerminalOptions options;
    options.workDir = host_.dir();
    options.env = std::move(env);
    return options;
  }
#endif

  testing::Host host_{{.lister = true}};
};

TEST_F(Codeset, OneCharacterIsFoundUnderEitherOfItsCodes) {
  // Typed in UTF-8 (iconv makes it FB FC) or as either code in Shift-JIS.
#ifndef _WIN32
  EXPECT_EQ(found("髙", {{"LANG", "C.UTF-8"}}), std::vector<int>{1});
  EXPECT_EQ(found("髙橋", {{"MBZAP_CONSOLE", "utf-8"}}), std::vector<int>{1});
#endif
  EXPECT_EQ(found(kTakaIbm, {{"MBZAP_CONSOLE", "sjis"}}), std::vector<int>{1});
  EXPECT_EQ(found(kTakaNec, {{"MBZAP_CONSOLE", "sjis"}}), std::vector<int>{1});
#ifndef _WIN32
  // The handle is shown as stored, as iconv reads it.
  const RunResult r =
      host_.list({"--find", utf8Of(kTakaIbm)}, optionsWith({{"MBZAP_CONSOLE", "utf-8"}}));
  EXPECT_NE(r.out.find(utf8Of(kTakaNec + "\x8B\xB4") + "\n"), std::string::npos) << r.out;
#endif
}

TEST_F(Codeset, TypedIdsAndListLinesNameAPrefixUnderEitherCode) {
  // The prefix stored under the NEC code; the ID typed or listed under IBM's.
  host_.writeConfig(testing::ConfigBytes::standard().text(432, kTakaNec).bytes);
  const std::string stored = kTakaNec + "000003";
  const std::string handle = "\x87\x8A" + sjis("ソフト");
  const RunResult typed = host_.run({kTakaIbm + "000003"}, optionsWith({{"LANG", "C"}}, "n\n"));
  EXPECT_EQ(typed.status, 0) << typed.err;
  EXPECT_EQ(typed.out, testing::banner() + testing::question(testing::Op::kErase, stored, handle) +
                           testing::cancelled());
#ifndef _WIN32
  const RunResult utf8 = host_.run({"髙000003"}, optionsWith({{"LANG", "C.UTF-8"}}, "n\n"));
  EXPECT_EQ(utf8.status, 0) << utf8.err;
  EXPECT_NE(utf8.out.find(utf8Of(stored) + " " + utf8Of(handle)), std::string::npos) << utf8.out;
#endif
  const std::string list = host_.file("list.txt");
  testing::writeFile(list, kTakaIbm + "000003\n" + kTakaIbm + "000005\n");
  const auto before = host_.members();
  const RunResult listed = host_.run({"--from", list, "--yes"}, optionsWith({{"LANG", "C"}}));
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find(stored), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find(kTakaNec + "000005"), std::string::npos) << listed.out;
  EXPECT_NE(host_.members(), before);
}

TEST_F(Codeset, CompatibilityCharactersAreFoundAsWhatTheyStandFor) {
  const std::map<std::string, std::string> env = {{"MBZAP_CONSOLE", "sjis"}};
  // ㈱ is (株), in every width; ⑩ is 10, but a 1 is not half of it.
  EXPECT_EQ(found("\x87\x8A", env), (std::vector<int>{3, 7}));
  EXPECT_EQ(found(sjis("(株)"), env), (std::vector<int>{3, 7}));
  EXPECT_EQ(found(sjis("（株）"), env), (std::vector<int>{3, 7}));
  EXPECT_EQ(found("10", env), (std::vector<int>{4, 5}));
  EXPECT_EQ(found("\x87\x49", env), (std::vector<int>{4, 5}));
  EXPECT_EQ(found("1", env), (std::vector<int>{4}));
  // The host's own pair and NFKC's: ￥ and ＼ are the backslash.
  EXPECT_EQ(found(sjis("￥"), env), (std::vector<int>{6}));
  EXPECT_EQ(found(sjis("＼"), env), (std::vector<int>{6}));
  EXPECT_EQ(found("\\", env), (std::vector<int>{6}));
}

// (Windows hands a program its arguments through UTF-16: bytes that are no
// text of the code page cannot be typed there.)
#ifndef _WIN32
TEST_F(Codeset, TypedTextThatIsNoTextOfTheCodesetIsRefused) {
  for (const auto& env : std::vector<std::map<std::string, std::string>>{
           {{"MBZAP_CONSOLE", "sjis"}}, {{"LANG", "C"}}}) {
    for (const std::string& text :
         {std::string("\x83"), std::string("a\x80"), std::string("\xFF")}) {
      const RunResult r = host_.list({"--find", text}, optionsWith(env));
      EXPECT_EQ(r.status, 255) << testing::hex(text);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "mblist: the text of --find has no Shift-JIS form\n");
    }
  }
  const RunResult r = host_.list({"--find", "\xC3"}, optionsWith({{"LANG", "C.UTF-8"}}));
  EXPECT_EQ(r.status, 255);
}

TEST_F(Codeset, AControlByteAfterALeadByteIsShownAsTwoEscapes) {
  const std::map<std::string, std::string> utf8 = {{"LANG", "C.UTF-8"}, {"TZ", "JST-9"}};
  const std::map<std::string, std::string> bytes = {{"LANG", "C"}, {"TZ", "JST-9"}};
  for (const auto& env : {utf8, bytes}) {
    const testing::TerminalResult table =
        testing::runOnTerminal(host_.lister(), {"--find", "[2J"}, terminal(env));
    EXPECT_EQ(table.status, 0);
    EXPECT_NE(table.shown.find("  \\x81\\x1B[2J\n"), std::string::npos) << table.shown;
    const testing::TerminalResult one =
        testing::runOnTerminal(host_.lister(), {"--id", "AB000002"}, terminal(env));
    EXPECT_NE(one.shown.find("handle             \\x81\\x1B[2J\n"), std::string::npos) << one.shown;
    const testing::TerminalResult asked = testing::runOnTerminal(
        host_.program(), {"AB000002"}, {host_.dir(), env, "(y/[n])>", "n\n"});
    EXPECT_NE(asked.shown.find("AB000002 \\x81\\x1B[2J "), std::string::npos) << asked.shown;
    for (const auto& shown : {table.shown, one.shown, asked.shown}) {
      EXPECT_EQ(shown.find('\x1b'), std::string::npos);
    }
  }
}

TEST_F(Codeset, CsvOnATerminalEscapesTheControlBytesOfTheRecords) {
  const std::map<std::string, std::string> env = {{"LANG", "C.UTF-8"}, {"TZ", "JST-9"}};
  const testing::TerminalResult csv =
      testing::runOnTerminal(host_.lister(), {"--csv", "--find", "tab"}, terminal(env));
  EXPECT_EQ(csv.status, 0);
  EXPECT_NE(csv.shown.find(",tab\\x09here\r\n"), std::string::npos) << csv.shown;
  // Into a pipe the export is byte for byte.
  const RunResult piped =
      host_.list({"--csv", "--find", "tab"}, optionsWith({{"LANG", "C.UTF-8"}}));
  EXPECT_NE(piped.out.find(",tab\there\r\n"), std::string::npos) << piped.out;
}

// Terminal cells of UTF-8 text by glibc's wcwidth in C.UTF-8.
std::size_t cellsOf(const std::string& utf8) {
  const locale_t loc = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  const locale_t before = ::uselocale(loc);
  std::size_t cells = 0;
  std::mbstate_t state{};
  for (std::size_t i = 0; i < utf8.size();) {
    wchar_t c = 0;
    const std::size_t n = std::mbrtowc(&c, utf8.data() + i, utf8.size() - i, &state);
    if (n == 0 || n > utf8.size() - i) break;
    cells += static_cast<std::size_t>(::wcwidth(c));
    i += n;
  }
  ::uselocale(before);
  ::freelocale(loc);
  return cells;
}

TEST_F(Codeset, TheTablesColumnsLineUpInTerminalCells) {
  // Prefixes whose characters are one cell in C.UTF-8 but two bytes in
  // Shift-JIS (ambiguous width), two cells, and half-width katakana.
  for (const std::string& prefix : {sjis("※"), sjis("○"), sjis("Ж"), sjis("会"), sjis("ｶﾅ")}) {
    host_.writeConfig(testing::ConfigBytes::standard().text(432, prefix).bytes);
    const std::map<std::string, std::string> env = {{"LANG", "C.UTF-8"}, {"TZ", "JST-9"}};
    const testing::TerminalResult shown = testing::runOnTerminal(host_.lister(), {}, terminal(env));
    const RunResult piped = host_.list({}, optionsWith({{"LANG", "C.UTF-8"}}));
    for (const std::string& table : {shown.shown, piped.out}) {
      std::size_t lineStart = 0;
      const std::size_t header = cellsOf(table.substr(0, table.find("LEVEL")));
      int rows = 0;
      for (std::size_t end = table.find('\n'); end != std::string::npos;
           lineStart = end + 1, end = table.find('\n', lineStart)) {
        const std::string line = table.substr(lineStart, end - lineStart);
        if (lineStart == 0 || line.find(utf8Of(prefix)) == std::string::npos) continue;
        ++rows;
        // The level (2) begins the column under LEVEL.
        const std::size_t level =
            line.find_first_not_of(' ', line.find(utf8Of(prefix)) + utf8Of(prefix).size() + 6);
        ASSERT_NE(level, std::string::npos) << line;
        EXPECT_EQ(cellsOf(line.substr(0, level)), header) << line;
      }
      EXPECT_EQ(rows, 8) << table;
    }
    // A Shift-JIS terminal: a byte a cell.
    const RunResult bytes = host_.list({}, optionsWith({{"LANG", "C"}}));
    const std::size_t header = bytes.out.find("LEVEL");
    const std::size_t row = bytes.out.find(prefix + "000001");
    ASSERT_NE(row, std::string::npos);
    const std::size_t lineStart = bytes.out.rfind('\n', row) + 1;
    EXPECT_EQ(bytes.out.find("  2 ", row) + 2 - lineStart, header);
  }
}

TEST_F(Codeset, ASettingsValueIsToldInTheSystemsCodeset) {
  const std::string warning =
      "mblist: KX_LOCK_WAIT_MS: \"é\" is not a wait of 0 to 600000 ms; 5000 is used\n";
  const RunResult piped = host_.list({"--ids", "--find", "nobody"},
                                     optionsWith({{"LANG", "C.UTF-8"}, {"KX_LOCK_WAIT_MS", "é"}}));
  EXPECT_EQ(piped.err, warning);
  const testing::TerminalResult shown = testing::runOnTerminal(
      host_.lister(), {"--find", "nobody"},
      terminal({{"LANG", "C.UTF-8"}, {"KX_LOCK_WAIT_MS", "é"}, {"TZ", "JST-9"}}));
  EXPECT_EQ(shown.shown.substr(0, warning.size()), warning);
}
#endif

}  // namespace
}  // namespace kx
