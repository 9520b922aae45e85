// Every system call of the program that touches KX.BIN or ID.DAT fails in
// turn, for real, through strace's fault injection: the first call of its
// kind, then the second, and so on until the operation goes through
// untouched. Whatever fails, the run must keep its word about the member file.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "fault_support.h"

namespace kx::testing {
namespace {

struct SweepCase {
  Op op;
  std::string call;
  std::string fault;  // strace's injection: an errno, or SIGKILL
  bool mustHit;       // the operation cannot be done without this call
};

std::string nameOf(const SweepCase& c) {
  std::string name = std::string(opName(c.op)) + "_" + c.call + "_" + c.fault;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

std::string caseName(const ::testing::TestParamInfo<SweepCase>& info) { return nameOf(info.param); }

void PrintTo(const SweepCase& c, std::ostream* out) { *out << nameOf(c); }

std::vector<SweepCase> sweepCases() {
  // Every call the program makes on the two files (fcntl: the locks and the
  // descriptor's flags; pread64 and pwrite64: every transfer names its
  // offset), and the others of their kinds.
  const std::vector<std::string> calls = {
      "open",    "openat", "stat",  "fstat",    "newfstatat", "statx",     "fcntl", "read",
      "pread64", "lseek",  "write", "pwrite64", "truncate",   "ftruncate", "fsync", "close"};
  std::vector<SweepCase> cases;
  for (Op op : {Op::kErase, Op::kRemoveLast}) {
    for (const std::string& call : calls) {
      const bool needed = call == "openat" || call == "pread64" ||
                          (op == Op::kErase && call == "pwrite64") ||
                          (op == Op::kRemoveLast && call == "ftruncate");
      // EINTR too: some calls are tried again after it, the others must fail
      // cleanly. ENXIO as well, for a reason lost on the way reads as EIO.
      for (const char* error : {"EIO", "EINTR", "ENXIO"}) {
        cases.push_back({op, call, error, needed});
      }
    }
    // Killed at the change itself.
    cases.push_back({op, op == Op::kErase ? "pwrite64" : "ftruncate", "SIGKILL", true});
  }
  return cases;
}

// Why strace cannot be used here, or empty.
const std::string& straceProblem() {
  static const std::string problem = [] {
    const std::string strace = findProgram("strace");
    if (strace.empty()) return std::string("strace is not installed (Debian package strace)");
    RunOptions options;
    const RunResult r =
        run(strace,
            {"-f", "-o", "/dev/null", "-e", "inject=close:error=EBADF:when=1", "--", "/bin/true"},
            options);
    if (r.status != 0) return "strace cannot trace and inject here: " + r.err;
    return std::string();
  }();
  return problem;
}

// What each operation changes in the usual member file, and its argument.
Change changeOf(Op op) {
  return op == Op::kErase ? Change{Op::kErase, 2, "AB000002", usualHandle(2)}
                          : Change{Op::kRemoveLast, 4, "AB000004", usualHandle(4)};
}

// The system's words for an error that strace injects by its name.
std::string reasonOf(const std::string& error) {
  const struct {
    const char* name;
    int code;
  } errors[] = {
      {"EIO", EIO}, {"EINTR", EINTR}, {"ENXIO", ENXIO}, {"EINVAL", EINVAL}, {"EROFS", EROFS}};
  for (const auto& e : errors) {
    if (error == e.name) return std::strerror(e.code);
  }
  ADD_FAILURE() << "no such error here: " << error;
  return error;
}

// A run under strace with `inject` on the calls about KX.BIN and ID.DAT;
// `log` receives the trace.
RunResult runInjected(const Host& host, const std::vector<std::string>& args,
                      const std::vector<std::string>& injections, const std::string& log) {
  std::vector<std::string> strace = {findProgram("strace"), "-f", "-o", log};
  for (const std::string& path : {host.kxBin(), host.idDat()}) {
    strace.insert(strace.end(), {"-P", path});
  }
  for (const std::string& inject : injections)
    strace.insert(strace.end(), {"-e", "inject=" + inject});
  strace.push_back("--");
  // LeakSanitizer cannot run under a tracer.
  std::map<std::string, std::string> env;
  if (sanitized()) env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1";
  return host.run(args, "y\n", strace, env);
}
RunResult runInjected(const Host& host, const std::vector<std::string>& args,
                      const std::string& inject, const std::string& log) {
  return runInjected(host, args, std::vector<std::string>{inject}, log);
}

class FaultSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(FaultSweep, EveryRunKeepsItsWord) {
  if (!straceProblem().empty()) GTEST_SKIP() << straceProblem();
  const SweepCase& c = GetParam();
  Host host;
  const Change change = changeOf(c.op);
  const std::vector<std::string> args = {c.op == Op::kErase ? "AB000002" : "/l"};
  const std::string log = host.file("strace.log");
  const bool kill = c.fault == "SIGKILL";
  const std::string fault = kill ? "signal=SIGKILL" : "error=" + c.fault;

  int injected = 0;
  for (int n = 1;; ++n) {
    ASSERT_LE(n, 100) << "the sweep does not come to an end";
    const Bytes before = host.writeMembers(usualRecords());
    const std::int64_t from = std::time(nullptr);
    const RunResult r =
        runInjected(host, args, c.call + ":" + fault + ":when=" + std::to_string(n), log);
    const std::int64_t to = std::time(nullptr);
    if (r.status == 1 && r.err.find("invalid system call") != std::string::npos) {
      GTEST_SKIP() << "no system call " << c.call << " on this machine";
    }
    const std::optional<Bytes> trace = readFile(log);
    ASSERT_TRUE(trace.has_value()) << "strace wrote no trace";
    const std::string text(trace->begin(), trace->end());
    const bool hit = text.find("(INJECTED)") != std::string::npos || r.signal == SIGKILL;
    EXPECT_TRUE(keptItsWord(host, change, r, before, from, to, kill))
        << c.call << " failed at its call " << n << "\n"
        << text;
    // A refusal tells the reason of the call that failed, not another.
    if (hit && !kill && r.status == 255) {
      const std::string reason = ": " + reasonOf(c.fault) + "\n";
      EXPECT_TRUE(r.err.size() >= reason.size() &&
                  r.err.compare(r.err.size() - reason.size(), reason.size(), reason) == 0)
          << c.call << " failed at its call " << n << " with " << c.fault
          << ", and the program said \"" << readable(r.err) << "\"\n"
          << text;
    }
    if (!hit) {
      // Past the last such call: the operation went through.
      EXPECT_EQ(r.status, 0) << "untouched run " << n << " did not succeed";
      break;
    }
    ++injected;
  }
  RecordProperty("injections", injected);
  if (c.mustHit) {
    EXPECT_GT(injected, 0) << "the operation made no " << c.call << " call on the files";
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, FaultSweep, ::testing::ValuesIn(sweepCases()), caseName);

// The answer read from a file: a "y" and then a read error is no answer, as
// the error alone is; the same "y" at the end of the file is a yes.
TEST(AnswerFaults, AReadErrorAfterAPartialAnswerIsNo) {
  if (!straceProblem().empty()) GTEST_SKIP() << straceProblem();
  const struct {
    const char* what;
    std::string answer;
    const char* inject;  // on the reads of the answer; empty: none
    bool yes;
  } cases[] = {
      {"y, then an error", "y", "read:error=EIO:when=2", false},
      {"a line of y, then an error", "yes, erase", "read:error=EIO:when=2", false},
      {"an error at once", "y\n", "read:error=EIO:when=1", false},
      {"y, then the end of the file", "y", "", true},
  };
  for (Op op : {Op::kErase, Op::kRemoveLast}) {
    const Change change = changeOf(op);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(opName(op)) + ": " + c.what);
      Host host;
      const Bytes before = host.writeMembers(usualRecords());
      const std::string answer = host.file("answer");
      writeFile(answer, c.answer);
      const std::string log = host.file("strace.log");
      // Standard input is the answer file, so that strace finds its reads by its path.
      std::vector<std::string> wrapper = {
          "/bin/sh", "-c",  "exec \"$@\" < \"$0\"", answer, findProgram("strace"), "-f", "-o", log,
          "-P",      answer};
      if (*c.inject != '\0')
        wrapper.insert(wrapper.end(), {"-e", std::string("inject=") + c.inject});
      wrapper.push_back("--");
      std::map<std::string, std::string> env;
      if (sanitized()) env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1";
      const std::int64_t from = std::time(nullptr);
      const RunResult r =
          host.run({op == Op::kErase ? "AB000002" : "/l"}, std::nullopt, wrapper, env);
      const std::int64_t to = std::time(nullptr);
      const std::optional<Bytes> trace = readFile(log);
      ASSERT_TRUE(trace.has_value()) << "strace wrote no trace";
      const std::string text(trace->begin(), trace->end());
      EXPECT_EQ(text.find("(INJECTED)") != std::string::npos, *c.inject != '\0') << text;
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      const std::string asked = banner() + question(op, change.id, change.handle);
      if (c.yes) {
        EXPECT_EQ(r.out, asked + done(op, change.id, change.handle));
        EXPECT_TRUE(keptItsWord(host, change, r, before, from, to));
      } else {
        // A no to the erase is told; /l ends without a word.
        EXPECT_EQ(readable(r.out), readable(asked + (op == Op::kErase ? cancelled() : "")));
        EXPECT_TRUE(sameFile(host.members(), before));
      }
    }
  }
}

// A file system that cannot sync (fsync fails with EINVAL or EROFS) has
// nothing to make durable: the change stands and is told done. Any other
// failure of the sync undoes the change and tells why.
TEST(FsyncFaults, AFileSystemThatCannotSyncKeepsTheChange) {
  if (!straceProblem().empty()) GTEST_SKIP() << straceProblem();
  const struct {
    const char* error;
    bool stands;
  } errors[] = {{"EINVAL", true}, {"EROFS", true}, {"EIO", false}};
  for (Op op : {Op::kErase, Op::kRemoveLast}) {
    const Change change = changeOf(op);
    for (const auto& e : errors) {
      SCOPED_TRACE(std::string(opName(op)) + ", every fsync failing with " + e.error);
      Host host;
      const std::string log = host.file("strace.log");
      const Bytes before = host.writeMembers(usualRecords());
      const std::int64_t from = std::time(nullptr);
      const RunResult r = runInjected(host, {op == Op::kErase ? "AB000002" : "/l"},
                                      std::string("fsync:error=") + e.error, log);
      const std::int64_t to = std::time(nullptr);
      const std::optional<Bytes> trace = readFile(log);
      ASSERT_TRUE(trace.has_value()) << "strace wrote no trace";
      const std::string text(trace->begin(), trace->end());
      ASSERT_NE(text.find("(INJECTED)"), std::string::npos) << "no fsync on the file\n" << text;
      EXPECT_TRUE(keptItsWord(host, change, r, before, from, to)) << text;
      const std::string asked = banner() + question(op, change.id, change.handle);
      if (e.stands) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, asked + done(op, change.id, change.handle));
        EXPECT_EQ(r.err, "");
        EXPECT_NE(host.members(), before);
      } else {
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, asked);
        EXPECT_EQ(readable(r.err), readable(failed(op, change.id, change.handle) +
                                            where(host.idDat(), reasonOf(e.error))));
        EXPECT_TRUE(sameFile(host.members(), before));
      }
    }
  }
}

