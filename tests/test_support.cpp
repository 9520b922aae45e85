#include "test_support.h"

#include <ctime>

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
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "sys/platform.h"

extern char** environ;

namespace kx::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kx-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Leave nothing read-only behind that would stop the removal.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void writeFile(const std::string& path, const std::string& bytes) {
  writeFile(path, Bytes(bytes.begin(), bytes.end()));
}

std::optional<Bytes> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::int64_t localSeconds(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return nativePlatform().fromLocalTime(&tm);
}

std::optional<std::string> convertText(const std::string& text, const char* to, const char* from) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in = text;
  std::string out(in.size() * 4 + 8, '\0');
  char* src = in.data();
  std::size_t srcLeft = in.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  const std::size_t rc = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  ::iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1)) return std::nullopt;
  out.resize(out.size() - dstLeft);
  return out;
}

std::string sjis(const std::string& utf8) {
  std::optional<std::string> converted = convertText(utf8, "CP932", "UTF-8");
  if (!converted) throw std::runtime_error("text has no CP932 form: " + utf8);
  return *converted;
}

ConfigBytes& ConfigBytes::text(std::size_t offset, const std::string& value) {
  for (std::size_t i = 0; i < value.size(); ++i) bytes.at(offset + i) = static_cast<std::uint8_t>(value[i]);
  return *this;
}

ConfigBytes& ConfigBytes::byte(std::size_t offset, std::uint8_t value) {
  bytes.at(offset) = value;
  return *this;
}

ConfigBytes ConfigBytes::standard() {
  ConfigBytes c;
  c.byte(0, 293 & 0xFF).byte(1, 293 >> 8).byte(2, 3);
  c.text(414, "SYSOP").text(423, "GUEST").text(432, "AB");
  return c;
}

namespace {

void putLittle(Bytes& b, std::size_t offset, std::uint32_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) b.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

RecordBytes& RecordBytes::recordNo(std::int32_t n) {
  putLittle(bytes, 0, static_cast<std::uint32_t>(n), 4);
  return *this;
}

RecordBytes& RecordBytes::handle(const std::string& text) {
  for (std::size_t i = 0; i < 19; ++i) bytes.at(4 + i) = i < text.size() && i < 18 ? static_cast<std::uint8_t>(text[i]) : 0;
  return *this;
}

RecordBytes& RecordBytes::level(std::int16_t value) {
  putLittle(bytes, 287, static_cast<std::uint16_t>(value), 2);
  return *this;
}

RecordBytes& RecordBytes::stamp(std::size_t offset, std::int32_t seconds) {
  putLittle(bytes, offset, static_cast<std::uint32_t>(seconds), 4);
  return *this;
}

RecordBytes& RecordBytes::scrambled(std::uint8_t flag) {
  bytes.at(1078) = flag;
  return *this;
}

RecordBytes& RecordBytes::masked(std::uint8_t mask) {
  for (std::size_t i = 0; i < 1024; ++i) bytes[i] ^= mask;
  return *this;
}

RecordBytes RecordBytes::member(std::int32_t n, const std::string& handle, std::int16_t level) {
  RecordBytes r;
  r.recordNo(n).handle(handle).level(level);
  // 1995-06-20 00:41:07 UTC, any fixed time will do.
  r.stamp(275, 803608867).stamp(279, 803608867).stamp(283, 803608867);
  return r;
}

Bytes memberFile(const std::vector<RecordBytes>& records) {
  Bytes file;
  for (const auto& r : records) file.insert(file.end(), r.bytes.begin(), r.bytes.end());
  return file;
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
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  if (!options.workDir.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.workDir.c_str());
  }

  std::vector<std::string> argStrings;
  argStrings.push_back(program);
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
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : envMap) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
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
  if (!options.input || input.empty()) {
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
    if (::poll(fds, static_cast<nfds_t>(n), 10000) <= 0) {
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

std::string builtProgram() { return KX_MBZAP_PATH; }

std::string installProgram(const std::string& dir, const std::string& name) {
  const std::string target = dir + "/" + name;
  std::filesystem::copy_file(builtProgram(), target,
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(target, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
  return target;
}

}  // namespace kx::testing
