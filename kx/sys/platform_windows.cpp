// The platform seam on Windows.
//
// Paths are passed to the narrow (ANSI) calls, so that they are read in the
// system's ANSI code page, the codeset of the host's own files (932 on a
// Japanese system).
#include <windows.h>

#include <conio.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "kx/sys/console_text.h"
#include "kx/sys/held_locks.h"
#include "kx/sys/platform.h"
#include "kx/sys/time_zone.h"
#include "kx/sys/whole_transfer.h"
#include "kx/text/null_text.h"

namespace kx {
namespace {

// FILETIME counts 100-nanosecond steps since 1601-01-01 00:00:00 UTC.
constexpr std::int64_t kFileTimeTicksPerSecond = 10000000;
constexpr std::int64_t kFileTimeEpochOffset = 11644473600;  // seconds from 1601 to 1970

// 400 Gregorian years: 146097 days, a whole number of weeks.
constexpr std::int64_t kFourCenturies = 146097LL * 86400;

std::int64_t secondsOf(const FILETIME& ft) {
  const std::int64_t ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  // Rounded down, also before 1970.
  std::int64_t seconds = ticks / kFileTimeTicksPerSecond;
  if (ticks % kFileTimeTicksPerSecond < 0) --seconds;
  return seconds - kFileTimeEpochOffset;
}

bool fileTimeOf(std::int64_t t, FILETIME* ft) {
  if (t < -kFileTimeEpochOffset || t > INT64_MAX / kFileTimeTicksPerSecond - kFileTimeEpochOffset) {
    return false;
  }
  const auto ticks =
      static_cast<std::uint64_t>((t + kFileTimeEpochOffset) * kFileTimeTicksPerSecond);
  ft->dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  ft->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return true;
}

HANDLE handleOfDescriptor(int fd) {
  if (fd < 0) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

HANDLE handleOf(std::FILE* stream) { return handleOfDescriptor(_fileno(stream)); }

// The handles behind the C runtime's standard input and output, which is
// where the buffered streams read and write too.
HANDLE standardInput() { return handleOfDescriptor(0); }
HANDLE standardOutput() { return handleOfDescriptor(1); }

// The zone as TZ gives it at the time of the conversion, so that every run
// in a process follows the environment as the first one did. The C runtime
// reads TZ in the DOS form itself; without it, it would take the zone of Windows.
void settleTimeZone() {
  if (const char* zone = replacedTimeZone(std::getenv("TZ"))) _putenv_s("TZ", zone);
  _tzset();
}

// One Shift-JIS character as UTF-8, through the system's code page 932.
bool codePage932Char(std::string_view unit, std::string& out) {
  wchar_t wide[2];
  const int n = ::MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, unit.data(),
                                      static_cast<int>(unit.size()), wide, 2);
  if (n <= 0) return false;
  char utf8[8];
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide, n, utf8, sizeof utf8, nullptr, nullptr);
  if (bytes <= 0) return false;
  out.append(utf8, static_cast<std::size_t>(bytes));
  return true;
}

// UTF-8 text in code page 932; false (errno EILSEQ) when a part of it is no
// UTF-8 or has no form there (no best-fit character stands in for it).
bool codePage932FromUtf8(std::string_view utf8, std::string* out) {
  if (utf8.empty()) {
    out->clear();
    return true;
  }
  const int size = static_cast<int>(utf8.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (n <= 0) {
    errno = EILSEQ;
    return false;
  }
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), n);
  BOOL defaulted = FALSE;
  const int bytes = ::WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), n, nullptr, 0,
                                          nullptr, &defaulted);
  if (bytes <= 0 || defaulted) {
    errno = EILSEQ;
    return false;
  }
  std::string converted(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), n, converted.data(), bytes, nullptr,
                        &defaulted);
  if (defaulted) {
    errno = EILSEQ;
    return false;
  }
  *out = std::move(converted);
  return true;
}

