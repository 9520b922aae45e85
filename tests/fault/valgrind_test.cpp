// The program's main paths and its refusals, run under valgrind: no read or
// write out of bounds, no use of uninitialised bytes, no leak.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fault_support.h"

namespace kx::testing {
namespace {

// One run of the program: prepare sets up the host, then args and input go in and status is the
// exit status wanted. The name also becomes the test's name, so it must be unique and hold only
// letters, digits and underscores.
struct ValgrindCase {
  std::string name;
  std::vector<std::string> args;
  std::string input;
  int status;
  std::function<void(const Host&)> prepare;  // beyond the usual host
  // Zero would be a real limit, so "none" has to be negative. The torn write uses 2 * 2048 + 1000
  // = 5096: record 2 begins at 4096, so no more than its first 1000 bytes fit below the limit.
  std::int64_t sizeLimit = -1;               // a file-size limit for the run, if not -1
};

// GoogleTest finds this by argument-dependent lookup and shows the name in place of the raw bytes
// of the struct.
void PrintTo(const ValgrindCase& c, std::ostream* out) { *out << c.name; }

std::vector<ValgrindCase> valgrindCases() {
  const auto usual = [](const Host& h) { h.writeMembers(usualRecords()); };
  return {
      {"erase", {"AB000002"}, "y\n", 0, usual},
      {"erase_cancelled", {"AB000002"}, "n\n", 0, usual},
      {"remove_last", {"/l"}, "y\n", 0, usual},
      {"invalid_id", {std::string(200, '9')}, "y\n", 255, usual},
      {"sysop", {"sysop"}, "y\n", 255, usual},
      {"usage", {}, "", 255, usual},
      {"config_faulty",
       {"AB000002"},
       "y\n",
       255,
       [](const Host& h) { h.writeConfig(Bytes(100, 'x')); }},
      {"member_file_a_folder",
       {"/l"},
       "y\n",
       255,
       [](const Host& h) { std::filesystem::create_directory(h.idDat()); }},
      // A write torn by the limit, and put back.
      {"erase_torn_and_undone", {"AB000002"}, "y\n", 255, usual, 2 * 2048 + 1000},
  };
}

class UnderValgrind : public ::testing::TestWithParam<ValgrindCase> {};

TEST_P(UnderValgrind, RunsClean) {
  const std::string valgrind = findProgram("valgrind");
  if (valgrind.empty()) GTEST_SKIP() << "valgrind is not installed (Debian package valgrind)";
  const ValgrindCase& c = GetParam();
  Host host;
  c.prepare(host);
  const std::string log = host.dir() + "/valgrind.log";
  std::vector<std::string> wrapper;
  if (c.sizeLimit >= 0) {
    const std::string prlimit = findProgram("prlimit");
    if (prlimit.empty()) GTEST_SKIP() << "prlimit is not installed (Debian package util-linux)";
    wrapper = {prlimit, "--fsize=" + std::to_string(c.sizeLimit), "--"};
  }
  // With -q a run without errors leaves the log empty, which the last check relies on. Status 99
  // differs from the 0 and 255 the cases expect, so an error found also fails the status check.
  const std::vector<std::string> checker = {valgrind,
                                            "-q",
                                            "--error-exitcode=99",
                                            "--leak-check=full",
                                            "--show-leak-kinds=definite,indirect",
                                            "--errors-for-leak-kinds=definite,indirect",
                                            "--vgdb=no",
                                            "--log-file=" + log};
  if (wrapper.empty()) {
    wrapper = checker;
  } else {
    // prlimit goes first and starts valgrind, which inherits the limit along with the program. The
    // log file is therefore bound by it too.
    wrapper.insert(wrapper.end(), checker.begin(), checker.end());
  }
  const RunResult r = host.run(c.args, c.input, wrapper);
  const std::optional<Bytes> report = readFile(log);
  // A log that cannot be read becomes a non-empty text, so a run in which valgrind never started
  // cannot pass as one without faults.
  const std::string text = report ? std::string(report->begin(), report->end()) : "(no log)";
  EXPECT_EQ(r.status, c.status) << text;
  EXPECT_EQ(text, "") << "valgrind found faults";
}

INSTANTIATE_TEST_SUITE_P(Valgrind, UnderValgrind, ::testing::ValuesIn(valgrindCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kx::testing
