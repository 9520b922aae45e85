/*
 * Forks a child whose controlling terminal and three standard streams are the far side of a fresh
 * pseudo-terminal, then talks to it from the master side. With a prompt to wait for, output is
 * read until it shows, the caller's hook runs and the answer is typed; with none, the end-of-file
 * character goes in first. The rest is read until the far side closes. A child that fell silent or
 * could not be sent its end of input is killed, and it is reaped in either case.
 */
#include "terminal_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace kx::testing {
namespace {

// Reads what the terminal shows until `until` appears (or, when empty, until
// the child has closed it). Gives up after a long silence, so that a program
// that never shows its prompt fails the test rather than hanging it.
bool readShown(int master, std::string& shown, const std::string& until) {
  for (;;) {
    // Searches all the text so far, so a prompt split over two reads is still found.
    if (!until.empty() && shown.find(until) != std::string::npos) return true;
    struct pollfd p = {master, POLLIN, 0};
    // The ten seconds start anew with each poll: they limit one silence, not the whole run.
    const int rc = ::poll(&p, 1, 10000);
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // EIO: every end of the terminal's far side is closed.
    if (n <= 0) return until.empty();
    shown.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

TerminalResult runOnTerminal(const std::string& program, const std::vector<std::string>& args,
                             const TerminalOptions& options) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  const std::string slaveName = ::ptsname(master);
  const int slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) throw std::runtime_error("cannot open " + slaveName);
  struct termios mode;
  ::tcgetattr(slave, &mode);
  // With OPOST on, the terminal would turn each "\n" of the child into "\r\n".
  mode.c_oflag &= static_cast<tcflag_t>(~OPOST);
  mode.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
  ::tcsetattr(slave, TCSANOW, &mode);

  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  // These pointers reach into argStrings, which must not grow or change from here until the exec;
  // envp leans on envStrings in the same way.
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings{"PATH=/usr/bin:/bin"};
  for (const auto& [k, v] : options.env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The terminal becomes the child's controlling terminal and its three streams.
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    if (!options.workDir.empty() && ::chdir(options.workDir.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(slave);

  TerminalResult result;
  bool finished = true;
  if (!options.prompt.empty()) {
    result.prompted = readShown(master, result.shown, options.prompt);
    if (result.prompted && options.whileAsked) options.whileAsked();
    if (result.prompted) {
      const std::string typed = options.answer;
      if (::write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
        result.prompted = false;
      }
    }
  } else {
    // At the start of a line this character makes the child's read return 0 bytes, which it takes
    // as end of input.
    const char eof = static_cast<char>(mode.c_cc[VEOF]);
    if (::write(master, &eof, 1) != 1) finished = false;
  }
  // Ends only once nobody holds the far side open, which is why the parent closed its own copy
  // right after the fork.
  if (finished) finished = readShown(master, result.shown, std::string());
  ::close(master);
  // Has to come before waitpid, which would otherwise block for as long as a hung child lives.
  if (!finished) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

}  // namespace kx::testing