// UTF-8 text as the console's own UTF-16, whatever its code page.
bool writeToConsole(HANDLE console, const std::string& utf8) {
  if (utf8.empty()) return true;
  const int size = static_cast<int>(utf8.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (n <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
  const wchar_t* at = wide.data();
  DWORD left = static_cast<DWORD>(wide.size());
  while (left > 0) {
    DWORD written = 0;
    if (!::WriteConsoleW(console, at, left, &written, nullptr) || written == 0) return false;
    at += written;
    left -= written;
  }
  return true;
}

// The errno value of a Windows error, so that the caller reads every
// failure of the seam the same way on both platforms.
int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    default:
      return EIO;
  }
}

// The start of a locked range, as LockFileEx takes it.
OVERLAPPED rangeStart(std::int64_t offset) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return at;
}

// Its length; 0 stands for the end and beyond, every byte a file can have.
ULARGE_INTEGER rangeLength(std::int64_t length) {
  ULARGE_INTEGER bytes;
  bytes.QuadPart = length == 0 ? ~0ULL : static_cast<std::uint64_t>(length);
  return bytes;
}

int writeBytes(std::FILE* stream, const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() ? 0 : -1;
}

// The handle of openFile, or INVALID_HANDLE_VALUE with errno set.
HANDLE openHandle(const char* path, FileMode mode) {
  if (path == nullptr) {
    errno = ENOENT;
    return INVALID_HANDLE_VALUE;
  }
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case FileMode::kRead:
      access = GENERIC_READ;
      break;
    case FileMode::kReadWrite:
      break;
    case FileMode::kWrite:
      access = GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case FileMode::kUpdate:
      // One step that can create but never truncates.
      disposition = OPEN_ALWAYS;
      break;
    case FileMode::kCreatePrivate:
      // The folder's permissions; NTFS journals the new name itself.
      disposition = CREATE_NEW;
      break;
  }
  // A read-only file refuses every writer, whatever rights the user has;
  // asked before the open, which for kWrite would empty the file.
  const DWORD attributes = ::GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    errno = EISDIR;
    return INVALID_HANDLE_VALUE;
  }
  if (mode != FileMode::kRead && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    errno = EACCES;
    return INVALID_HANDLE_VALUE;
  }
  // Shared as fopen shares. A folder cannot be opened so (no backup semantics).
  HANDLE h = ::CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = errnoOf(::GetLastError());
    return INVALID_HANDLE_VALUE;
  }
  // A device such as NUL or CON is no file.
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    errno = ENODEV;
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

int truncateHandle(HANDLE h, std::int64_t size) {
  // Sets the end without moving the handle's position.
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = size;
  if (::SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end)) return 0;
  errno = errnoOf(::GetLastError());
  return -1;
}

LockTry lockHandle(HANDLE h, LockKind kind, std::int64_t offset, std::int64_t length) {
  OVERLAPPED at = rangeStart(offset);
  const ULARGE_INTEGER bytes = rangeLength(length);
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY;
  if (kind == LockKind::kExclusive) flags |= LOCKFILE_EXCLUSIVE_LOCK;
  if (::LockFileEx(h, flags, 0, bytes.LowPart, bytes.HighPart, &at)) return LockTry::kTaken;
  const DWORD error = ::GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return LockTry::kBusy;
  errno = errnoOf(error);
  return LockTry::kFailed;
}

int unlockHandle(HANDLE h, std::int64_t offset, std::int64_t length) {
  OVERLAPPED at = rangeStart(offset);
  const ULARGE_INTEGER bytes = rangeLength(length);
  if (::UnlockFileEx(h, 0, bytes.LowPart, bytes.HighPart, &at)) return 0;
  errno = errnoOf(::GetLastError());
  return -1;
}

int isHandleAt(HANDLE h, const char* path) {
  BY_HANDLE_FILE_INFORMATION open, named;
  if (!::GetFileInformationByHandle(h, &open)) return 0;
  // No access is asked for: only the file's identity is read.
  HANDLE other = ::CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (other == INVALID_HANDLE_VALUE) return 0;
  const BOOL known = ::GetFileInformationByHandle(other, &named);
  ::CloseHandle(other);
  return known && open.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
                 open.nFileIndexHigh == named.nFileIndexHigh &&
                 open.nFileIndexLow == named.nFileIndexLow
             ? 1
             : 0;
}

