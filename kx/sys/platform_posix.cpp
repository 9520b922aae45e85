// The platform seam on POSIX systems.
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "kx/sys/console_text.h"
#include "kx/sys/held_locks.h"
#include "kx/sys/path_rules.h"
#include "kx/sys/platform.h"
#include "kx/sys/time_zone.h"
#include "kx/sys/whole_transfer.h"
#include "kx/text/null_text.h"

static_assert(sizeof(off_t) >= 8, "member files beyond 2 GiB need 64-bit file offsets");

namespace kx {
namespace {

// The zone as TZ gives it at the time of the conversion, so that every run
// in a process follows the environment as the first one did.
void settleTimeZone() {
  if (const char* zone = replacedTimeZone(std::getenv("TZ"))) ::setenv("TZ", zone, 1);
  ::tzset();
}

std::string currentFolder() {
  std::string folder(PATH_MAX, '\0');
  if (::getcwd(folder.data(), folder.size()) == nullptr) return std::string();
  folder.resize(std::char_traits<char>::length(folder.c_str()));
  return folder;
}

// True when the user's locale (LC_ALL, LC_CTYPE, LANG) reads UTF-8. Asked
// through a locale object of its own, so the program's own C locale, which
// its byte-wise text handling relies on, stays as it is.
// Asked at every write to a terminal, so that each run in a process follows
// the environment.
bool localeReadsUtf8() {
  locale_t user = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) return false;
  const char* codeset = ::nl_langinfo_l(CODESET, user);
  const bool result = codeset != nullptr &&
                      (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "UTF8") == 0);
  ::freelocale(user);
  return result;
}

// Terminal cells of UTF-8 text, each character as wcwidth has it in the
// user's locale (ambiguous widths by its rule), or in C.UTF-8 where that
// locale does not read UTF-8 (MBZAP_CONSOLE=utf-8 under the C locale). The
// locale is made once for the names the environment gives.
std::size_t utf8Cells(std::string_view utf8) {
  std::size_t cells = 0;
  bool ascii = true;
  for (const char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return utf8.size();
  static std::string madeFor;
  static locale_t made = static_cast<locale_t>(nullptr);
  std::string names;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    names.append(value != nullptr ? value : "").append(1, '\0');
  }
  if (made == static_cast<locale_t>(nullptr) || names != madeFor) {
    if (made != static_cast<locale_t>(nullptr)) ::freelocale(made);
    made = localeReadsUtf8()
               ? ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))
               : ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    madeFor = names;
  }
  if (made == static_cast<locale_t>(nullptr)) return utf8.size();
  const locale_t before = ::uselocale(made);
  std::mbstate_t state{};
  for (std::size_t i = 0; i < utf8.size();) {
    wchar_t wide = 0;
    const std::size_t n = std::mbrtowc(&wide, utf8.data() + i, utf8.size() - i, &state);
    if (n == 0 || n > utf8.size() - i) {
      // Not a character of the locale (cannot be: the text was made UTF-8).
      state = std::mbstate_t{};
      ++cells;
      ++i;
      continue;
    }
    const int width = ::wcwidth(wide);
    cells += width < 0 ? 1 : static_cast<std::size_t>(width);
    i += n;
  }
  ::uselocale(before);
  return cells;
}

// One Shift-JIS character to UTF-8 through iconv; the converter is opened
// the first time a terminal needs it.
bool iconvChar(std::string_view unit, std::string& out) {
  static const iconv_t cd = ::iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in[2];
  unit.copy(in, sizeof in);
  char* inAt = in;
  std::size_t inLeft = unit.size() < sizeof in ? unit.size() : sizeof in;
  char buffer[16];
  char* outAt = buffer;
  std::size_t outLeft = sizeof buffer;
  if (::iconv(cd, &inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1) ||
      inLeft != 0) {
    return false;
  }
  out.append(buffer, static_cast<std::size_t>(outAt - buffer));
  return true;
}

