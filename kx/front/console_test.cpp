// What the program shows on a terminal, on a pipe, in a file, and with
// MBZAP_CONSOLE: UTF-8 wherever the locale reads it, the Shift-JIS bytes
// under the C locale (or a Shift-JIS one), and never a control sequence out
// of the member file on a terminal.
#include "kx/front/console.h"

#include <gtest/gtest.h>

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

using testing::asUtf8;
using testing::banner;
using testing::Op;
using testing::RecordBytes;
using testing::sjis;

const std::string kPrompt = "(y/[n])>";

// A host with the SYSOP, やまだ and a member whose handle holds escape sequences.
class ConsoleCodeset : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.writeMembers({RecordBytes::member(0, "SysopHandle", 7),
                        RecordBytes::member(1, sjis("やまだ")), RecordBytes::member(2, kSmuggled)});
  }

#ifndef _WIN32
  testing::TerminalResult onTerminal(const std::string& id, std::map<std::string, std::string> env,
                                     const std::string& prompt = kPrompt) {
    return testing::runOnTerminal(host_.program(), {id},
                                  {host_.dir(), std::move(env), prompt, "n\n"});
  }
#endif

  // The console of a run that asks about `id` and `handle`, is answered no,
  // and cancels, in UTF-8.
  static std::string cancelled(const std::string& id, const std::string& handle) {
    return banner() + testing::question(Op::kErase, id, handle, asUtf8) +
           testing::cancelled(asUtf8);
  }

  // Clears the screen, sets the window title, rings the bell.
  static inline const std::string kSmuggled = "X\x1b[2J\x1b]0;t\x07Y";
  static inline const std::string kSmuggledShown = "X\\x1B[2J\\x1B]0;t\\x07Y";

  testing::Host host_;
};

// An environment, and whether the run's console text arrives in UTF-8.
struct FormCase {
  const char* what;
  std::map<std::string, std::string> env;
  bool utf8;
  std::string warning = "";  // told after the banner: a setting that cannot be read
};

// Pseudo-terminals are POSIX; a Windows console is a window of its own.
#ifndef _WIN32
TEST_F(ConsoleCodeset, ATerminalGetsTheFormItsLocaleOrTheSettingAsks) {
  const std::vector<FormCase> cases = {
      {"UTF-8 locale", {{"LANG", "C.UTF-8"}}, true},
      {"LC_ALL before LANG", {{"LANG", "C"}, {"LC_ALL", "C.UTF-8"}}, true},
      {"LC_CTYPE decides the codeset", {{"LANG", "C"}, {"LC_CTYPE", "C.UTF-8"}}, true},
      {"no locale: the terminal reads bytes", {}, false},
      {"an ASCII locale", {{"LANG", "C"}}, false},
      {"sjis setting on a UTF-8 terminal", {{"LANG", "C.UTF-8"}, {"MBZAP_CONSOLE", "sjis"}}, false},
      {"utf-8 setting on an ASCII terminal", {{"LANG", "C"}, {"MBZAP_CONSOLE", "utf-8"}}, true},
      {"another setting is told and ignored",
       {{"LANG", "C.UTF-8"}, {"MBZAP_CONSOLE", "latin1"}},
       true,
       "mbzap: MBZAP_CONSOLE: \"latin1\" is not sjis or utf-8; the text follows the locale's "
       "codeset, as without it\n"},
  };
  for (const FormCase& c : cases) {
    const testing::TerminalResult r = onTerminal("AB000001", c.env);
    EXPECT_TRUE(r.prompted) << c.what << ": the question was not visible before the answer";
    EXPECT_EQ(r.status, 0) << c.what;
    std::string expected = cancelled("AB000001", "やまだ");
    expected.insert(banner().size(), c.warning);
    EXPECT_EQ(r.shown, c.utf8 ? expected : sjis(expected)) << c.what;
  }
}

#endif