// As File::isAt, for a handle.
int stillAtHandle(HANDLE h, const char* path) {
  // Files are opened here without delete sharing, so no program can rename
  // over one or remove it while it is open; asked all the same, for a
  // file opened otherwise (or a file system that does not keep to it).
  BY_HANDLE_FILE_INFORMATION open, named;
  FILE_STANDARD_INFO standard;
  if (!::GetFileInformationByHandle(h, &open) ||
      !::GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard)) {
    errno = errnoOf(::GetLastError());
    return -1;
  }
  if (standard.DeletePending || open.nNumberOfLinks == 0) return 0;
  HANDLE at = ::CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (at == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return 0;
    errno = errnoOf(error);
    return -1;
  }
  const BOOL known = ::GetFileInformationByHandle(at, &named);
  const DWORD error = ::GetLastError();
  ::CloseHandle(at);
  if (!known) {
    errno = errnoOf(error);
    return -1;
  }
  return open.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
                 open.nFileIndexHigh == named.nFileIndexHigh &&
                 open.nFileIndexLow == named.nFileIndexLow
             ? 1
             : 0;
}

// A file of the platform: a handle, read and written at named offsets (an
// OVERLAPPED offset on each transfer of the synchronous handle).
class WindowsFile final : public File {
 public:
  explicit WindowsFile(HANDLE h) : h_(h) {}
  ~WindowsFile() override { ::CloseHandle(h_); }
  WindowsFile(const WindowsFile&) = delete;
  WindowsFile& operator=(const WindowsFile&) = delete;

  std::int64_t readAt(std::int64_t offset, void* buffer, std::size_t size) override {
    return readWhole(offset, static_cast<char*>(buffer), size,
                     [this](std::int64_t at, char* to, std::size_t want) -> std::int64_t {
                       OVERLAPPED start = rangeStart(at);
                       DWORD got = 0;
                       if (::ReadFile(h_, to, partOf(want), &got, &start)) return got;
                       const DWORD error = ::GetLastError();
                       if (error == ERROR_HANDLE_EOF) return 0;
                       errno = errnoOf(error);
                       return -1;
                     });
  }

  int writeAt(std::int64_t offset, const void* buffer, std::size_t size) override {
    return writeWhole(offset, static_cast<const char*>(buffer), size,
                      [this](std::int64_t at, const char* from, std::size_t want) -> std::int64_t {
                        OVERLAPPED start = rangeStart(at);
                        DWORD put = 0;
                        if (::WriteFile(h_, from, partOf(want), &put, &start)) return put;
                        errno = errnoOf(::GetLastError());
                        return -1;
                      });
  }

  std::int64_t size() override {
    LARGE_INTEGER bytes;
    if (!::GetFileSizeEx(h_, &bytes)) {
      errno = errnoOf(::GetLastError());
      return -1;
    }
    return static_cast<std::int64_t>(bytes.QuadPart);
  }

  int truncate(std::int64_t size) override { return truncateHandle(h_, size); }

  int sync() override {
    // The commit: the data, the size and the time reach the disk.
    if (::FlushFileBuffers(h_)) return 0;
    errno = errnoOf(::GetLastError());
    return -1;
  }

  LockTry tryLock(LockKind kind, std::int64_t offset, std::int64_t length) override {
    // One lock at a time, as for a stream (Platform::tryLockFile).
    return lock_.take([&] { return lockHandle(h_, kind, offset, length); });
  }
  int unlock(std::int64_t offset, std::int64_t length) override {
    return lock_.give([&] { return unlockHandle(h_, offset, length); });
  }
  int isAt(const char* path) override { return stillAtHandle(h_, path); }

 private:
  static constexpr std::size_t kMaxTransfer = 1u << 30;
  // The part of `want` bytes one ReadFile or WriteFile takes.
  static DWORD partOf(std::size_t want) {
    return static_cast<DWORD>(want < kMaxTransfer ? want : kMaxTransfer);
  }
  HANDLE h_;
  held_locks::OneLock lock_;
};