// The injected lines of a trace.
std::vector<std::string> injectedLines(const std::string& trace) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < trace.size()) {
    std::size_t end = trace.find('\n', at);
    if (end == std::string::npos) end = trace.size();
    const std::string line = trace.substr(at, end - at);
    if (line.find("(INJECTED)") != std::string::npos) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// A call that EINTR interrupted is made again: every transfer, cut, sync and
// lock of the member file. Interrupted at any one of them, the run goes on
// and ends as the untouched run does; a refusal does not pass.
TEST(InterruptedCalls, ATransferCutSyncOrLockInterruptedIsMadeAgain) {
  if (!straceProblem().empty()) GTEST_SKIP() << straceProblem();
  const struct {
    const char* call;
    const char* retried;  // what the injected line must show to be one of them
  } calls[] = {
      {"pread64", "pread64("}, {"pwrite64", "pwrite64("}, {"ftruncate", "ftruncate("},
      {"fsync", "fsync("},     {"fcntl", "F_OFD_SETLK"},
  };
  for (Op op : {Op::kErase, Op::kRemoveLast}) {
    const Change change = changeOf(op);
    const std::vector<std::string> args = {op == Op::kErase ? "AB000002" : "/l"};
    for (const auto& c : calls) {
      int retried = 0;
      for (int n = 1;; ++n) {
        ASSERT_LE(n, 100) << c.call << ": no end to the calls";
        SCOPED_TRACE(std::string(opName(op)) + ", " + c.call + " interrupted at its call " +
                     std::to_string(n));
        Host host;
        const std::string log = host.file("strace.log");
        const Bytes before = host.writeMembers(usualRecords());
        const std::int64_t from = std::time(nullptr);
        const RunResult r = runInjected(
            host, args, std::string(c.call) + ":error=EINTR:when=" + std::to_string(n), log);
        const std::int64_t to = std::time(nullptr);
        const std::optional<Bytes> trace = readFile(log);
        ASSERT_TRUE(trace.has_value()) << "strace wrote no trace";
        const std::vector<std::string> hits =
            injectedLines(std::string(trace->begin(), trace->end()));
        if (hits.empty()) break;                                          // past the last such call
        if (hits.front().find(c.retried) == std::string::npos) continue;  // another fcntl
        ++retried;
        EXPECT_EQ(r.status, 0) << hits.front() << "\n" << readable(r.err);
        EXPECT_EQ(readable(r.out), readable(banner() + question(op, change.id, change.handle) +
                                            done(op, change.id, change.handle)));
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(keptItsWord(host, change, r, before, from, to));
        EXPECT_NE(host.members(), before) << "interrupted, and not done";
      }
      // The calls each change cannot do without: the reads, the locks and
      // the sync; the write of an erase, the cut of a removal.
      const std::string call = c.call;
      if (call != (op == Op::kErase ? "ftruncate" : "pwrite64")) {
        EXPECT_GT(retried, 0) << opName(op) << " made no " << c.call << " call to interrupt";
      }
    }
  }
}

// A cut that fails every time ends the run: refused with the cut's own
// reason, the file as it was, and no call made again without end.
TEST(TruncateFaults, EveryCutFailingEndsTheRunWithItsReason) {
  if (!straceProblem().empty()) GTEST_SKIP() << straceProblem();
  std::vector<RecordBytes> twoErased = usualRecords();
  twoErased[3].level(0);
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::vector<RecordBytes> records;
    std::vector<std::string> refusals;  // each followed by the line of the cut's reason
  } runs[] = {
      {"/l",
       {"/l", "--yes"},
       usualRecords(),
       {failed(Op::kRemoveLast, "AB000004", usualHandle(4))}},
      // Both go by one cut: each told as failed, the last first.
      {"--trim",
       {"--trim", "--yes"},
       twoErased,
       {failed(Op::kRemoveLast, "AB000004", usualHandle(4)),
        failed(Op::kRemoveLast, "AB000003", usualHandle(3))}},
  };
  for (const auto& c : runs) {
    // (Not EINTR: an interruption that came at every call would rightly
    // have the cut made again for ever.)
    for (const char* error : {"EIO", "EINVAL"}) {
      SCOPED_TRACE(std::string(c.what) + ", every ftruncate failing with " + error);
      Host host;
      const std::string log = host.file("strace.log");
      const Bytes before = host.writeMembers(c.records);
      const RunResult r = runInjected(host, c.args, std::string("ftruncate:error=") + error, log);
      ASSERT_EQ(r.signal, 0) << "the run did not end by itself";
      EXPECT_EQ(r.status, 255);
      std::string told;
      for (const std::string& refusal : c.refusals) {
        told += refusal + where(host.idDat(), reasonOf(error));
      }
      EXPECT_EQ(readable(r.err), readable(told));
      EXPECT_TRUE(sameFile(host.members(), before));
    }
  }
}

