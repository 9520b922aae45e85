// The start of a run, the same in both programs: the built mbzap and mblist
// run for real on one host folder, each asked the same questions.
#include "kx/front/program_start.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "expected_texts.h"
#include "test_support.h"

namespace kx {
namespace {

using testing::banner;
using testing::ConfigBytes;
using testing::RecordBytes;
using testing::RunOptions;
using testing::RunResult;
using testing::sjis;

const std::string kTryMbzap = "Try 'mbzap --help' for more.\n";
const std::string kMblistUsage = testing::listUsage();
const std::string kTryMblist = "Try 'mblist --help' for more.\n";

class ProgramStart : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.writeMembers({RecordBytes::member(0, "Sysop", 7), RecordBytes::member(1, "one"),
                        RecordBytes::member(2, "two"), RecordBytes::member(3, sjis("さん"))});
    before_ = *host_.members();
  }

  RunResult zap(const std::vector<std::string>& args, const std::string& input = "n\n",
                std::map<std::string, std::string> env = {}) const {
    return host_.run(args, input, {}, env);
  }
  RunResult list(const std::vector<std::string>& args,
                 std::map<std::string, std::string> env = {}) const {
    RunOptions options;
    options.env = std::move(env);
    return host_.list(args, options);
  }
  bool unchanged() const { return host_.members() == before_; }

  testing::Host host_{{.lister = true}};
  testing::Bytes before_;
};

// "--host --help": --help is the folder --host names, in both programs, as
// any value of an option is its value; a --help of its own is answered.
TEST_F(ProgramStart, AnOptionsValueIsNeverTakenForARequest) {
  const std::string notThere = testing::where("--help", "No such file or directory");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--host", "--help", "AB000001"},
                                             {"--host=--help", "AB000001"},
                                             {"AB000001", "--host", "--version"}}) {
    const RunResult r = zap(args);
    EXPECT_EQ(r.status, 255) << args[0];
    EXPECT_EQ(r.out, banner()) << args[0];
    const std::string folder = args.back() == "--version" ? "--version" : "--help";
    EXPECT_EQ(r.err, testing::where(folder, "No such file or directory")) << args[0];
  }
  // --from's FILE too, whatever it looks like.
  RunResult r = zap({"--from", "--help"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, banner());
  EXPECT_EQ(r.err, notThere);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--host", "--help"}, {"--host=--help"}, {"--json", "--host", "--help"}}) {
    const RunResult listed = list(args);
    EXPECT_EQ(listed.status, 255) << args[0];
    EXPECT_EQ(listed.out, "") << args[0];
    EXPECT_EQ(listed.err, testing::where("--help", "No such file or directory", "mblist"))
        << args[0];
  }
  EXPECT_TRUE(unchanged());

  // After the value, --help is a request again: answered before anything is loaded.
  r = zap({"--host", host_.dir(), "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, testing::help(host_.dir()));
  const RunResult listed = list({"--host", host_.dir(), "--help"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out.substr(0, kMblistUsage.size()), kMblistUsage);
  EXPECT_TRUE(unchanged());
}

// An ID never begins with "--": a long option the program does not know is
// a usage error that names it, and nothing is looked at.
TEST_F(ProgramStart, ALongOptionTheProgramDoesNotKnowIsAUsageError) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // after "PROGRAM: "
  };
  const Case both[] = {
      {{"--frm", "stale.txt"}, "unknown option --frm\n"},
      {{"AB000001", "--helpme"}, "unknown option --helpme\n"},
      {{"--frm=stale.txt", "--yse"}, "unknown option --frm=stale.txt\n"},
      {{"--help=1"}, "unknown option --help=1\n"},
  };
  for (const Case& c : both) {
    const RunResult zapped = zap(c.args);
    EXPECT_EQ(zapped.status, 255) << c.args[0];
    EXPECT_EQ(zapped.out, banner()) << c.args[0];
    EXPECT_EQ(zapped.err, "mbzap: " + c.error + kTryMbzap) << c.args[0];
    const RunResult listed = list(c.args);
    EXPECT_EQ(listed.status, 255) << c.args[0];
    EXPECT_EQ(listed.out, "") << c.args[0];
    EXPECT_EQ(listed.err, "mblist: " + c.error + kMblistUsage + kTryMblist) << c.args[0];
  }
  // Each program's own options: mbzap's are whole words, and take no value
  // that they do not take.
  const Case mbzap[] = {
      {{"--ye", "AB000001"}, "unknown option --ye\n"},
      {{"--find", "x"}, "unknown option --find\n"},
      {{"--yes=1", "AB000001"}, "option --yes takes no value\n"},
      {{"--trim=all"}, "option --trim takes no value\n"},
  };
  for (const Case& c : mbzap) {
    const RunResult r = zap(c.args, "y\n");
    EXPECT_EQ(r.status, 255) << c.args[0];
    EXPECT_EQ(r.out, banner()) << c.args[0];
    EXPECT_EQ(r.err, "mbzap: " + c.error + kTryMbzap) << c.args[0];
  }
  const RunResult listed = list({"--from", "x"});
  EXPECT_EQ(listed.status, 255);
  EXPECT_EQ(listed.err, "mblist: unknown option --from\n" + kMblistUsage + kTryMblist);
  EXPECT_TRUE(unchanged());
  // --help and --version are still answered first.
  EXPECT_EQ(zap({"--frm", "--help"}).status, 0);
  EXPECT_EQ(list({"--frm", "--version"}).out, testing::version("mblist"));
  // "--" alone is no long option: mbzap's DOS option, ignored; mblist's end of options.
  const RunResult dos = zap({"--", "AB000001"});
  EXPECT_EQ(dos.status, 0);
  EXPECT_EQ(dos.out, banner() + testing::question(testing::Op::kErase, "AB000001", "one") +
                         testing::cancelled());
}