class WindowsPlatform final : public Platform {
 public:
  WindowsPlatform() {
    // The console streams carry the program's bytes as they stand, LF line
    // ends included, rather than the C runtime's text mode: no CR is put
    // before each LF, no Ctrl-Z is taken for the end of the input.
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
  }

  std::string programPath(const char* /*argv0*/) override {
    // The system knows the program's file; argv[0] is whatever the starter typed.
    std::string path(MAX_PATH, '\0');
    for (;;) {
      const DWORD n = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (n == 0) return std::string();
      if (n < path.size()) {
        path.resize(n);
        return path;
      }
      // Cut short: the path is longer than the buffer.
      if (path.size() >= 32768) return std::string();
      path.resize(path.size() * 2);
    }
  }

  std::int64_t now() override { return static_cast<std::int64_t>(_time64(nullptr)); }

  void keepTimeZone(bool keep) override { zone_.keep(keep); }

  bool toLocalTime(std::int64_t t, std::tm* out) override {
    zone_.settle(settleTimeZone);
    if (t >= 0) {
      const __time64_t value = static_cast<__time64_t>(t);
      return _localtime64_s(out, &value) == 0;
    }
    // The C runtime converts no time before 1970: the same day 400 years
    // later has the same weekday and the same zone rules.
    if (t < -kFourCenturies) return false;
    const __time64_t later = static_cast<__time64_t>(t + kFourCenturies);
    if (_localtime64_s(out, &later) != 0) return false;
    out->tm_year -= 400;
    return true;
  }

  std::int64_t fromLocalTime(std::tm* tm) override {
    zone_.settle(settleTimeZone);
    std::tm work = *tm;
    const std::int64_t direct = static_cast<std::int64_t>(_mktime64(&work));
    if (direct != -1) {
      *tm = work;
      return direct;
    }
    // Before 1970 (or its last hours east of Greenwich), as in toLocalTime.
    work = *tm;
    work.tm_year += 400;
    const std::int64_t later = static_cast<std::int64_t>(_mktime64(&work));
    if (later == -1) return -1;
    work.tm_year -= 400;
    *tm = work;
    return later - kFourCenturies;
  }