// A --from list that cannot be read is refused with the reason of the read
// that failed, never another; nothing is asked or changed.
TEST(ListFaults, AListThatCannotBeReadIsRefusedWithTheReadsOwnReason) {
  if (!straceProblem().empty()) GTEST_SKIP() << straceProblem();
  for (const char* error : {"EIO", "ENXIO", "EINVAL"}) {
    for (const bool fromStandardInput : {false, true}) {
      SCOPED_TRACE(std::string(error) + (fromStandardInput ? ", --from -" : ", --from FILE"));
      Host host;
      const std::string list = host.file("list.txt");
      writeFile(list, std::string("AB000001\nAB000002\n"));
      const std::string log = host.file("strace.log");
      const Bytes before = host.writeMembers(usualRecords());
      // Standard input is the list for --from -, else nothing.
      std::vector<std::string> wrapper = {"/bin/sh", "-c", "exec \"$@\" < \"$0\"",
                                          fromStandardInput ? list : "/dev/null"};
      wrapper.insert(wrapper.end(), {findProgram("strace"), "-f", "-o", log, "-P", list, "-e",
                                     std::string("inject=read:error=") + error, "--"});
      std::map<std::string, std::string> env;
      if (sanitized()) env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1";
      const std::vector<std::string> args = fromStandardInput
                                                ? std::vector<std::string>{"--from", "-", "--yes"}
                                                : std::vector<std::string>{"--from", list, "--yes"};
      const RunResult r = host.run(args, std::nullopt, wrapper, env);
      const std::optional<Bytes> trace = readFile(log);
      ASSERT_TRUE(trace.has_value()) << "strace wrote no trace";
      ASSERT_FALSE(injectedLines(std::string(trace->begin(), trace->end())).empty())
          << "the list was not read";
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(readable(r.out), readable(banner()));
      EXPECT_EQ(r.err, where(fromStandardInput ? "standard input" : list, reasonOf(error)));
      EXPECT_TRUE(sameFile(host.members(), before));
    }
  }
}

