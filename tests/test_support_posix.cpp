// The test helpers that ask a POSIX system: folders, processes, iconv.
#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "test_locale.h"
#include "test_support.h"

// Gives the tests their folders, file checks, encoding conversion and child processes through
// POSIX calls. To run a child, three pipes are tied to its standard streams, argument and
// environment arrays are built, and one poll loop feeds the input and collects both outputs until
// they close. The wait after that loop turns the child's end into an exit status or a signal
// number. The process-wide effect that outlasts a run is that SIGPIPE stays ignored.
extern char** environ;

namespace kx::testing {
namespace {

[[maybe_unused]] const bool kLocaleSettled = settleTestLocale();

}  // namespace

TempDir::TempDir(const std::string& base) {
  std::string root = base;
  if (root.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    root = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  }
  std::string pattern = root + "/kx-XXXXXX";
  // mkdtemp replaces the six X characters in place, so the pattern must be writable and afterwards
  // holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed in " + root);
  path_ = pattern;
}

bool exists(const std::string& path) {
  struct stat st;
  // lstat does not follow a final symbolic link, so a dangling link still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

void resizeFile(const std::string& path, std::uintmax_t size, std::error_code& error) {
  std::filesystem::resize_file(path, size, error);
}

int makeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0777); }

std::optional<std::string> convertText(const std::string& text, const char* to, const char* from) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in = text;
  // Room for four bytes per input byte plus eight: 3 bytes in give 20. A longer result makes iconv
  // fail, which returns nullopt rather than cut text.
  std::string out(in.size() * 4 + 8, '\0');
  char* src = in.data();
  std::size_t srcLeft = in.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  const std::size_t rc = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  ::iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1)) return std::nullopt;
  // dstLeft is the unused room: 14 left of 20 keeps 6 bytes.
  out.resize(out.size() - dstLeft);
  return out;
}

namespace {

void closeQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0 ||
      ::pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  int inputFd = -1;
  if (!options.inputFile.empty()) {
    inputFd = ::open(options.inputFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (inputFd < 0) throw std::runtime_error("cannot open " + options.inputFile);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inputFd >= 0 ? inputFd : inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  if (!options.workDir.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.workDir.c_str());
  }

  std::vector<std::string> argStrings;
  argStrings.push_back(options.argv0.value_or(program));
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::map<std::string, std::string> envMap;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos) envMap[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // A console setting of the tester's own would change what the program writes.
  envMap.erase("MBZAP_CONSOLE");
  for (const auto& [k, v] : options.env) envMap[k] = v;
  for (const auto& k : options.unsetEnv) envMap.erase(k);
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : envMap) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  // A reader that left before the program began: the read end is closed
  // before the start, so even the program's first write finds no reader.
  if (options.outputReaderGone) {
    ::close(outPipe[0]);
    outPipe[0] = -1;
  }

  // The test process ignores SIGPIPE, and an ignored signal stays ignored
  // in the child: a reader that left wants it at its default there.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (options.outputReaderGone) {
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  }
  // The reader gone before the program starts, so that its very first write
  // finds none, however fast it runs.
  if (options.outputReaderGone) {
    ::close(outPipe[0]);
    outPipe[0] = -1;
  }
  pid_t pid = 0;
  const int rc =
      ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  closeQuietly(inputFd);
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (rc != 0) {
    closeQuietly(inPipe[1]);
    closeQuietly(outPipe[0]);
    closeQuietly(errPipe[0]);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  }

  // Feed the input and drain both outputs together, so no pipe fills up.
  const std::string input = options.input.value_or("");
  std::size_t written = 0;
  int inFd = inPipe[1];
  if (!options.input || input.empty() || inputFd >= 0) {
    ::close(inFd);
    inFd = -1;
  } else {
    ::fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  ::signal(SIGPIPE, SIG_IGN);
  RunResult result;
  int outFd = outPipe[0], errFd = errPipe[0];
  bool hung = false;
  while (outFd >= 0 || errFd >= 0) {
    struct pollfd fds[3];
    int n = 0;
    if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (::poll(fds, static_cast<nfds_t>(n), options.patient ? -1 : 10000) <= 0) {
      if (errno == EINTR) continue;
      hung = true;  // no output for ten seconds: give up on it below
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        const ssize_t w = ::write(inFd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 && errno != EAGAIN) written = input.size();
        if (written >= input.size()) {
          ::close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buf[4096];
      const ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      std::string& sink = fds[i].fd == outFd ? result.out : result.err;
      if (r > 0) {
        sink.append(buf, static_cast<std::size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        (fds[i].fd == outFd ? outFd : errFd) = -1;
      }
    }
  }
  closeQuietly(inFd);
  closeQuietly(outFd);
  closeQuietly(errFd);
  int status = 0;
  if (hung) ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::filesystem::path fsPath(const std::string& path) { return path; }

std::string builtProgram() { return KX_MBZAP_PATH; }

std::string builtLister() { return KX_MBLIST_PATH; }

std::string builtSampleMaker() { return KX_SAMPLE_MAKER_PATH; }

// The link is resolved in the spawned child before exec, when it still points to the running test
// program.
std::string testProgram() { return "/proc/self/exe"; }

std::string installProgram(const std::string& dir, const std::string& name,
                           const std::string& source) {
  const std::string target = dir + "/" + name;
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(target, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
  return target;
}

}  // namespace kx::testing