// `text` from UTF-8 to CP932 through iconv; false (errno EILSEQ) when a
// part of it is no UTF-8 or has no Shift-JIS form.
bool iconvToShiftJis(std::string_view text, std::string* out) {
  iconv_t cd = ::iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in(text);
  std::string converted(in.size() * 2 + 4, '\0');
  char* inAt = in.data();
  std::size_t inLeft = in.size();
  char* outAt = converted.data();
  std::size_t outLeft = converted.size();
  const std::size_t rc = ::iconv(cd, &inAt, &inLeft, &outAt, &outLeft);
  // The state is ended, as a stateful codeset would need it.
  const std::size_t ended =
      rc == static_cast<std::size_t>(-1) ? rc : ::iconv(cd, nullptr, nullptr, &outAt, &outLeft);
  ::iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1) || ended == static_cast<std::size_t>(-1) || inLeft != 0) {
    errno = EILSEQ;
    return false;
  }
  converted.resize(converted.size() - outLeft);
  *out = std::move(converted);
  return true;
}

bool isTerminal(std::FILE* stream) {
  const int fd = ::fileno(stream);
  return fd >= 0 && ::isatty(fd) == 1;
}

int openRetried(const char* path, int flags, mode_t permissions = 0) {
  int fd;
  do {
    fd = ::open(path, flags, permissions);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

const char* streamModeOf(FileMode mode) {
  switch (mode) {
    case FileMode::kRead:
      return "rb";
    case FileMode::kWrite:
      return "wb";
    case FileMode::kReadWrite:
    case FileMode::kUpdate:
    case FileMode::kCreatePrivate:
      break;
  }
  return "r+b";
}

int syncDescriptor(int fd);

// A descriptor kept off the standard streams' numbers: `fd` itself, or,
// when a standard stream was closed and the file took its number, a copy
// above them (what is printed would go into the file and the answer would
// be read from it). `fd` is closed when it is not what is given back; -1
// with errno set when no copy could be made.
int offStandardStreams(int fd) {
  if (fd > STDERR_FILENO) return fd;
  const int above = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  ::close(fd);
  errno = error;
  return above;
}

// A new file of the owner's alone (kCreatePrivate), its name synced in its
// folder; nothing is left behind when that fails.
int createPrivate(const char* path, int flags) {
  // O_EXCL: never a file that is there, nor one at the far end of a link.
  const int fd = openRetried(path, (flags & ~O_NONBLOCK) | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
  if (fd < 0) return -1;
  const std::string named = folderOf(PathStyle::kPosix, path);
  const int folder =
      openRetried(named.empty() ? "." : named.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int rc = folder < 0 ? -1 : syncDescriptor(folder);
  const int error = errno;
  if (folder >= 0) ::close(folder);
  if (rc != 0) {
    ::close(fd);
    ::unlink(path);
    errno = error;
    return -1;
  }
  const int above = offStandardStreams(fd);
  if (above < 0) {
    const int dupError = errno;
    ::unlink(path);
    errno = dupError;
  }
  return above;
}

// The descriptor of openFile, or -1 with errno set.
int openDescriptor(const char* path, FileMode mode) {
  if (path == nullptr) {
    errno = ENOENT;
    return -1;
  }
  const bool writer = mode != FileMode::kRead;
  // Without waiting: a FIFO opens at once (or fails), and is refused below.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  flags |= mode == FileMode::kRead ? O_RDONLY : (mode == FileMode::kWrite ? O_WRONLY : O_RDWR);
  if (mode == FileMode::kCreatePrivate) return createPrivate(path, flags);
  int fd = openRetried(path, flags);
  if (fd < 0 && errno == ENOENT && (mode == FileMode::kWrite || mode == FileMode::kUpdate)) {
    // Created only where nothing is: O_EXCL also fails on a link, so that a
    // link that points nowhere does not make a file at its far end.
    fd = openRetried(path, flags | O_CREAT | O_EXCL, 0666);
    // What is there is a link to nothing: the file named does not exist.
    if (fd < 0 && errno == EEXIST) errno = ENOENT;
  }
  if (fd < 0) return -1;
  const auto refuse = [&fd](int error) {
    ::close(fd);
    errno = error;
    return -1;
  };
  struct stat st;
  if (::fstat(fd, &st) != 0) return refuse(errno);
  if (S_ISDIR(st.st_mode)) return refuse(EISDIR);
  if (!S_ISREG(st.st_mode)) return refuse(ENODEV);
  // Root passes the permission check; a file that grants write to nobody is
  // kept from every writer all the same.
  if (writer && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return refuse(EACCES);
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return refuse(errno);
  if (mode == FileMode::kWrite) {
    // Emptied only now that it is known to be a file that may be written.
    int rc;
    do {
      rc = ::ftruncate(fd, 0);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return refuse(errno);
  }
  return offStandardStreams(fd);
}

int truncateDescriptor(int fd, std::int64_t size) {
  int rc;
  do {
    rc = ::ftruncate(fd, static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : -1;
}

int syncDescriptor(int fd) {
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  // A file that cannot be synced (a pipe, a terminal) has nothing to make durable.
  if (rc != 0 && (errno == EINVAL || errno == EROFS)) return 0;
  return rc == 0 ? 0 : -1;
}

int setLock(int fd, short type, std::int64_t offset, std::int64_t length) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  lock.l_pid = 0;  // an open file description lock names no process
  int rc;
  do {
    rc = ::fcntl(fd, F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

LockTry lockDescriptor(int fd, LockKind kind, std::int64_t offset, std::int64_t length) {
  if (setLock(fd, kind == LockKind::kShared ? F_RDLCK : F_WRLCK, offset, length) == 0) {
    return LockTry::kTaken;
  }
  return errno == EAGAIN || errno == EACCES ? LockTry::kBusy : LockTry::kFailed;
}

int unlockDescriptor(int fd, std::int64_t offset, std::int64_t length) {
  return setLock(fd, F_UNLCK, offset, length) == 0 ? 0 : -1;
}

int sameFileAs(int fd, const char* path) {
  struct stat open, named;
  if (::fstat(fd, &open) != 0 || ::stat(path, &named) != 0) return 0;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino ? 1 : 0;
}

// As File::isAt, for a descriptor.
int stillAt(int fd, const char* path) {
  struct stat open, named;
  if (::fstat(fd, &open) != 0) return -1;
  if (open.st_nlink == 0) return 0;  // removed: no name leads to it any more
  if (::stat(path, &named) != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino ? 1 : 0;
}

// A file of the platform: a descriptor, read and written at named offsets
// (pread, pwrite), never through its file position.
class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  std::int64_t readAt(std::int64_t offset, void* buffer, std::size_t size) override {
    return readWhole(offset, static_cast<char*>(buffer), size,
                     [this](std::int64_t at, char* to, std::size_t want) -> std::int64_t {
                       ssize_t n;
                       do {
                         n = ::pread(fd_, to, want, static_cast<off_t>(at));
                       } while (n < 0 && errno == EINTR);
                       return n;
                     });
  }

  int writeAt(std::int64_t offset, const void* buffer, std::size_t size) override {
    return writeWhole(offset, static_cast<const char*>(buffer), size,
                      [this](std::int64_t at, const char* from, std::size_t want) -> std::int64_t {
                        ssize_t n;
                        do {
                          n = ::pwrite(fd_, from, want, static_cast<off_t>(at));
                        } while (n < 0 && errno == EINTR);
                        return n;
                      });
  }

  std::int64_t size() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
  }

  int truncate(std::int64_t size) override { return truncateDescriptor(fd_, size); }
  int sync() override { return syncDescriptor(fd_); }
  LockTry tryLock(LockKind kind, std::int64_t offset, std::int64_t length) override {
    // One lock at a time, as for a stream (Platform::tryLockFile).
    return lock_.take([&] { return lockDescriptor(fd_, kind, offset, length); });
  }
  int unlock(std::int64_t offset, std::int64_t length) override {
    return lock_.give([&] { return unlockDescriptor(fd_, offset, length); });
  }
  int isAt(const char* path) override { return stillAt(fd_, path); }

 private:
  int fd_;
  held_locks::OneLock lock_;
};

class PosixPlatform final : public Platform {
 public:
  std::string programPath(const char* argv0) override {
    std::string path(argv0);
    if (path.find('/') == std::string::npos) {
      // Started through PATH: ask the system which file runs.
      std::string exe(PATH_MAX, '\0');
      const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
      if (n <= 0) return std::string();
      exe.resize(static_cast<std::size_t>(n));
      return exe;
    }
    if (path.front() == '/') return path;
    // Relative to the folder the program was started from. The folder is not
    // resolved further, so that a link placed in a host folder keeps it.
    const std::string here = currentFolder();
    if (here.empty()) return std::string();
    std::string absolute = here;
    if (absolute.back() != '/') absolute += '/';
    // Leading "./" adds nothing to the folder.
    std::string_view rest(path);
    while (rest.size() >= 2 && rest[0] == '.' && rest[1] == '/') {
      rest.remove_prefix(2);
      while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    }
    absolute.append(rest);
    return absolute;
  }

  std::int64_t now() override { return static_cast<std::int64_t>(std::time(nullptr)); }

  void keepTimeZone(bool keep) override { zone_.keep(keep); }

  bool toLocalTime(std::int64_t t, std::tm* out) override {
    zone_.settle(settleTimeZone);
    const std::time_t value = static_cast<std::time_t>(t);
    return ::localtime_r(&value, out) != nullptr;
  }

  std::int64_t fromLocalTime(std::tm* tm) override {
    zone_.settle(settleTimeZone);
    const std::time_t value = std::mktime(tm);
    return static_cast<std::int64_t>(value);
  }

  std::FILE* openFile(const char* path, FileMode mode) override {
    const int fd = openDescriptor(path, mode);
    if (fd < 0) return nullptr;
    std::FILE* stream = ::fdopen(fd, streamModeOf(mode));
    if (stream == nullptr) {
      ::close(fd);
      return nullptr;
    }
    // A new open file holds no lock, whatever a closed stream of the same
    // address held.
    held_locks::drop(stream);
    return stream;
  }

  std::unique_ptr<File> open(const char* path, FileMode mode) override {
    const int fd = openDescriptor(path, mode);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFile>(fd);
  }

  int syncFile(std::FILE* stream) override { return syncDescriptor(::fileno(stream)); }

  std::int64_t modificationTime(std::FILE* stream) override {
    struct stat st;
    if (::fstat(::fileno(stream), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_mtime);
  }

  int setModificationTime(std::FILE* stream, std::int64_t t) override {
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(t);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return ::futimens(::fileno(stream), times) == 0 ? 0 : -1;
  }

  LockTry tryLockFile(std::FILE* stream, LockKind kind, std::int64_t offset,
                      std::int64_t length) override {
    // One lock per open file: a second would replace the first over the
    // range they share, and giving it up would leave that range unlocked.
    return held_locks::take(stream,
                            [&] { return lockDescriptor(::fileno(stream), kind, offset, length); });
  }

  int unlockFile(std::FILE* stream, std::int64_t offset, std::int64_t length) override {
    return held_locks::give(stream,
                            [&] { return unlockDescriptor(::fileno(stream), offset, length); });
  }

  void pause(int milliseconds) override {
    struct timespec left = {milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

  std::int64_t processId() override { return static_cast<std::int64_t>(::getpid()); }

  int isSameFile(std::FILE* stream, const char* path) override {
    return sameFileAs(::fileno(stream), path);
  }

  int isDirectory(const char* path) override {
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
  }

  int makeDirectory(const char* path) override { return ::mkdir(path, 0777) == 0 ? 0 : -1; }

  int inputReady() override {
    struct stat st;
    if (::fstat(STDIN_FILENO, &st) != 0) return 0;
    if (S_ISREG(st.st_mode)) {
      // A file is ready until its end.
      const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
      return at >= 0 && at < st.st_size ? 1 : 0;
    }
    // Looks without waiting; a pipe at its end reports a hang-up, not input.
    const auto pollNow = [] {
      struct pollfd p = {STDIN_FILENO, POLLIN, 0};
      int rc;
      do {
        rc = ::poll(&p, 1, 0);
      } while (rc < 0 && errno == EINTR);
      return rc > 0 && (p.revents & POLLIN) != 0 ? 1 : 0;
    };
    struct termios saved;
    if (::tcgetattr(STDIN_FILENO, &saved) == 0 && (saved.c_lflag & ICANON) != 0) {
      // Line editing holds typed keys back until the line is ended; a key is
      // waiting as soon as it is typed, so look with line editing off.
      struct termios peek = saved;
      peek.c_lflag &= static_cast<tcflag_t>(~ICANON);
      peek.c_cc[VMIN] = 0;
      peek.c_cc[VTIME] = 0;
      if (::tcsetattr(STDIN_FILENO, TCSANOW, &peek) == 0) {
        const int ready = pollNow();
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        return ready;
      }
      ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }
    return pollNow();
  }

  int readKeyNoEcho() override {
    struct termios saved;
    const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
      // Every key as its byte: no echo, no line editing, no signal, break or
      // flow-control keys, and Enter as CR, the way the DOS console gives it.
      struct termios raw = saved;
      raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
      raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT));
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        // Part of the change may have been made.
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        return -1;
      }
    }
    unsigned char byte = 0;
    ssize_t n;
    do {
      n = ::read(STDIN_FILENO, &byte, 1);
    } while (n < 0 && errno == EINTR);
    if (terminal) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return n == 1 ? byte : -1;
  }

  void putConsoleByte(unsigned char byte) override {
    ssize_t n;
    do {
      n = ::write(STDOUT_FILENO, &byte, 1);
    } while (n < 0 && errno == EINTR);
  }

  ConsoleForm consoleFormOf(std::FILE* stream) override {
    return consoleForm(environmentConsoleSetting(), isTerminal(stream), localeReadsUtf8);
  }

  // True when the console text is UTF-8 wherever it goes.
  static bool textIsUtf8() {
    return consoleForm(environmentConsoleSetting(), false, localeReadsUtf8) == ConsoleForm::kUtf8;
  }

  int writeSystemText(std::FILE* stream, const char* text, std::size_t size) override {
    const ConsoleForm form = consoleFormOf(stream);
    // Into a file or a pipe the path is already in the user's codeset.
    if (form == ConsoleForm::kBytes || !isTerminal(stream))
      return std::fwrite(text, 1, size, stream) == size ? 0 : -1;
    // A path is in the system's codeset, as the user's locale names it.
    const std::string_view plain(text, size);
    const std::string shown = form == ConsoleForm::kUtf8
                                  ? terminalUtf8SystemText(plain)
                                  : terminalText(escapedControls(plain), nullptr);
    return std::fwrite(shown.data(), 1, shown.size(), stream) == shown.size() ? 0 : -1;
  }

  int writeConsole(std::FILE* stream, const char* text, std::size_t size) override {
    const ConsoleForm form = consoleFormOf(stream);
    if (form == ConsoleForm::kBytes) return std::fwrite(text, 1, size, stream) == size ? 0 : -1;
    // A terminal never gets the control bytes a handle may hold.
    const std::string shown = terminalText(std::string_view(text, size),
                                           form == ConsoleForm::kUtf8 ? iconvChar : nullptr);
    return std::fwrite(shown.data(), 1, shown.size(), stream) == shown.size() ? 0 : -1;
  }

  bool isTerminal(std::FILE* stream) override { return kx::isTerminal(stream); }

  int writeConsoleUtf8(std::FILE* stream, const char* text, std::size_t size) override {
    if (!isTerminal(stream)) return std::fwrite(text, 1, size, stream) == size ? 0 : -1;
    const std::string shown = terminalUtf8Text(std::string_view(text, size));
    return std::fwrite(shown.data(), 1, shown.size(), stream) == shown.size() ? 0 : -1;
  }

  bool shiftJisCharToUtf8(std::string_view unit, std::string& out) override {
    return iconvChar(unit, out);
  }

  bool argumentToShiftJis(const char* argument, std::string* out) override {
    // The codeset the user types in is the one the console text is shown in;
    // what is no text of it is refused, a lone lead byte of Shift-JIS too.
    const std::string_view text(textOrEmpty(argument));
    if (textIsUtf8()) return iconvToShiftJis(text, out);
    if (!isShiftJisText(text, iconvChar)) {
      errno = EILSEQ;
      return false;
    }
    out->assign(text);
    return true;
  }

  bool fileTextToShiftJis(std::string_view text, std::string* out) override {
    // Shift-JIS as it stands: the bytes mblist wrote, whatever they are.
    if (textIsUtf8()) return iconvToShiftJis(text, out);
    out->assign(text);
    return true;
  }

  std::size_t textCells(std::FILE* stream, std::string_view sjis) override {
    const ConsoleForm form = consoleFormOf(stream);
    if (form == ConsoleForm::kBytes) return sjis.size();
    // A Shift-JIS terminal gives a byte a cell: two to a double-byte character.
    if (form == ConsoleForm::kEscaped) return terminalText(sjis, nullptr).size();
    return utf8Cells(terminalText(sjis, iconvChar));
  }

  bool utf8ToShiftJis(std::string_view utf8, std::string* out) override {
    return iconvToShiftJis(utf8, out);
  }

  bool readPort(std::uint16_t port, std::uint8_t* value) override {
    // Linux gives the I/O port space as the device /dev/port, offset = port;
    // reading it takes the right to raw I/O.
    int fd;
    do {
      fd = ::open("/dev/port", O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    ssize_t n;
    do {
      n = ::pread(fd, value, 1, static_cast<off_t>(port));
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n == 1;
  }

 private:
  ZoneReading zone_;
};

}  // namespace

Platform& nativePlatform() {
  static PosixPlatform instance;
  return instance;
}

}  // namespace kx
