// Faults the machine makes for real, no stand-in: a read-only mount, an
// immutable file, a user without rights, a file-size limit, and member or
// configuration files that are not files. Where this machine cannot make a
// fault, the test says so and skips.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fault_support.h"

namespace kx::testing {
namespace {

namespace fs = std::filesystem;

// What a refused run looks like: status 255, these texts (the refusal on
// standard error followed by the line that says where and why, about
// `file`), ID.DAT untouched.
struct Refusal {
  std::string name;
  Op op;
  bool withMembers;  // false: there is no ID.DAT, and none may be made
  std::string out;
  std::string err;
  std::string file = "ID.DAT";
};

// The refusal and its line about `file` in `host`, with the reason of the
// fault made: the system's words for it.
::testing::AssertionResult refusedAbout(const Host& host, const RunResult& r, const Refusal& c,
                                        int reason) {
  if (r.err == c.err + where(host.file(c.file), std::strerror(reason))) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "standard error: \"" << readable(r.err)
                                       << "\", the reason wanted: " << std::strerror(reason);
}

std::vector<std::string> argsOf(Op op) { return {op == Op::kErase ? "AB000002" : "/l"}; }

// The run leaves ID.DAT exactly as it was (or absent, when it was absent).
void expectRefused(const Host& host, const Refusal& c, const std::vector<std::string>& wrapper,
                   int reason) {
  std::optional<Bytes> before;
  if (c.withMembers) {
    before = host.writeMembers(usualRecords());
  } else {
    fs::remove(host.idDat());
  }
  const RunResult r = host.run(argsOf(c.op), "y\n", wrapper);
  EXPECT_EQ(r.signal, 0) << c.name;
  EXPECT_EQ(r.status, 255) << c.name;
  EXPECT_EQ(readable(r.out), readable(c.out)) << c.name;
  EXPECT_TRUE(refusedAbout(host, r, c, reason)) << c.name;
  if (c.withMembers) {
    EXPECT_TRUE(sameFile(host.members(), *before)) << c.name;
  } else {
    EXPECT_FALSE(exists(host.idDat())) << c.name << ": ID.DAT was made";
  }
}

// The usual refusals when ID.DAT cannot be opened for update.
std::vector<Refusal> cannotOpenCases() {
  return {
      {"erase", Op::kErase, true, banner(), cannotOpen()},
      {"last record", Op::kRemoveLast, true, banner(), cannotOpen()},
      {"erase, no member file", Op::kErase, false, banner(), cannotOpen()},
  };
}

TEST(RealFaults, ReadOnlyMountIsReported) {
  const std::string unshare = findProgram("unshare");
  if (unshare.empty()) GTEST_SKIP() << "unshare is not installed: no private mount here";
  Host host;
  // A private mount namespace: the read-only bind mount of the host folder
  // over itself lives only as long as the run.
  const std::string mountThenRun = "mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"";
  std::vector<std::string> readOnly = {unshare, "--mount", "--propagation", "private", "--"};
  readOnly.insert(readOnly.end(), {"/bin/sh", "-c", mountThenRun, host.dir()});
  std::vector<std::string> probe(readOnly.begin() + 1, readOnly.end());
  probe.push_back("/bin/true");
  const RunResult mounted = run(unshare, probe, RunOptions{});
  if (mounted.status != 0) {
    GTEST_SKIP() << "no right to make a read-only bind mount here: " << mounted.err;
  }
  for (const Refusal& c : cannotOpenCases()) expectRefused(host, c, readOnly, EROFS);
}

// Takes the immutable flag off again, so that the folder can be removed.
class Immutable {
 public:
  Immutable(std::string chattr, std::string path)
      : chattr_(std::move(chattr)), path_(std::move(path)) {}
  ~Immutable() {
    RunOptions options;
    run(chattr_, {"-i", path_}, options);
  }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  int set() {
    RunOptions options;
    return run(chattr_, {"+i", path_}, options).status;
  }