// What a typed ID names, by one rule: its Shift-JIS form of at most 79
// bytes, on mbzap's command line, in a line of mbzap --from and in mblist --id.
TEST_F(ProgramStart, ATypedIdNamesTheSameRecordInBothProgramsAndInAList) {
  // Bare record numbers allowed, so that a long text can still be a number.
  host_.writeConfig(ConfigBytes::standard().byte(865, 1).bytes);
  const std::string handle = sjis("さん");
  struct Case {
    std::string what;
    std::string id;  // as typed and as listed
    bool namesRecord3;
    std::map<std::string, std::string> env;
    testing::Form form;
  };
  std::vector<Case> cases = {
      {"79 bytes", std::string(78, '0') + "3", true, {}, sjis},
      {"80 bytes", std::string(79, '0') + "3", false, {}, sjis},
      {"101 bytes", std::string(100, '0') + "3", false, {}, sjis},
  };
#ifndef _WIN32
  // Typed and listed in UTF-8: the cap counts the Shift-JIS bytes. 30 kana
  // are 90 bytes of UTF-8 and 60 of Shift-JIS; 40 are 80 of Shift-JIS.
  std::string kana30, kana40;
  for (int i = 0; i < 30; ++i) kana30 += "あ";
  for (int i = 0; i < 40; ++i) kana40 += "あ";
  cases.push_back(
      {"60 bytes as Shift-JIS", "3" + kana30, true, {{"MBZAP_CONSOLE", "utf-8"}}, testing::asUtf8});
  cases.push_back({"81 bytes as Shift-JIS",
                   "3" + kana40,
                   false,
                   {{"MBZAP_CONSOLE", "utf-8"}},
                   testing::asUtf8});
#endif
  const std::string listFile = host_.file("ids.txt");
  for (const Case& c : cases) {
    const testing::Form form = c.form;
    const std::string shownHandle = form == sjis ? handle : "さん";
    const std::string invalid =
        testing::invalidId("AB000001", "AB000003", form == sjis ? sjis : testing::asUtf8);
    // mbzap ID: the member is shown and asked about, or the ID refused.
    const RunResult typed = zap({c.id}, "n\n", c.env);
    // mbzap --from: the same line in a list.
    testing::writeFile(listFile, c.id);
    const RunResult fromList = zap({"--from", listFile}, "n\n", c.env);
    // mblist --id.
    const RunResult shown = list({"--id", c.id}, c.env);
    if (c.namesRecord3) {
      EXPECT_EQ(typed.status, 0) << c.what << typed.err;
      EXPECT_EQ(typed.out,
                banner() + testing::question(testing::Op::kErase, "AB000003", shownHandle, form) +
                    testing::cancelled(form))
          << c.what;
      EXPECT_EQ(fromList.status, 0) << c.what << fromList.err;
      EXPECT_EQ(fromList.out, banner() + "AB000003 " + shownHandle + "\n" +
                                  testing::listQuestion(testing::Op::kErase, 1, form) +
                                  testing::cancelled(form))
          << c.what;
      EXPECT_EQ(shown.status, 0) << c.what << shown.err;
      EXPECT_NE(shown.out.find("AB000003"), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(typed.status, 255) << c.what;
      EXPECT_EQ(typed.err, invalid) << c.what;
      EXPECT_EQ(fromList.status, 255) << c.what;
      EXPECT_EQ(fromList.err,
                invalid + testing::where(listFile + ":1", "\"" + c.id + "\" names no member"))
          << c.what;
      EXPECT_EQ(shown.status, 255) << c.what;
      EXPECT_EQ(shown.out, "") << c.what;
      EXPECT_EQ(shown.err, invalid) << c.what;
    }
  }
  EXPECT_TRUE(unchanged());
}

}  // namespace
}  // namespace kx
