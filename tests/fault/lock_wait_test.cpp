// The wait for a lock that another program holds, as the programs take it
// from KX_LOCK_WAIT_MS: the member file held for good by the test, each
// program run under strace with its pauses answered at once, and the pauses
// it asked for added up. So a wait of ten minutes costs the test nothing,
// and the figure is what the program asked for, not what a clock measured.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "fault_support.h"
#include "kx/sys/platform.h"

namespace kx::testing {
namespace {

// Another program's open file of ID.DAT with the whole file locked for
// writing: every read and every change of the programs waits for it.
class WholeFileHeld {
 public:
  explicit WholeFileHeld(const std::string& path)
      : file_(platform().openFile(path.c_str(), FileMode::kUpdate)) {
    taken_ = file_ != nullptr &&
             platform().tryLockFile(file_, LockKind::kExclusive, 0, 0) == LockTry::kTaken;
  }
  ~WholeFileHeld() {
    if (file_ == nullptr) return;
    if (taken_) platform().unlockFile(file_, 0, 0);
    std::fclose(file_);
  }
  WholeFileHeld(const WholeFileHeld&) = delete;
  WholeFileHeld& operator=(const WholeFileHeld&) = delete;
  bool taken() const { return taken_; }

 private:
  std::FILE* file_;
  bool taken_ = false;
};

struct WaitCase {
  std::optional<std::string> value;  // KX_LOCK_WAIT_MS; nullopt: unset
  int wait;                          // the milliseconds waited
  bool refused;                      // the value is no wait: the default is used
};

std::string label(const WaitCase& c) {
  return c.value ? "KX_LOCK_WAIT_MS=\"" + *c.value + "\"" : std::string("KX_LOCK_WAIT_MS unset");
}

// Milliseconds of every sleep in an strace log of nanosleep and clock_nanosleep.
long long sleptIn(const std::string& trace, int& sleeps) {
  static const std::regex sleep("nanosleep\\(.*\\{tv_sec=([0-9]+), tv_nsec=([0-9]+)\\}");
  long long nanoseconds = 0;
  sleeps = 0;
  for (std::sregex_iterator it(trace.begin(), trace.end(), sleep), end; it != end; ++it) {
    nanoseconds += std::stoll((*it)[1]) * 1000000000LL + std::stoll((*it)[2]);
    ++sleeps;
  }
  return nanoseconds / 1000000;
}

TEST(LockWait, TheProgramsWaitAsLongAsTheSettingSays) {
  const std::string strace = findProgram("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed (Debian package strace)";
  const WaitCase cases[] = {
      {"0", 0, false},
      {"1", 1, false},
      {"900", 900, false},
      {"1987", 1987, false},
      {"0250", 250, false},
      {"600000", 600000, false},
      {std::nullopt, 5000, false},
      // Values that are no wait in milliseconds from 0 to 600000.
      {"", 5000, true},
      {"600001", 5000, true},
      {"-5", 5000, true},
      {"+5", 5000, true},
      {"5s", 5000, true},
      {" 5", 5000, true},
      {"5 ", 5000, true},
      {"1.5", 5000, true},
      {"0x10", 5000, true},
      {"99999999999999999999", 5000, true},
  };
  Host host({.lister = true});
  const Bytes before = host.writeMembers(usualRecords());
  const WholeFileHeld held(host.idDat());
  ASSERT_TRUE(held.taken());
  const std::string log = host.file("strace.log");
  struct Program {
    std::string path, name, args, out;
  };
  const Program programs[] = {
      {host.program(), "mbzap", "AB000002", banner()},
      {host.lister(), "mblist", "--json", ""},
  };
  for (const WaitCase& c : cases) {
    for (const Program& p : programs) {
      SCOPED_TRACE(p.name + " with " + label(c) + (c.refused ? ", refused" : ""));
      RunOptions options;
      options.input = "y\n";
      // The ten minutes' wait is some thousand pauses: silent for a while under strace.
      options.patient = true;
      if (c.value) {
        options.env["KX_LOCK_WAIT_MS"] = *c.value;
      } else {
        options.unsetEnv.push_back("KX_LOCK_WAIT_MS");
      }
      // LeakSanitizer cannot run under a tracer.
      if (sanitized()) options.env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1";
      const RunResult r = run(strace,
                              {"-f", "-o", log, "-e", "trace=nanosleep,clock_nanosleep", "-e",
                               "inject=nanosleep,clock_nanosleep:retval=0", "--", p.path, p.args},
                              options);
      const std::optional<Bytes> t = readFile(log);
      ASSERT_TRUE(t.has_value()) << "strace wrote no trace";
      const std::string trace(t->begin(), t->end());
      int sleeps = 0;
      EXPECT_EQ(sleptIn(trace, sleeps), c.wait) << trace;
      if (c.wait == 0) {
        EXPECT_EQ(sleeps, 0) << trace;
      }
      // Standard error holds the refusal and its line, after the one line
      // that tells a value that is no wait (an empty one is as none).
      const std::string aboutTheSetting =
          c.refused && !c.value->empty() ? p.name + ": KX_LOCK_WAIT_MS: \"" + *c.value +
                                               "\" is not a wait of 0 to 600000 ms; 5000 is used\n"
                                         : std::string();
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(r.out, p.out);
      EXPECT_EQ(r.err, aboutTheSetting + inUse() + where(host.idDat(), "is in use", p.name))
          << readable(r.err);
    }
  }
  EXPECT_TRUE(sameFile(host.members(), before));
}

}  // namespace
}  // namespace kx::testing