 private:
  std::string chattr_;
  std::string path_;
};

TEST(RealFaults, ImmutableFileIsReported) {
  const std::string chattr = findProgram("chattr");
  if (chattr.empty()) GTEST_SKIP() << "chattr is not installed (Debian package e2fsprogs)";
  // The system's temporary folder, else the build folder: one of them may
  // live on a file system that knows the flag.
  std::optional<std::string> base;
  std::string why;
  for (const std::string& candidate : {std::string(), std::string(KX_FAULT_BUILD_DIR)}) {
    try {
      Host probe({.base = candidate});
      writeFile(probe.file("probe"), std::string("x"));
      Immutable flag(chattr, probe.file("probe"));
      if (flag.set() == 0) {
        base = candidate;
        break;
      }
      why += " " + probe.dir() + " does not take the flag;";
    } catch (const std::exception& e) {
      why += " " + std::string(e.what()) + ";";
    }
  }
  if (!base) GTEST_SKIP() << "chattr +i does not work here:" << why;

  Host host({.base = *base});
  for (const Refusal& c : cannotOpenCases()) {
    if (c.withMembers) {
      host.writeMembers(usualRecords());
      Immutable flag(chattr, host.idDat());
      ASSERT_EQ(flag.set(), 0);
      const Bytes before = *host.members();
      const RunResult r = host.run(argsOf(c.op), "y\n");
      EXPECT_EQ(r.status, 255) << c.name;
      EXPECT_EQ(readable(r.out), readable(c.out)) << c.name;
      EXPECT_TRUE(refusedAbout(host, r, c, EPERM)) << c.name;
      EXPECT_TRUE(sameFile(host.members(), before)) << c.name;
    } else {
      // An immutable folder: no member file can be made in it.
      fs::remove(host.idDat());
      Immutable flag(chattr, host.dir());
      ASSERT_EQ(flag.set(), 0);
      const RunResult r = host.run(argsOf(c.op), "y\n");
      EXPECT_EQ(r.status, 255) << c.name;
      EXPECT_TRUE(refusedAbout(host, r, c, EPERM)) << c.name;
      EXPECT_FALSE(exists(host.idDat())) << c.name;
    }
  }
}

TEST(RealFaults, UserWithoutRightsIsRefused) {
  const std::string setpriv = findProgram("setpriv");
  if (setpriv.empty()) GTEST_SKIP() << "setpriv is not installed (Debian package util-linux)";
  if (::geteuid() != 0) GTEST_SKIP() << "only root can run the program as another user";
  Host host;
  const std::vector<std::string> nobody = {setpriv, "--reuid=65534", "--regid=65534",
                                           "--clear-groups", "--"};
  // The folder and the program for all to read; the member file stays root's.
  const fs::perms forAll = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(host.dir(), forAll);
  fs::permissions(host.program(), forAll);
  std::vector<std::string> probe(nobody.begin() + 1, nobody.end());
  probe.insert(probe.end(),
               {"/bin/sh", "-c", "test -x \"$0\" && test -r \"$1\"", host.program(), host.kxBin()});
  const RunResult reach = run(setpriv, probe, RunOptions{});
  if (reach.status != 0) {
    GTEST_SKIP() << "the unprivileged user cannot reach " << host.dir() << " " << reach.err;
  }

  // First the same run with the rights it needs: the user can do the job at all.
  {
    const Bytes before = host.writeMembers(usualRecords());
    fs::permissions(host.idDat(),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::add);
    const std::int64_t from = std::time(nullptr);
    const RunResult r = host.run({"AB000002"}, "y\n", nobody);
    const std::int64_t to = std::time(nullptr);
    EXPECT_TRUE(
        keptItsWord(host, {Op::kErase, 2, "AB000002", usualHandle(2)}, r, before, from, to));
    EXPECT_EQ(r.status, 0);
  }
  // A member file the user may only read, and a folder the user may not write to.
  for (const Refusal& c : cannotOpenCases()) expectRefused(host, c, nobody, EACCES);
  // A configuration the user may not read.
  const Bytes before = host.writeMembers(usualRecords());
  fs::permissions(host.kxBin(), fs::perms::owner_read | fs::perms::owner_write);
  const RunResult r = host.run({"AB000002"}, "y\n", nobody);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(readable(r.out), readable(banner() + configFaulty()));
  EXPECT_EQ(readable(r.err), readable(where(host.kxBin(), "Permission denied")));
  EXPECT_TRUE(sameFile(host.members(), before));
}

TEST(RealFaults, FileSizeLimitBelowTheRecordFailsTheErase) {
  const std::string prlimit = findProgram("prlimit");
  if (prlimit.empty()) GTEST_SKIP() << "prlimit is not installed (Debian package util-linux)";
  Host host;
  const Change erase = {Op::kErase, 2, "AB000002", usualHandle(2)};
  // Record 2 begins at 4096. The limit's signal ignored as the program
  // inherits it, and left as it comes: the program must not die of it.
  for (const std::string signal : {"trap '' XFSZ; ", ""}) {
    const std::vector<std::string> limited = {"/bin/sh", "-c", signal + "exec \"$@\"", "sh",
                                              prlimit};
    for (std::int64_t limit : {0, 1, 2048, 4095}) {
      const std::string what = signal + std::to_string(limit);
      std::vector<std::string> wrapper = limited;
      wrapper.insert(wrapper.end(), {"--fsize=" + std::to_string(limit), "--"});
      const Bytes before = host.writeMembers(usualRecords());
      const RunResult r = host.run({"AB000002"}, "y\n", wrapper);
      EXPECT_EQ(r.signal, 0) << what;
      EXPECT_EQ(r.status, 255) << what;
      EXPECT_EQ(readable(r.out), readable(banner() + question(Op::kErase, erase.id, erase.handle)))
          << what;
      EXPECT_EQ(readable(r.err), readable(failed(Op::kErase, erase.id, erase.handle) +
                                          where(host.idDat(), "File too large")))
          << what;
      EXPECT_TRUE(sameFile(host.members(), before)) << what;
    }
  }
  // Shortening a file is no growth: the limit does not stop the removal.
  const Bytes before = host.writeMembers(usualRecords());
  const RunResult r = host.run({"/l"}, "y\n", {prlimit, "--fsize=1", "--"});
  EXPECT_TRUE(keptItsWord(host, {Op::kRemoveLast, 4, "AB000004", usualHandle(4)}, r, before, 0, 0));
  EXPECT_EQ(r.status, 0);
}

TEST(RealFaults, ADoneChangeThatCannotBeToldIsToldOnStandardError) {
  const std::string prlimit = findProgram("prlimit");
  if (prlimit.empty()) GTEST_SKIP() << "prlimit is not installed (Debian package util-linux)";
  Host host;
  // Standard output is a file that takes the question and no byte more: a
  // file-size limit just behind it, far beyond the records of ID.DAT.
  constexpr std::int64_t kLimit = 1 << 20;
  const std::string out = host.file("out.txt");
  const Change changes[] = {{Op::kErase, 2, "AB000002", usualHandle(2)},
                            {Op::kRemoveLast, 4, "AB000004", usualHandle(4)}};
  for (const Change& change : changes) {
    SCOPED_TRACE(opName(change.op));
    const std::string shown = banner() + question(change.op, change.id, change.handle);
    writeFile(out, std::string(static_cast<std::size_t>(kLimit) - shown.size(), '.'));
    const Bytes before = host.writeMembers(usualRecords());
    const std::int64_t from = std::time(nullptr);
    const RunResult r = host.run({change.op == Op::kErase ? change.id : "/l"}, "y\n",
                                 {"/bin/sh", "-c", "exec \"$@\" >>" + out, "sh", prlimit,
                                  "--fsize=" + std::to_string(kLimit), "--"});
    const std::int64_t to = std::time(nullptr);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 255);
    // The question was shown; the change is done and on the disk, and told
    // where it can be.
    const std::optional<Bytes> written = readFile(out);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(std::string(written->end() - static_cast<long>(shown.size()), written->end()), shown);
    EXPECT_EQ(readable(r.err), readable(done(change.op, change.id, change.handle) +
                                        where("standard output", "File too large")));
    const std::optional<Bytes> now = host.members();
    ASSERT_TRUE(now.has_value());
    EXPECT_TRUE(sameFile(now, newState(change, before, *now, from, to)));
  }
}

// Member and configuration files that are no plain files.
struct OddFile {
  std::string name;
  std::function<bool(const Host&)> make;  // false: this machine cannot make it
  std::function<bool(const Host&)> intact;
  Op op;
  int status;
  std::string out;
  std::string err;
  std::string file;    // the file the line after the refusal is about
  std::string reason;  // and why
};

void PrintTo(const OddFile& c, std::ostream* out) { *out << c.name << ", " << opName(c.op); }

bool isFolder(const std::string& path) { return fs::is_directory(fs::symlink_status(path)); }

std::vector<OddFile> oddFiles() {
  const auto folder = [](const Host& h) { return fs::create_directory(h.idDat()); };
  const auto stillFolder = [](const Host& h) { return isFolder(h.idDat()); };
  const auto fifo = [](const Host& h) { return ::mkfifo(h.idDat().c_str(), 0644) == 0; };
  const auto stillFifo = [](const Host& h) { return fs::is_fifo(fs::symlink_status(h.idDat())); };
  // ID.DAT a link to `target`; `device` says that the target must be a device there.
  const auto linkTo = [](std::string target, bool device) {
    return [target, device](const Host& h) {
      if (device && !fs::is_character_file(target)) return false;
      fs::create_symlink(target, h.idDat());
      return true;
    };
  };
  const auto stillLinkTo = [](std::string target) {
    return [target](const Host& h) {
      return fs::is_symlink(fs::symlink_status(h.idDat())) && fs::read_symlink(h.idDat()) == target;
    };
  };
  // A link whose far end does not exist: no file may be made there.
  const auto dangling = [](const Host& h) {
    fs::create_symlink(h.file("elsewhere.DAT"), h.idDat());
    return true;
  };
  const auto stillDangling = [](const Host& h) {
    return fs::is_symlink(fs::symlink_status(h.idDat())) && !fs::exists(h.file("elsewhere.DAT"));
  };
  // A member file that grants write to nobody: read-only for root too.
  const auto readOnly = [](const Host& h) {
    h.writeMembers(usualRecords());
    fs::permissions(h.idDat(),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    return true;
  };
  const auto stillReadOnly = [](const Host& h) {
    return h.members() == memberFile(usualRecords());
  };
  const auto configFifo = [](const Host& h) {
    fs::remove(h.kxBin());
    h.writeMembers(usualRecords());
    return ::mkfifo(h.kxBin().c_str(), 0644) == 0;
  };
  const auto configZero = [](const Host& h) {
    if (!fs::is_character_file("/dev/zero")) return false;
    fs::remove(h.kxBin());
    h.writeMembers(usualRecords());
    fs::create_symlink("/dev/zero", h.kxBin());
    return true;
  };
  const auto membersKept = [](const Host& h) { return h.members() == memberFile(usualRecords()); };
  const auto configFolder = [](const Host& h) {
    fs::remove(h.kxBin());
    h.writeMembers(usualRecords());
    return fs::create_directory(h.kxBin());
  };
  const auto membersUntouched = [](const Host& h) {
    return h.members() == memberFile(usualRecords()) && isFolder(h.kxBin());
  };
  return {
      {"ID.DAT a folder", folder, stillFolder, Op::kErase, 255, banner(), cannotOpen(), "ID.DAT",
       "is a folder"},
      {"ID.DAT a folder", folder, stillFolder, Op::kRemoveLast, 255, banner(), cannotOpen(),
       "ID.DAT", "is a folder"},
      {"ID.DAT a FIFO", fifo, stillFifo, Op::kErase, 255, banner(), cannotOpen(), "ID.DAT",
       "is not a regular file"},
      {"ID.DAT a FIFO", fifo, stillFifo, Op::kRemoveLast, 255, banner(), cannotOpen(), "ID.DAT",
       "is not a regular file"},
      // A device is no member file: nothing is read from it or written into it.
      {"ID.DAT a link to /dev/full", linkTo("/dev/full", true), stillLinkTo("/dev/full"),
       Op::kErase, 255, banner(), cannotOpen(), "ID.DAT", "is not a regular file"},
      {"ID.DAT a link to /dev/full", linkTo("/dev/full", true), stillLinkTo("/dev/full"),
       Op::kRemoveLast, 255, banner(), cannotOpen(), "ID.DAT", "is not a regular file"},
      {"ID.DAT a link to /dev/null", linkTo("/dev/null", true), stillLinkTo("/dev/null"),
       Op::kErase, 255, banner(), cannotOpen(), "ID.DAT", "is not a regular file"},
      {"ID.DAT a link to /dev/zero", linkTo("/dev/zero", true), stillLinkTo("/dev/zero"),
       Op::kRemoveLast, 255, banner(), cannotOpen(), "ID.DAT", "is not a regular file"},
      {"ID.DAT a link to a folder", linkTo("/", false), stillLinkTo("/"), Op::kErase, 255, banner(),
       cannotOpen(), "ID.DAT", "is a folder"},
      {"ID.DAT a dangling link", dangling, stillDangling, Op::kErase, 255, banner(), cannotOpen(),
       "ID.DAT", "No such file or directory"},
      {"ID.DAT a dangling link", dangling, stillDangling, Op::kRemoveLast, 255, banner(),
       cannotOpen(), "ID.DAT", "No such file or directory"},
      {"ID.DAT read-only", readOnly, stillReadOnly, Op::kErase, 255, banner(), cannotOpen(),
       "ID.DAT", "Permission denied"},
      {"ID.DAT read-only", readOnly, stillReadOnly, Op::kRemoveLast, 255, banner(), cannotOpen(),
       "ID.DAT", "Permission denied"},
      // A FIFO would keep the program waiting for a writer; a device has no configuration.
      {"KX.BIN a FIFO", configFifo, membersKept, Op::kErase, 255, banner() + configFaulty(), "",
       "KX.BIN", "is not a regular file"},
      {"KX.BIN a link to /dev/zero", configZero, membersKept, Op::kErase, 255,
       banner() + configFaulty(), "", "KX.BIN", "is not a regular file"},
      {"KX.BIN a folder", configFolder, membersUntouched, Op::kErase, 255,
       banner() + configFaulty(), "", "KX.BIN", "is a folder"},
      {"KX.BIN a folder", configFolder, membersUntouched, Op::kRemoveLast, 255,
       banner() + configFaulty(), "", "KX.BIN", "is a folder"},
  };
}

class OddFiles : public ::testing::TestWithParam<OddFile> {};

TEST_P(OddFiles, AreRefusedOrTakenForWhatTheyHold) {
  const OddFile& c = GetParam();
  Host host;
  fs::remove(host.idDat());
  if (!c.make(host)) GTEST_SKIP() << "cannot make " << c.name << " here";
  const RunResult r = host.run(argsOf(c.op), "y\n");
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(readable(r.out), readable(c.out));
  EXPECT_EQ(readable(r.err), readable(c.err + where(host.file(c.file), c.reason)));
  EXPECT_TRUE(c.intact(host)) << "the odd file was changed";
}

std::string oddName(const ::testing::TestParamInfo<OddFile>& info) {
  std::string name = info.param.name + "_" + opName(info.param.op);
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(RealFaults, OddFiles, ::testing::ValuesIn(oddFiles()), oddName);

}  // namespace
}  // namespace kx::testing