// A commit that fails and a put-back that fails too: the change may be in
// the file, so it is told neither as done nor as failed, but with what the
// file holds now.
TEST(FsyncFaults, ACommitAndItsPutBackFailingTellWhatTheFileHolds) {
  if (!straceProblem().empty()) GTEST_SKIP() << straceProblem();
  const std::string io = reasonOf("EIO");
  const Change removal = changeOf(Op::kRemoveLast), erase = changeOf(Op::kErase);
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> injections;
    Change change;
    std::string out;  // after the banner
    std::string reason;
  } cases[] = {
      {"/l",
       {"/l"},
       {"fsync:error=EIO", "pwrite64:error=EIO"},
       removal,
       question(Op::kRemoveLast, removal.id, removal.handle),
       "the removal of record 4 could not be committed (" + io +
           "), nor undone: the file now holds 4 records, not known to be on the disk"},
      {"--trim",
       {"--trim", "--yes"},
       {"fsync:error=EIO", "pwrite64:error=EIO"},
       removal,
       countLine(Op::kRemoveLast, 0, 0, 1),
       "the removal of record 4 could not be committed (" + io +
           "), nor undone: the file now holds 4 records, not known to be on the disk"},
      {"an erase",
       {"AB000002"},
       {"fsync:error=EIO", "pwrite64:error=EIO:when=2"},
       erase,
       question(Op::kErase, erase.id, erase.handle),
       "the erase of record 2 could not be committed (" + io +
           "), nor undone: the record now holds an erased member, not known to be on the disk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Host host;
    const std::string log = host.file("strace.log");
    const Bytes before = host.writeMembers(usualRecords());
    const std::int64_t from = std::time(nullptr);
    const RunResult r = runInjected(host, c.args, c.injections, log);
    const std::int64_t to = std::time(nullptr);
    const std::optional<Bytes> trace = readFile(log);
    ASSERT_TRUE(trace.has_value()) << "strace wrote no trace";
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(readable(r.out), readable(banner() + c.out));
    EXPECT_EQ(readable(r.err), readable(where(host.idDat(), c.reason)));
    const std::optional<Bytes> now = host.members();
    ASSERT_TRUE(now.has_value());
    EXPECT_TRUE(sameFile(now, newState(c.change, before, *now, from, to)))
        << std::string(trace->begin(), trace->end());
  }
}

