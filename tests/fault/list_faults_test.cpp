// mblist under real faults: every system call on KX.BIN and ID.DAT fails in
// turn through strace's fault injection, and each run either lists the file
// whole or refuses with a message and the line that says where and why,
// never leaving a listing that is not a part of the whole one; and a trace
// of every run shows that nothing is opened for writing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "fault_support.h"

namespace kx::testing {
namespace {

// A file of two blocks and a part of a third: 600 records.
std::vector<RecordBytes> manyRecords() {
  std::vector<RecordBytes> records;
  for (std::int32_t n = 0; n < 600; ++n) {
    RecordBytes r = RecordBytes::member(n, "member" + std::to_string(n), n == 0 ? 7 : 2);
    if (n == 0) r.bytes[1079] = 0x31, r.bytes[1080] = 0x7D;  // the key word in use
    if (n % 2 == 1) r.scrambled(1).masked(kRecordMask);
    records.push_back(r);
  }
  return records;
}

std::string strace() { return findProgram("strace"); }

std::map<std::string, std::string> environment() {
  std::map<std::string, std::string> env = {{"TZ", "JST-9"}, {"KX_LOCK_WAIT_MS", "0"}};
  // LeakSanitizer cannot run under a tracer.
  if (sanitized()) env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1";
  return env;
}

RunResult traced(const Host& host, const std::vector<std::string>& args,
                 const std::vector<std::string>& options) {
  std::vector<std::string> all = options;
  all.push_back("--");
  all.push_back(host.lister());
  all.insert(all.end(), args.begin(), args.end());
  RunOptions run;
  run.env = environment();
  return testing::run(strace(), all, run);
}

TEST(ListFaults, EveryFailedCallOnTheFilesEndsInTheWholeListingOrARefusal) {
  if (strace().empty()) GTEST_SKIP() << "strace is not installed (Debian package strace)";
  Host host({.program = false, .lister = true});
  const Bytes before = host.writeMembers(manyRecords());
  const Bytes config = readFile(host.kxBin()).value();
  RunOptions plain;
  plain.env = environment();
  const std::vector<std::vector<std::string>> forms = {{"--json"}, {"--check"}};
  const std::string log = host.file("strace.log");
  const std::vector<std::string> refusals = {cannotOpen(), cannotRead(), inUse()};
  for (const auto& form : forms) {
    const RunResult whole = host.list(form, plain);
    ASSERT_EQ(whole.status, 0) << whole.err;
    // ENXIO beside EIO: a reason lost on the way reads as EIO.
    for (const auto& [error, reason] : {std::pair{"EIO", EIO}, std::pair{"ENXIO", ENXIO}}) {
      for (const char* call :
           {"openat", "newfstatat", "fstat", "fcntl", "lseek", "read", "pread64", "close"}) {
        int injected = 0;
        for (int n = 1;; ++n) {
          ASSERT_LE(n, 200) << call << ": the sweep does not come to an end";
          const RunResult r = traced(
              host, form,
              {"-f", "-o", log, "-P", host.kxBin(), "-P", host.idDat(), "-e",
               "inject=" + std::string(call) + ":error=" + error + ":when=" + std::to_string(n)});
          const std::string trace = [&] {
            const std::optional<Bytes> t = readFile(log);
            return t ? std::string(t->begin(), t->end()) : std::string();
          }();
          const std::string what = form[0] + " with " + call + " failing (" + error +
                                   ") at its call " + std::to_string(n) + "\n" + readable(r.err) +
                                   trace;
          EXPECT_EQ(readFile(host.idDat()), before) << what;
          EXPECT_EQ(readFile(host.kxBin()), config) << what;
          if (trace.find("(INJECTED)") == std::string::npos) {
            EXPECT_EQ(r.status, 0) << what;
            EXPECT_EQ(r.out, whole.out) << what;
            break;
          }
          ++injected;
          if (r.status == 0) {
            // A failure that was tried again, or one that did not matter.
            EXPECT_EQ(r.out, whole.out) << what;
            continue;
          }
          ASSERT_EQ(r.status, 255) << what;
          // A refusal, then the line that says where and why.
          const std::regex line("mblist: (.*): ([^\n]+)\n$");
          std::smatch where;
          ASSERT_TRUE(std::regex_search(r.err, where, line)) << what;
          const std::string path = where[1];
          EXPECT_TRUE(path == host.kxBin() || path == host.idDat()) << what;
          // The reason is the failed call's.
          EXPECT_EQ(where[2].str(), std::strerror(reason)) << what;
          if (path == host.kxBin()) {
            // Standard output holds only the listing: the refusal is on standard error.
            EXPECT_EQ(r.out, "") << what;
            EXPECT_EQ(r.err.substr(0, where.position(0)), configFaulty()) << what;
          } else {
            const std::string refusal = r.err.substr(0, where.position(0));
            EXPECT_NE(std::find(refusals.begin(), refusals.end(), refusal), refusals.end()) << what;
            // What was written is the start of the whole listing.
            EXPECT_EQ(whole.out.compare(0, r.out.size(), r.out), 0) << what;
          }
        }
        RecordProperty(form[0] + "_" + call + "_" + error, injected);
        if (std::string(call) == "pread64" || std::string(call) == "openat") {
          EXPECT_GT(injected, 0) << call << ": no such call on the files";
        }
      }
    }
  }
}

TEST(ListFaults, NothingIsOpenedForWriting) {
  if (strace().empty()) GTEST_SKIP() << "strace is not installed (Debian package strace)";
  Host host({.program = false, .lister = true});
  const Bytes before = host.writeMembers(manyRecords());
  const std::string log = host.file("strace.log");
  const std::vector<std::vector<std::string>> forms = {{},
                                                       {"--json"},
                                                       {"--csv"},
                                                       {"--check"},
                                                       {"--find", "member5"},
                                                       {"--id", "AB000599"},
                                                       {"--id", "AB000001", "--json"}};
  for (const auto& form : forms) {
    const RunResult r = traced(host, form,
                               {"-f", "-o", log, "-e",
                                "trace=open,openat,creat,truncate,ftruncate,rename,renameat,"
                                "renameat2,unlink,unlinkat,mkdir,mkdirat,link,symlink,chmod,"
                                "fchmod,utimensat"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::optional<Bytes> t = readFile(log);
    ASSERT_TRUE(t.has_value());
    const std::string trace(t->begin(), t->end());
    EXPECT_NE(trace.find("ID.DAT\", O_RDONLY"), std::string::npos) << trace;
    for (const char* written : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "truncate(", "rename",
                                "unlink", "mkdir", "link(", "chmod", "utimensat"}) {
      EXPECT_EQ(trace.find(written), std::string::npos)
          << (form.empty() ? "table" : form[0]) << ": " << written << " in\n"
          << trace;
    }
  }
  EXPECT_EQ(readFile(host.idDat()), before);
}

}  // namespace
}  // namespace kx::testing
