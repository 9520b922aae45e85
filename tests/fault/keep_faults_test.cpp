// The order of a kept change on the disk, and its faults, for real through
// strace: the keep is synced before the first byte of ID.DAT is written; a
// keep that cannot be written or synced changes nothing; a batch whose sync
// fails is undone and told.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fault_support.h"

namespace kx::testing {
namespace {

// The calls of a trace, one a line as strace -f writes them: "PID CALL(ARGS) = RESULT".
struct Call {
  std::string name;
  std::string args;
  long result = 0;
};

std::vector<Call> callsOf(const std::string& trace) {
  std::vector<Call> calls;
  const std::regex line(R"(^\d+\s+(\w+)\((.*)\)\s+=\s+(-?\d+))");
  std::istringstream lines(trace);
  std::string text;
  std::smatch m;
  while (std::getline(lines, text)) {
    if (std::regex_search(text, m, line)) calls.push_back({m[1], m[2], std::stol(m[3])});
  }
  return calls;
}

// The descriptor the last open of `path` gave; -1 when none did.
long descriptorOf(const std::vector<Call>& calls, const std::string& path) {
  long fd = -1;
  for (const Call& c : calls) {
    if (c.name == "openat" && c.args.find("\"" + path + "\"") != std::string::npos && c.result >= 0)
      fd = c.result;
  }
  return fd;
}

bool on(const Call& c, long fd) { return c.args.rfind(std::to_string(fd) + ",", 0) == 0; }
bool syncOf(const Call& c, long fd) {
  return (c.name == "fsync" || c.name == "fdatasync") && c.args == std::to_string(fd);
}

class KeepFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (findProgram("strace").empty())
      GTEST_SKIP() << "strace is not installed (Debian package strace)";
    before_ = host_.writeMembers(usualRecords());
  }

  // mbzap `args` under strace: the calls named traced, `inject` (when given)
  // on the calls about `path`.
  RunResult traced(const std::vector<std::string>& args, const std::string& inject = "",
                   const std::string& path = "") {
    std::vector<std::string> strace = {findProgram("strace"), "-f", "-o", log_};
    if (inject.empty()) {
      strace.insert(strace.end(), {"-e", "trace=openat,pwrite64,ftruncate,fsync,fdatasync"});
    } else {
      strace.insert(strace.end(), {"-P", path, "-e", "inject=" + inject});
    }
    strace.push_back("--");
    std::map<std::string, std::string> env;
    if (sanitized()) env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1";
    return host_.run(args, "y\n", strace, env);
  }

  std::string list(const std::string& ids) {
    const std::string path = host_.file("list.txt");
    writeFile(path, ids);
    return path;
  }

  Host host_;
  Bytes before_;
  std::string keep_ = host_.file("purge.keep");
  std::string log_ = host_.file("strace.log");
};

TEST_F(KeepFaults, TheKeepIsOnTheDiskBeforeTheFirstByteOfIdDat) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* change;  // the call that changes ID.DAT
  } cases[] = {
      {"--from", {"--from", list("AB000001\nAB000003\n"), "--yes"}, "pwrite64"},
      {"mbzap ID", {"AB000002"}, "pwrite64"},
      {"--trim", {"--trim", "--yes"}, "ftruncate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host_.writeMembers(usualRecords());
    std::remove(keep_.c_str());
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--keep", keep_});
    const RunResult r = traced(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes trace = readFile(log_).value_or(Bytes{});
    const std::vector<Call> calls = callsOf(std::string(trace.begin(), trace.end()));
    const long keep = descriptorOf(calls, keep_);
    const long dat = descriptorOf(calls, host_.idDat());
    ASSERT_GE(keep, 0);
    ASSERT_GE(dat, 0);
    // The first change of ID.DAT, and before it the entries written and synced.
    std::size_t change = calls.size();
    for (std::size_t i = 0; i < calls.size() && change == calls.size(); ++i) {
      if (calls[i].name == c.change && on(calls[i], dat)) change = i;
    }
    ASSERT_LT(change, calls.size()) << "ID.DAT was not changed";
    std::size_t entries = calls.size();
    for (std::size_t i = 0; i < change; ++i) {
      // A write of whole entries (6144 bytes each) after the header's 2048.
      if (calls[i].name == "pwrite64" && on(calls[i], keep) && calls[i].result % 6144 == 0 &&
          calls[i].result > 0)
        entries = i;
    }
    ASSERT_LT(entries, change) << "nothing was kept before ID.DAT changed";
    bool synced = false;
    for (std::size_t i = entries + 1; i < change; ++i) synced = synced || syncOf(calls[i], keep);
    EXPECT_TRUE(synced) << "the keep was not synced between its entries and the change";
  }
}

TEST_F(KeepFaults, AKeepThatCannotBeWrittenOrSyncedChangesNothing) {
  // The first write and sync of a new keep file are its header's.
  for (const char* inject :
       {"pwrite64:error=ENOSPC:when=2", "fsync:error=EIO:when=2", "pwrite64:error=EIO:when=1"}) {
    SCOPED_TRACE(inject);
    std::remove(keep_.c_str());
    const RunResult r =
        traced({"--from", list("AB000001\nAB000002\n"), "--yes", "--keep", keep_}, inject, keep_);
    EXPECT_EQ(r.status, 255) << r.err;
    const std::string error =
        std::strstr(inject, "ENOSPC") != nullptr ? std::strerror(ENOSPC) : std::strerror(EIO);
    EXPECT_NE(r.err.find(where(keep_, error)), std::string::npos) << readable(r.err);
    EXPECT_TRUE(sameFile(host_.members(), before_));
  }
}

TEST_F(KeepFaults, ABatchWhoseSyncFailsIsUndoneAndEachMemberIsToldFailed) {
  const struct {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"--from", {"--from", list("AB000001\nAB000003\n"), "--yes"}},
      {"--from --keep", {"--from", list("AB000001\nAB000003\n"), "--yes", "--keep", keep_}},
      {"--trim", {"--trim", "--yes"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host_.writeMembers(usualRecords());
    std::remove(keep_.c_str());
    const RunResult r = traced(c.args, "fsync:error=EIO:when=1", host_.idDat());
    EXPECT_EQ(r.status, 255) << readable(r.err);
    EXPECT_TRUE(sameFile(host_.members(), before_));
    EXPECT_NE(r.err.find(where(host_.idDat(), std::strerror(EIO))), std::string::npos)
        << readable(r.err);
    if (std::string(c.what) == "--trim") {
      EXPECT_NE(r.err.find(failed(Op::kRemoveLast, "AB000004", usualHandle(4))), std::string::npos)
          << readable(r.err);
    } else {
      for (int n : {1, 3}) {
        EXPECT_NE(r.err.find(failed(Op::kErase, "AB00000" + std::to_string(n), usualHandle(n))),
                  std::string::npos)
            << readable(r.err);
      }
      EXPECT_EQ(r.out.find(done(Op::kErase, "AB000001", usualHandle(1))), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kx::testing