// The same for a restore: a record put back whose commit fails and whose
// undo fails too is told with what its place holds now.
TEST(FsyncFaults, ARestoreWhoseCommitAndUndoFailTellsWhatThePlaceHolds) {
  if (!straceProblem().empty()) GTEST_SKIP() << straceProblem();
  Host host;
  const std::string keep = host.file("kept");
  const std::string log = host.file("strace.log");
  const Bytes before = host.writeMembers(usualRecords());
  const RunResult erased = host.run({"AB000002", "--keep", keep}, "y\n");
  ASSERT_EQ(erased.status, 0) << erased.err;
  const RunResult r =
      runInjected(host, {"--restore", keep, "--yes"},
                  std::vector<std::string>{"fsync:error=EIO", "pwrite64:error=EIO:when=2"}, log);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(readable(r.err),
            readable(where(host.idDat(), "the restore of record 2 could not be committed (" +
                                             reasonOf("EIO") +
                                             "), nor undone: the record now holds the member "
                                             "shown")));
  // The member is back in the file as it was kept, though not known to be
  // on the disk.
  EXPECT_TRUE(sameFile(host.members(), before));
}

TEST(TornTail, LastRecordIsRefusedWithAndWithoutAFailingCommit) {
  if (!straceProblem().empty()) GTEST_SKIP() << straceProblem();
  Host host;
  // Three whole records, the last an erased member's, then 100 bytes of a
  // fourth: the cut would take bytes no one was shown, and a commit that
  // fails could not put them back either.
  std::vector<RecordBytes> records = usualRecords();
  records.resize(3);
  records.back().level(0);
  Bytes file = memberFile(records);
  file.insert(file.end(), 100, 0x5A);
  const std::string log = host.file("strace.log");
  for (const bool failingCommit : {false, true}) {
    SCOPED_TRACE(failingCommit ? "fsync fails" : "fsync works");
    host.writeMemberBytes(file);
    std::vector<std::string> wrapper;
    if (failingCommit) {
      wrapper = {findProgram("strace"), "-f", "-o", log, "-e", "inject=fsync:error=EIO", "--"};
    }
    std::map<std::string, std::string> env;
    if (sanitized()) env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1";
    const RunResult r = host.run({"/l"}, "y\n", wrapper, env);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(readable(r.out), readable(banner()));
    EXPECT_EQ(readable(r.err),
              readable(partialRecord(100) + where(host.idDat(), partialReason(100))));
    EXPECT_TRUE(sameFile(host.members(), file));
  }
}

}  // namespace
}  // namespace kx::testing
