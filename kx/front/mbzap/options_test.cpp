// The program's entry, run for real: a copy of the built program in a
// temporary host folder, KX.BIN written byte by byte, pipes for the console.
#include "kx/front/mbzap/options.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "expected_texts.h"
#include "test_support.h"

namespace kx {
namespace {

using testing::banner;
using testing::ConfigBytes;
using testing::configFaulty;
using testing::RecordBytes;
using testing::RunOptions;
using testing::RunResult;
using testing::sjis;
using testing::usage;

class ProgramEntry : public ::testing::Test {
 protected:
  bool memberFileExists() const { return testing::exists(host_.idDat()); }

  // No KX.BIN: each test writes the one it needs.
  testing::Host host_{{.config = false}};
};

TEST_F(ProgramEntry, FaultyConfigurationIsReportedOnStandardOutput) {
  struct Case {
    const char* what;
    std::size_t size;  // 0: no KX.BIN at all
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"missing", 0, {"AB000001"}},
      {"one byte short", 2047, {"AB000001"}},
      {"empty", 1, {}},
      // The configuration is looked at before the arguments.
      {"short, with a question", 2047, {"/?"}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(host_.kxBin());
    if (c.size != 0) host_.writeConfig(testing::Bytes(c.size == 1 ? 0 : c.size, 0));
    const RunResult r = host_.run(c.args);
    EXPECT_EQ(r.status, 255) << c.what;
    EXPECT_EQ(r.out, banner() + configFaulty()) << c.what;
    // Where and why on standard error: a missing file told apart from a short one.
    EXPECT_EQ(r.err, testing::where(host_.kxBin(),
                                    c.size == 0 ? testing::notThere() : "shorter than 2048 bytes"))
        << c.what;
    EXPECT_FALSE(memberFileExists()) << c.what;
  }
}

TEST_F(ProgramEntry, QuestionOptionShowsTheUsage) {
  host_.writeConfig(ConfigBytes::standard().bytes);
  const std::vector<std::vector<std::string>> argLists = {
      {"/?"}, {"-?"}, {"/?more"}, {"AB000001", "/?"}, {"/?", "AB000001", "/l"}, {"/l", "-?"},
  };
  for (const auto& args : argLists) {
    const RunResult r = host_.run(args);
    EXPECT_EQ(r.status, 255) << args[0];
    EXPECT_EQ(r.out, banner()) << args[0];
    EXPECT_EQ(r.err, usage()) << args[0];
    EXPECT_FALSE(memberFileExists()) << args[0];
  }
}

TEST_F(ProgramEntry, LongOptionsAreAnsweredBeforeAnythingIsLoaded) {
  struct Case {
    std::vector<std::string> args;
    bool help;  // else the version
  };
  const Case cases[] = {
      {{"--help"}, true},
      {{"AB000001", "--help"}, true},
      {{"/l", "--help", "AB000001"}, true},
      {{"--version"}, false},
      {{"--version", "--help"}, false},
      {{"/?", "--help"}, true},
  };
  // With no configuration at all, and with one: neither is looked at.
  for (const bool withConfig : {false, true}) {
    std::filesystem::remove(host_.kxBin());
    if (withConfig) host_.writeConfig(ConfigBytes::standard().bytes);
    for (const Case& c : cases) {
      const RunResult r = host_.run(c.args);
      EXPECT_EQ(r.status, 0) << c.args[0];
      EXPECT_EQ(r.out, c.help ? testing::help(host_.dir()) : testing::version()) << c.args[0];
      EXPECT_EQ(r.err, "") << c.args[0];
      EXPECT_FALSE(memberFileExists()) << c.args[0];
    }
  }
  // Only the whole word: more letters make a long option mbzap does not know.
  const RunResult r = host_.run({"--helpme"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, banner());
  EXPECT_EQ(r.err, "mbzap: unknown option --helpme\nTry 'mbzap --help' for more.\n");
}

TEST_F(ProgramEntry, LastRecordWithAnIdIsRefusedWithoutOpeningTheMemberFile) {
  host_.writeConfig(ConfigBytes::standard().bytes);
  const std::vector<std::vector<std::string>> argLists = {
      {"/l", "AB000001"},
      {"AB000001", "/l"},
      {"-lmore", "x"},
      {"x", "-l", "/L"},
      {std::string(200, 'A'), "/l"},
  };
  for (const auto& args : argLists) {
    const RunResult r = host_.run(args);
    EXPECT_EQ(r.status, 255) << args[0];
    EXPECT_EQ(r.out, banner()) << args[0];
    EXPECT_EQ(r.err, testing::idWithLastRecord()) << args[0];
    EXPECT_FALSE(memberFileExists()) << args[0];
  }
}

#ifdef _WIN32
TEST_F(ProgramEntry, FindsItsFilesBesideItselfFromAnyFolder) {
  // A KX.BIN in the working folder must not be taken for the host's.
  const testing::Host elsewhere({.program = false});
  // The first argument is what the starter typed; the system knows the file.
  for (const std::optional<std::string>& argv0 :
       {std::optional<std::string>(), std::optional<std::string>("MBZAP.EXE"),
        std::optional<std::string>("..\\MBZAP.EXE"), std::optional<std::string>("")}) {
    RunOptions options;
    options.workDir = elsewhere.dir();
    options.argv0 = argv0;
    const RunResult r = host_.run({"/?"}, options);
    EXPECT_EQ(r.status, 255) << argv0.value_or(host_.program());
    EXPECT_EQ(r.out, banner() + configFaulty()) << argv0.value_or(host_.program());
  }
  host_.writeConfig(ConfigBytes::standard().bytes);
  RunOptions options;
  options.workDir = elsewhere.dir();
  options.argv0 = "MBZAP";
  EXPECT_EQ(host_.run({"/?"}, options).err, usage());
}

TEST_F(ProgramEntry, StartedThroughPathUsesTheProgramFile) {
  host_.writeConfig(ConfigBytes::standard().bytes);
  testing::TempDir elsewhere;
  const std::string shell = testing::systemFolder() + "\\cmd.exe";
  RunOptions options;
  options.workDir = elsewhere.path();
  options.env["PATH"] = host_.dir() + ";" + testing::systemFolder();
  // Started by name alone: the command interpreter finds it through PATH.
  const RunResult r = testing::run(shell, {"/c", "MBZAP /?"}, options);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, banner());
  EXPECT_EQ(r.err, usage());
}
#else
TEST_F(ProgramEntry, FindsItsFilesBesideItselfFromAnyFolder) {
  // A KX.BIN in the working folder must not be taken for the host's.
  const testing::Host elsewhere({.program = false});
  const std::string relative = std::filesystem::relative(host_.program(), elsewhere.dir()).string();
  for (const std::string& how : {host_.program(), relative}) {
    RunOptions options;
    options.workDir = elsewhere.dir();
    const RunResult r = testing::run(how, {"/?"}, options);
    EXPECT_EQ(r.status, 255) << how;
    EXPECT_EQ(r.out, banner() + configFaulty()) << how;
  }
  host_.writeConfig(ConfigBytes::standard().bytes);
  RunOptions options;
  options.workDir = elsewhere.dir();
  EXPECT_EQ(testing::run(relative, {"/?"}, options).err, usage());
}

TEST_F(ProgramEntry, ALinkInAHostFolderUsesThatFolder) {
  const testing::Host other({.program = false});
  const std::string link = other.file("mbzap");
  ASSERT_EQ(::symlink(host_.program().c_str(), link.c_str()), 0);
  // The link's folder holds a good KX.BIN, the program's own folder none.
  const RunResult r = testing::run(link, {"/?"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, banner());
  EXPECT_EQ(r.err, usage());
}

TEST_F(ProgramEntry, StartedThroughPathUsesTheProgramFile) {
  host_.writeConfig(ConfigBytes::standard().bytes);
  testing::TempDir elsewhere;
  RunOptions options;
  options.workDir = elsewhere.path();
  options.env["PATH"] = host_.dir() + ":/usr/bin:/bin";
  // Started by name alone: the shell finds it through PATH.
  const RunResult r = testing::run("/bin/sh", {"-c", "exec mbzap /?"}, options);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, banner());
  EXPECT_EQ(r.err, usage());
}

#endif

TEST_F(ProgramEntry, AHostFolderWhoseLastByteIs0x5CKeepsItsName) {
  // The katakana "so" is 0x83 0x5C: its second byte is no separator, so the
  // files are looked for inside that folder, not beside a file named "ソKX.BIN".
  const std::string folder = host_.dir() + testing::kSeparator + sjis("ソ");
  ASSERT_EQ(testing::makeFolder(folder), 0);
  const std::string program = testing::installProgram(folder);
  testing::writeFile(folder + testing::kSeparator + "KX.BIN", ConfigBytes::standard().bytes);
  const RunResult r = testing::run(program, {});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, banner());
  EXPECT_EQ(r.err, usage());
  EXPECT_TRUE(testing::exists(folder + testing::kSeparator + "ID.DAT"));
  EXPECT_FALSE(testing::exists(folder + "ID.DAT"));
}

#ifndef _WIN32
// (Under Windows a program in a folder of more than 255 bytes passes the
// narrow calls' MAX_PATH and cannot be started by them.)
TEST_F(ProgramEntry, HomeFolderTooLongIsRefused) {
  // A folder of more than 255 bytes cannot be held whole; cut, it would name another.
  std::string deep = host_.dir();
  while (deep.size() <= 300) {
    deep += testing::kSeparator + std::string(60, 'd');
    std::filesystem::create_directory(deep);
  }
  const std::string program = testing::installProgram(deep);
  testing::writeFile(deep + testing::kSeparator + "KX.BIN", ConfigBytes::standard().bytes);
  const RunResult r = testing::run(program, {"/?"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, banner());
  EXPECT_EQ(r.err, testing::homeTooLong() + testing::where(deep, "File name too long"));
  EXPECT_FALSE(testing::exists(deep + testing::kSeparator + "ID.DAT"));
  // --help there says so, not that the folder cannot be found.
  const RunResult help = testing::run(program, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("This program's folder is longer than 255 bytes, too long for a host: " +
                          deep + "\n"),
            std::string::npos)
      << help.out;
}

#endif

// mbzap --host DIR: the host's files from DIR, the program's folder untouched.
TEST(HostOption, TheNamedFolderIsTheHost) {
  const testing::Host program({.config = false});  // the program alone, as on the PATH
  const testing::Host host({.program = false});
  const std::string erased = sjis("やまだ");
  struct Case {
    std::vector<std::string> args;
    testing::Op op;
  };
  const Case cases[] = {
      {{"--host", host.dir(), "AB000001"}, testing::Op::kErase},
      {{"AB000001", "--host=" + host.dir() + testing::kSeparator}, testing::Op::kErase},
      {{"/l", "--host", host.dir()}, testing::Op::kRemoveLast},
  };
  for (const Case& c : cases) {
    host.writeMembers({RecordBytes::member(0, "Sysop", 7), RecordBytes::member(1, erased, 0)});
    RunOptions options;
    options.input = "y\n";
    options.workDir = program.dir();
    const RunResult r = testing::run(program.program(), c.args, options);
    EXPECT_EQ(r.status, 0) << c.args[0] << r.err;
    EXPECT_EQ(r.out, banner() + testing::question(c.op, "AB000001", erased) +
                         testing::done(c.op, "AB000001", erased))
        << c.args[0];
    EXPECT_EQ(host.members()->size(), c.op == testing::Op::kErase ? 4096u : 2048u) << c.args[0];
    EXPECT_FALSE(testing::exists(program.idDat())) << c.args[0];
  }
}

TEST(HostOption, RefusalsSayWhichFolder) {
  const testing::Host program({.config = false});
  const testing::Host empty({.program = false, .config = false});
  // Not on the command line: the program's own folder was looked in.
  RunResult r = testing::run(program.program(), {"AB000001"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, banner() + configFaulty());
  EXPECT_EQ(r.err, testing::where(program.kxBin(), testing::notThere()));
  // Named: the folder named, which has no KX.BIN.
  r = testing::run(program.program(), {"--host", empty.dir(), "AB000001"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, banner() + configFaulty());
  EXPECT_EQ(r.err, testing::where(empty.kxBin(), testing::notThere(true)));
  // A folder that is not there, a file that is no folder, no folder at all.
  const std::string missing = empty.file("nowhere");
  r = testing::run(program.program(), {"--host", missing, "AB000001"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, banner());
  EXPECT_EQ(r.err, testing::where(missing, "No such file or directory"));
  EXPECT_FALSE(testing::exists(missing));
  testing::writeFile(empty.file("plain"), testing::Bytes(3, 'x'));
  r = testing::run(program.program(), {"--host", empty.file("plain")});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, testing::where(empty.file("plain"), std::strerror(ENOTDIR)));
  r = testing::run(program.program(), {"AB000001", "--host"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, banner());
  EXPECT_EQ(r.err, usage());
  EXPECT_FALSE(testing::exists(program.idDat()));
}

#ifndef _WIN32
TEST(HostOption, ANamedFolderTooLongIsRefusedAsTheHostFolder) {
  const testing::Host program({.config = false});
  std::string deep = program.dir();
  while (deep.size() <= 300) {
    deep += testing::kSeparator + std::string(60, 'h');
    std::filesystem::create_directory(deep);
  }
  testing::writeFile(deep + testing::kSeparator + "KX.BIN", ConfigBytes::standard().bytes);
  const RunResult r = testing::run(program.program(), {"--host", deep, "AB000001"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, banner());
  EXPECT_EQ(r.err, testing::hostTooLong() + testing::where(deep, "File name too long"));
  EXPECT_FALSE(testing::exists(deep + testing::kSeparator + "ID.DAT"));
  // mblist names the same subject.
  const RunResult listed = testing::run(testing::builtLister(), {"--host", deep});
  EXPECT_EQ(listed.status, 255);
  EXPECT_EQ(listed.err,
            testing::hostTooLong() + testing::where(deep, "File name too long", "mblist"));
}
#endif

TEST(ParseArguments, LastIdWinsAndOptionsCountByTwoCharacters) {
  struct Case {
    std::vector<std::string> args;
    bool proceeds;
    int lastRecordMode;
    std::string idArg;  // whole: what it names is the start's rule
  };
  const Case cases[] = {
      {{}, true, 0, ""},
      {{"AB1", "AB2"}, true, 0, "AB2"},
      {{"/l"}, true, 1, ""},
      {{"-lfoo"}, true, 1, ""},
      {{"/L"}, true, 0, ""},
      {{"/", "-", "/x", "--"}, true, 0, ""},
      {{"/?", "AB1"}, false, 0, ""},
      {{std::string(80, 'a')}, true, 0, std::string(80, 'a')},
      {{std::string(80, 'a'), "AB3"}, true, 0, "AB3"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"mbzap"};
    for (const auto& a : c.args) argv.push_back(a.c_str());
    ZapRequest request;
    EXPECT_EQ(parseArguments(static_cast<int>(argv.size()), argv.data(), &request), c.proceeds);
    if (!c.proceeds) continue;
    EXPECT_EQ(request.lastRecordMode, c.lastRecordMode);
    EXPECT_EQ(request.idArg, c.idArg);
  }
}

}  // namespace
}  // namespace kx