TEST_F(ConsoleCodeset, PipesAndFilesFollowTheLocalesCodesetAsTerminalsDo) {
  const std::vector<FormCase> cases = {
#ifndef _WIN32
      {"UTF-8 locale", {{"LANG", "C.UTF-8"}}, true},
      {"LC_ALL before LANG", {{"LANG", "C"}, {"LC_ALL", "C.UTF-8"}}, true},
      {"the C locale", {{"LANG", "C"}}, false},
      {"sjis setting in a UTF-8 locale", {{"LANG", "C.UTF-8"}, {"MBZAP_CONSOLE", "sjis"}}, false},
#else
      {"code page 932", {}, false},  // the system's ANSI code page
#endif
      {"sjis setting", {{"MBZAP_CONSOLE", "sjis"}}, false},
      {"utf-8 setting", {{"MBZAP_CONSOLE", "utf-8"}}, true},
  };
  for (const FormCase& c : cases) {
    testing::RunOptions options;
    options.workDir = host_.dir();
    options.input = "n\n";
    options.env = c.env;
    const testing::RunResult r = host_.run({"AB000001"}, options);
    EXPECT_EQ(r.status, 0) << c.what;
    const std::string expected = cancelled("AB000001", "やまだ");
    EXPECT_EQ(r.out, c.utf8 ? expected : sjis(expected)) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
#ifndef _WIN32
    // Into a file as into a pipe.
    const std::string file = host_.file("out.txt");
    options.env["OUT_FILE"] = file;
    const testing::RunResult filed =
        host_.run({"AB000001"}, options, {"/bin/sh", "-c", "exec \"$0\" \"$@\" > \"$OUT_FILE\""});
    EXPECT_EQ(filed.status, 0) << c.what;
    const std::optional<testing::Bytes> bytes = testing::readFile(file);
    ASSERT_TRUE(bytes.has_value()) << c.what;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), c.utf8 ? expected : sjis(expected))
        << c.what;
#endif
  }
}

#ifndef _WIN32
TEST_F(ConsoleCodeset, ErrorsOnATerminalAreConvertedToo) {
  const testing::TerminalResult r = onTerminal("AB000099", {{"LANG", "C.UTF-8"}}, "");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.shown, banner() + testing::invalidId("AB000001", "AB000002", asUtf8));
}

TEST_F(ConsoleCodeset, AHandleCannotSendControlSequencesToATerminal) {
  const std::vector<std::map<std::string, std::string>> terminals = {
      {{"LANG", "C.UTF-8"}}, {{"LANG", "C"}}, {{"LANG", "C.UTF-8"}, {"MBZAP_CONSOLE", "sjis"}}};
  for (const auto& env : terminals) {
    const testing::TerminalResult r = onTerminal("AB000002", env);
    EXPECT_TRUE(r.prompted);
    EXPECT_EQ(r.shown.find('\x1b'), std::string::npos) << r.shown;
    EXPECT_EQ(r.shown.find('\x07'), std::string::npos) << r.shown;
    EXPECT_NE(r.shown.find("AB000002 " + kSmuggledShown + " "), std::string::npos) << r.shown;
  }
  // Through a pipe the bytes are the member file's own.
  testing::RunOptions options;
  options.workDir = host_.dir();
  options.input = "n\n";
  const testing::RunResult piped = host_.run({"AB000002"}, options);
  EXPECT_EQ(piped.out, sjis(cancelled("AB000002", "")).insert(banner().size() + 9, kSmuggled));
}
#else
// (A Windows console is a window of its own, which wine does not give a test.)
TEST_F(ConsoleCodeset, APipeGetsAHandleAsItStandsUnlessUtf8IsAskedFor) {
  testing::RunOptions options;
  options.workDir = host_.dir();
  options.input = "n\n";
  const testing::RunResult piped = host_.run({"AB000002"}, options);
  EXPECT_EQ(piped.out, sjis(cancelled("AB000002", "")).insert(banner().size() + 9, kSmuggled));
  // Text made for a terminal never carries the control bytes.
  options.env["MBZAP_CONSOLE"] = "utf-8";
  const testing::RunResult converted = host_.run({"AB000002"}, options);
  EXPECT_EQ(converted.out, cancelled("AB000002", kSmuggledShown));
}
#endif

}  // namespace
}  // namespace kx