  std::FILE* openFile(const char* path, FileMode mode) override {
    HANDLE h = openHandle(path, mode);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    int flags = _O_RDWR | _O_BINARY;
    const char* streamMode = "r+b";
    if (mode == FileMode::kRead) {
      flags = _O_RDONLY | _O_BINARY;
      streamMode = "rb";
    } else if (mode == FileMode::kWrite) {
      flags = _O_WRONLY | _O_BINARY;
      streamMode = "wb";
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
    if (fd < 0) {
      ::CloseHandle(h);
      errno = EMFILE;
      return nullptr;
    }
    if (fd <= 2) {
      // A standard stream was closed and the file took its number: what is
      // printed would go into the file and the answer would be read from it.
      int low[3];
      int lows = 0;
      while (fd >= 0 && fd <= 2 && lows < 3) {
        low[lows++] = fd;
        fd = _dup(fd);
      }
      for (int i = 0; i < lows; ++i) _close(low[i]);
      if (fd < 0 || fd <= 2) {
        if (fd >= 0) _close(fd);
        return nullptr;
      }
    }
    std::FILE* stream = _fdopen(fd, streamMode);
    if (stream == nullptr) {
      _close(fd);
      return nullptr;
    }
    // A new open file holds no lock, whatever a closed stream of the same
    // address held.
    held_locks::drop(stream);
    return stream;
  }
  std::unique_ptr<File> open(const char* path, FileMode mode) override {
    HANDLE h = openHandle(path, mode);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<WindowsFile>(h);
  }

  int syncFile(std::FILE* stream) override {
    // A pipe or a device has nothing to make durable.
    if (::GetFileType(handleOf(stream)) != FILE_TYPE_DISK) return 0;
    // The commit: the data, the size and the time reach the disk.
    return _commit(_fileno(stream)) == 0 ? 0 : -1;
  }

  std::int64_t modificationTime(std::FILE* stream) override {
    FILETIME written;
    if (!::GetFileTime(handleOf(stream), nullptr, nullptr, &written)) return -1;
    return secondsOf(written);
  }

  int setModificationTime(std::FILE* stream, std::int64_t t) override {
    FILETIME ft;
    if (!fileTimeOf(t, &ft)) return -1;
    HANDLE h = handleOf(stream);
    if (::SetFileTime(h, nullptr, &ft, &ft)) return 0;
    if (::GetLastError() != ERROR_ACCESS_DENIED) return -1;
    // A stream opened for reading alone: the times are set through a second
    // handle that may write them, as POSIX lets the owner of the file do.
    HANDLE times = ::ReOpenFile(h, FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (times == INVALID_HANDLE_VALUE) return -1;
    const BOOL set = ::SetFileTime(times, nullptr, &ft, &ft);
    ::CloseHandle(times);
    return set ? 0 : -1;
  }

  LockTry tryLockFile(std::FILE* stream, LockKind kind, std::int64_t offset,
                      std::int64_t length) override {
    // One lock per open file: locks through one handle conflict with each
    // other, so that a second would wait for the first, held by the waiter.
    return held_locks::take(stream,
                            [&] { return lockHandle(handleOf(stream), kind, offset, length); });
  }

  int unlockFile(std::FILE* stream, std::int64_t offset, std::int64_t length) override {
    return held_locks::give(stream, [&] { return unlockHandle(handleOf(stream), offset, length); });
  }

  void pause(int milliseconds) override { ::Sleep(static_cast<DWORD>(milliseconds)); }

  std::int64_t processId() override { return static_cast<std::int64_t>(::GetCurrentProcessId()); }

  int isSameFile(std::FILE* stream, const char* path) override {
    return isHandleAt(handleOf(stream), path);
  }

  int isDirectory(const char* path) override {
    const DWORD attributes = ::GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
               ? 1
               : 0;
  }

  int makeDirectory(const char* path) override {
    return ::CreateDirectoryA(path, nullptr) ? 0 : -1;
  }

  int inputReady() override {
    HANDLE in = standardInput();
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return 0;
    DWORD mode;
    if (::GetConsoleMode(in, &mode)) return _kbhit() != 0 ? 1 : 0;
    switch (::GetFileType(in)) {
      case FILE_TYPE_DISK: {
        // A file is ready until its end.
        LARGE_INTEGER at, size;
        const LARGE_INTEGER zero = {};
        if (!::SetFilePointerEx(in, zero, &at, FILE_CURRENT) || !::GetFileSizeEx(in, &size)) {
          return 0;
        }
        return at.QuadPart < size.QuadPart ? 1 : 0;
      }
      case FILE_TYPE_PIPE: {
        // Looks without taking; a pipe whose writer is gone has nothing more.
        DWORD available = 0;
        if (!::PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr)) return 0;
        return available > 0 ? 1 : 0;
      }
      default:
        return 0;
    }
  }

  int readKeyNoEcho() override {
    HANDLE in = standardInput();
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return -1;
    DWORD mode;
    if (::GetConsoleMode(in, &mode)) {
      // The DOS key read: no echo, Ctrl-C as its byte, a function or cursor
      // key as 0 (or 0xE0) and then its scan code.
      const int key = _getch();
      return key >= 0 && key <= 0xFF ? key : -1;
    }
    unsigned char byte = 0;
    DWORD n = 0;
    if (!::ReadFile(in, &byte, 1, &n, nullptr) || n != 1) return -1;
    return byte;
  }

  void putConsoleByte(unsigned char byte) override {
    HANDLE out = standardOutput();
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    DWORD n = 0;
    ::WriteFile(out, &byte, 1, &n, nullptr);
  }

  ConsoleForm consoleFormOf(std::FILE* stream) override {
    HANDLE h = handleOf(stream);
    DWORD mode;
    const bool console = h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
    // A console that shows code page 932 reads Shift-JIS; a file or a pipe
    // the system's ANSI code page.
    if (console) {
      return consoleForm(environmentConsoleSetting(), true,
                         [] { return ::GetConsoleOutputCP() != 932; });
    }
    return consoleForm(environmentConsoleSetting(), false, [] { return ::GetACP() == CP_UTF8; });
  }

  int writeSystemText(std::FILE* stream, const char* text, std::size_t size) override {
    // Paths come in the ANSI code page, 932 on a Japanese system: console text.
    if (consoleFormOf(stream) == ConsoleForm::kBytes) {
      return std::fwrite(text, 1, size, stream) == size ? 0 : -1;
    }
    const std::string shown = escapedControls(std::string_view(text, size));
    return writeConsole(stream, shown.data(), shown.size());
  }

  int writeConsole(std::FILE* stream, const char* text, std::size_t size) override {
    HANDLE h = handleOf(stream);
    DWORD mode;
    const bool console = h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
    const ConsoleForm form = consoleFormOf(stream);
    if (form == ConsoleForm::kBytes) return std::fwrite(text, 1, size, stream) == size ? 0 : -1;
    // A console never gets the control bytes a handle may hold, and gets
    // whole characters as such (UTF-16), whatever its code page: bytes
    // written one by one would be shown one by one, and a write cut
    // between the two bytes of a character would garble it. What the stream
    // still holds goes out first, so that the order holds.
    if (console) {
      if (std::fflush(stream) != 0) return -1;
      return writeToConsole(h, terminalText(std::string_view(text, size), codePage932Char)) ? 0
                                                                                            : -1;
    }
    const std::string shown = terminalText(std::string_view(text, size),
                                           form == ConsoleForm::kUtf8 ? codePage932Char : nullptr);
    return writeBytes(stream, shown);
  }

  bool isTerminal(std::FILE* stream) override {
    HANDLE h = handleOf(stream);
    DWORD mode;
    return h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
  }

  int writeConsoleUtf8(std::FILE* stream, const char* text, std::size_t size) override {
    HANDLE h = handleOf(stream);
    DWORD mode;
    if (h == INVALID_HANDLE_VALUE || ::GetConsoleMode(h, &mode) == 0) {
      return std::fwrite(text, 1, size, stream) == size ? 0 : -1;
    }
    // A console gets characters, never the control bytes the text may carry.
    if (std::fflush(stream) != 0) return -1;
    return writeToConsole(h, terminalUtf8Text(std::string_view(text, size))) ? 0 : -1;
  }

  bool shiftJisCharToUtf8(std::string_view unit, std::string& out) override {
    return codePage932Char(unit, out);
  }

  bool argumentToShiftJis(const char* argument, std::string* out) override {
    // The C runtime gives the arguments in the ANSI code page already.
    const char* text = textOrEmpty(argument);
    if (!isShiftJisText(text, codePage932Char)) {
      errno = EILSEQ;
      return false;
    }
    out->assign(text);
    return true;
  }

  bool fileTextToShiftJis(std::string_view text, std::string* out) override {
    // As writeConsole writes into a file.
    if (consoleForm(environmentConsoleSetting(), false, [] { return ::GetACP() == CP_UTF8; }) ==
        ConsoleForm::kUtf8) {
      return codePage932FromUtf8(text, out);
    }
    // Shift-JIS as it stands: the bytes mblist wrote, whatever they are.
    out->assign(text);
    return true;
  }

  std::size_t textCells(std::FILE* stream, std::string_view sjis) override {
    // The console of code page 932 gives a double-byte character two cells,
    // as every byte of Shift-JIS one: the bytes as shown.
    if (consoleFormOf(stream) == ConsoleForm::kBytes) return sjis.size();
    return terminalText(sjis, nullptr).size();
  }

  bool utf8ToShiftJis(std::string_view utf8, std::string* out) override {
    return codePage932FromUtf8(utf8, out);
  }

  bool readPort(std::uint16_t /*port*/, std::uint8_t* /*value*/) override {
    // A Windows program of a user cannot read the processor's I/O ports.
    return false;
  }

 private:
  ZoneReading zone_;
};

}  // namespace

Platform& nativePlatform() {
  static WindowsPlatform instance;
  return instance;
}

}  // namespace kx
