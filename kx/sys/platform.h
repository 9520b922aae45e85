// The platform seam: everything the system takes from the machine it runs on.
//
// Above this interface the code is platform-free. One implementation per
// platform (platform_posix.cpp, platform_windows.cpp) is chosen by the build;
// tests put a wrapper in front of it to set the clock or stand in for a fault
// that cannot be made for real.
//
// The calls are plain: what can be decided above the seam is decided there.
// A call that reaches a file past its stream (syncFile, modificationTime,
// setModificationTime) does not flush the stream, and
// putConsoleByte does not flush standard output: the caller flushes first.
// Offsets and sizes given are not negative; the caller checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "kx/sys/console_text.h"

namespace kx {

// Size of a path buffer, terminator included: the platform's own path limit.
#ifdef _WIN32
inline constexpr std::size_t kMaxPath = 260;
#else
inline constexpr std::size_t kMaxPath = 4096;
#endif

// How a file is opened.
enum class FileMode {
  kRead,       // an existing file, for reading ("rb")
  kReadWrite,  // an existing file, for reading and writing ("rb+")
  kWrite,      // created, or emptied when it exists ("wb")
  kUpdate,     // for reading and writing; created empty only when missing, never emptied
  // Created new and empty, for reading and writing, readable and writable by
  // its owner alone (POSIX mode 0600; Windows: the folder's permissions), and
  // its name made durable with it (POSIX: its folder synced); fails with
  // EEXIST when anything is at the path. For a file that holds what others
  // must not read, such as members' scrambled passwords.
  kCreatePrivate,
};

// Locks on a file's bytes, of the kind readers and writers take.
enum class LockKind { kShared, kExclusive };
// What one try for a lock came to.
enum class LockTry {
  kTaken,
  kBusy,    // another open file holds a lock that conflicts
  kFailed,  // the file cannot be locked at all
};

// An open file of the platform, the way the library reads and writes the
// files it keeps records in. Every transfer names its offset: nothing moves
// or reads a file position, so that no read or write depends on an offset
// shared with another thread or with a child process. A failure sets errno.
class File {
 public:
  virtual ~File() = default;

  // Reads up to `size` bytes at `offset` into `buffer`: the number read,
  // fewer than `size` only at the end of the file; -1 on failure.
  virtual std::int64_t readAt(std::int64_t offset, void* buffer, std::size_t size) = 0;
  // Writes all `size` bytes at `offset`. 0, or -1 on failure, when any part
  // of them may have reached the file.
  virtual int writeAt(std::int64_t offset, const void* buffer, std::size_t size) = 0;
  // The file's size in bytes; -1 on failure.
  virtual std::int64_t size() = 0;
  // Sets the file's size. 0 or -1.
  virtual int truncate(std::int64_t size) = 0;
  // Makes the file's data and size durable. 0 or -1.
  virtual int sync() = 0;
  // As Platform::tryLockFile and unlockFile, on this open file: locks never
  // nest, a File holds at most one at a time (a second try is kFailed with
  // errno EDEADLK); a new File holds none.
  virtual LockTry tryLock(LockKind kind, std::int64_t offset, std::int64_t length) = 0;
  virtual int unlock(std::int64_t offset, std::int64_t length) = 0;
  // Whether this open file is still the file at `path`: 1 when `path` names
  // it and it is still linked there; 0 when `path` names another file or
  // none (a file was renamed over it, it was removed); -1, with errno set,
  // when that cannot be found out. (Windows: open shares no delete right,
  // so that no program renames over or removes a file while it is open
  // there.)
  virtual int isAt(const char* path) = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The running program's own file, as an absolute path; empty when it cannot
  // be found. `argv0` is the first element of the argument vector.
  virtual std::string programPath(const char* argv0) = 0;

  // Seconds since 1970-01-01 00:00:00 UTC.
  virtual std::int64_t now() = 0;
  // Local broken-down time of `t`; false when it cannot be converted.
  virtual bool toLocalTime(std::int64_t t, std::tm* out) = 0;
  // Local broken-down time to seconds, normalising out-of-range fields in
  // place as mktime does; -1 when it cannot be converted.
  virtual std::int64_t fromLocalTime(std::tm* tm) = 0;
  // While kept, local-time conversions use the zone that TZ gave at the
  // first conversion after keeping began, instead of reading TZ at each one:
  // for a pass that converts many stamps within one run. Not kept, every
  // conversion follows the environment as it is then.
  virtual void keepTimeZone(bool keep) = 0;

  // Opens `path` in binary mode as `mode` says; null on failure. Only a
  // file is opened: a folder, a FIFO, a socket or a device is refused, so
  // that no open waits for a peer and nothing is read from or written into a
  // device as though it were a file. A writer (every mode but kRead) refuses
  // a file whose permissions grant write to nobody, for every user, root
  // too, as the read-only attribute stops every writer under DOS; and it
  // creates no file through a link that points nowhere.
  virtual std::FILE* openFile(const char* path, FileMode mode) = 0;
  // Opens `path` as openFile does, as a File of the platform; null on
  // failure, with errno set. Not inherited by a program this one starts.
  virtual std::unique_ptr<File> open(const char* path, FileMode mode) = 0;
  // Makes the data and size of the open file behind `stream` durable; the
  // stream, its descriptor and its position are untouched. 0 or -1.
  virtual int syncFile(std::FILE* stream) = 0;
  // Modification time of the open file, in seconds since 1970; -1 on failure.
  virtual std::int64_t modificationTime(std::FILE* stream) = 0;
  // Sets access and modification time of the open file. 0 or -1.
  virtual int setModificationTime(std::FILE* stream, std::int64_t t) = 0;
  // Tries once, without waiting, to lock bytes [offset, offset + length) of
  // the open file behind `stream`; a length of 0 locks from `offset` to the
  // end and beyond. The lock belongs to the open file, not to the process,
  // so closing another descriptor of the same file does not drop it (POSIX:
  // an open file description lock, F_OFD_SETLK, which conflicts with POSIX
  // record locks of either kind; Windows: LockFileEx on the handle).
  // Locks never nest: a stream holds at most one lock at a time, and a try
  // while it holds one is refused at once (kFailed, errno EDEADLK) and
  // leaves the lock held as it was. (The systems' own locks do not nest
  // soundly: on POSIX the second would replace the first over the range
  // they share, and giving it up would unlock that range; on Windows the
  // two would conflict.) A stream from openFile starts with none; one that
  // holds a lock is unlocked before it is closed.
  virtual LockTry tryLockFile(std::FILE* stream, LockKind kind, std::int64_t offset,
                              std::int64_t length) = 0;
  // Gives up the lock taken on exactly that range; the stream may then take
  // another. 0 or -1.
  virtual int unlockFile(std::FILE* stream, std::int64_t offset, std::int64_t length) = 0;
  // Waits `milliseconds`.
  virtual void pause(int milliseconds) = 0;
  // The running process's number: another one after a fork, in the child.
  virtual std::int64_t processId() = 0;
  // 1 when `path` names the very file open in `stream` (by another name or
  // link too), else 0.
  virtual int isSameFile(std::FILE* stream, const char* path) = 0;
  // 1 when `path` names a folder, else 0.
  virtual int isDirectory(const char* path) = 0;
  // Creates one folder. 0 or -1.
  virtual int makeDirectory(const char* path) = 0;

  // Direct console: 1 when standard input has a byte ready, without waiting.
  virtual int inputReady() = 0;
  // One byte from the console, without echo and without signal keys; -1 when none can be read.
  virtual int readKeyNoEcho() = 0;
  // One raw byte to standard output, past its stream's buffer.
  virtual void putConsoleByte(unsigned char byte) = 0;
  // Writes console text (Shift-JIS bytes) to `stream` (standard output or
  // standard error) in the codeset of the user (see consoleForm), into a
  // terminal, a pipe and a file alike: converted to UTF-8 where that reads
  // UTF-8, else the bytes as they stand (a terminal's with their control
  // bytes escaped). A Windows console gets characters (UTF-16), whatever its
  // code page. 0 or -1.
  virtual int writeConsole(std::FILE* stream, const char* text, std::size_t size) = 0;
  // The form console text takes on `stream` now (see consoleForm).
  virtual ConsoleForm consoleFormOf(std::FILE* stream) = 0;
  // Writes text in the system's own codeset (a path, the words of a system
  // error) to `stream`: unchanged into a file or a pipe;
  // made for a terminal, with every control byte (newline and tab too)
  // escaped as writeConsole escapes them, and on POSIX shown in the system's
  // codeset, never converted as Shift-JIS: to a terminal that reads UTF-8
  // with every byte that is no part of a UTF-8 character escaped too. A
  // Windows path comes in the ANSI code page and goes out as writeConsole
  // writes it. 0 or -1.
  virtual int writeSystemText(std::FILE* stream, const char* text, std::size_t size) = 0;
  // Writes UTF-8 text (an export such as JSON or CSV, which is UTF-8
  // whatever the console) to `stream`: unchanged into files and pipes; to a
  // terminal with its control bytes escaped as writeConsole escapes them,
  // and to a Windows console as characters, whatever its code page. 0 or -1.
  virtual int writeConsoleUtf8(std::FILE* stream, const char* text, std::size_t size) = 0;
  // True when `stream` is a terminal (under Windows a console).
  virtual bool isTerminal(std::FILE* stream) = 0;
  // Appends one Shift-JIS character (one or two bytes) to `out` as UTF-8
  // through the system's code page 932 tables; false when it has no Unicode form.
  virtual bool shiftJisCharToUtf8(std::string_view unit, std::string& out) = 0;
  // A command-line argument as Shift-JIS, into `out`: typed in the
  // terminal's codeset, it is converted from UTF-8 where the console text is
  // converted to UTF-8 (POSIX: the user's locale reads UTF-8, or
  // MBZAP_CONSOLE says utf-8), else taken as it stands (Windows gives the
  // arguments in the ANSI code page, 932 on a Japanese system). False, with
  // errno EILSEQ, when the text is invalid in that codeset (a lone lead
  // byte of Shift-JIS too) or has no Shift-JIS form.
  virtual bool argumentToShiftJis(const char* argument, std::string* out) = 0;
  // Text read from a file that this system writes (a line of an mbzap
  // --from list) as Shift-JIS, into `out`: in the codeset console text goes
  // into files under the same settings (writeConsole), converted from UTF-8
  // where that is UTF-8, else taken as it stands. False, with errno EILSEQ,
  // when UTF-8 text is no UTF-8 or has no Shift-JIS form.
  virtual bool fileTextToShiftJis(std::string_view text, std::string* out) = 0;
  // Terminal cells that console text `sjis` takes once writeConsole has
  // written it to `stream`: as the reader's codeset shows each character
  // (POSIX: wcwidth of the user's locale, ambiguous widths by its rule;
  // Shift-JIS: a byte a cell), escapes included.
  virtual std::size_t textCells(std::FILE* stream, std::string_view sjis) = 0;
  // UTF-8 text converted to Shift-JIS through the system's code page 932
  // tables, into `out`. False, with errno EILSEQ, when a part of it is no
  // UTF-8 or has no Shift-JIS form.
  virtual bool utf8ToShiftJis(std::string_view utf8, std::string* out) = 0;
  // One byte from a hardware I/O port; false when the port cannot be read.
  virtual bool readPort(std::uint16_t port, std::uint8_t* value) = 0;
};

// The platform in use: the built-in one unless a test installed another.
Platform& platform();
// The built-in platform of this build.
Platform& nativePlatform();
// Installs `p` (null restores the built-in one). For tests.
void setPlatform(Platform* p);

// Keeps the time zone of the platform in use for as long as it lives.
class KeptTimeZone {
 public:
  KeptTimeZone() { platform().keepTimeZone(true); }
  ~KeptTimeZone() { platform().keepTimeZone(false); }
  KeptTimeZone(const KeptTimeZone&) = delete;
  KeptTimeZone& operator=(const KeptTimeZone&) = delete;
};

// Forwards every call to a target; tests derive from it and override a few.
class PlatformWrapper : public Platform {
 public:
  explicit PlatformWrapper(Platform& target) : target_(target) {}

  std::string programPath(const char* argv0) override { return target_.programPath(argv0); }
  std::int64_t now() override { return target_.now(); }
  bool toLocalTime(std::int64_t t, std::tm* out) override { return target_.toLocalTime(t, out); }
  std::int64_t fromLocalTime(std::tm* tm) override { return target_.fromLocalTime(tm); }
  void keepTimeZone(bool keep) override { target_.keepTimeZone(keep); }
  std::FILE* openFile(const char* path, FileMode mode) override {
    return target_.openFile(path, mode);
  }
  std::unique_ptr<File> open(const char* path, FileMode mode) override {
    return target_.open(path, mode);
  }
  int syncFile(std::FILE* s) override { return target_.syncFile(s); }
  std::int64_t modificationTime(std::FILE* s) override { return target_.modificationTime(s); }
  int setModificationTime(std::FILE* s, std::int64_t t) override {
    return target_.setModificationTime(s, t);
  }
  LockTry tryLockFile(std::FILE* s, LockKind kind, std::int64_t offset,
                      std::int64_t length) override {
    return target_.tryLockFile(s, kind, offset, length);
  }
  int unlockFile(std::FILE* s, std::int64_t offset, std::int64_t length) override {
    return target_.unlockFile(s, offset, length);
  }
  void pause(int milliseconds) override { target_.pause(milliseconds); }
  std::int64_t processId() override { return target_.processId(); }
  int isSameFile(std::FILE* s, const char* path) override { return target_.isSameFile(s, path); }
  int isDirectory(const char* path) override { return target_.isDirectory(path); }
  int makeDirectory(const char* path) override { return target_.makeDirectory(path); }
  int inputReady() override { return target_.inputReady(); }
  int readKeyNoEcho() override { return target_.readKeyNoEcho(); }
  void putConsoleByte(unsigned char byte) override { target_.putConsoleByte(byte); }
  int writeConsole(std::FILE* s, const char* text, std::size_t size) override {
    return target_.writeConsole(s, text, size);
  }
  ConsoleForm consoleFormOf(std::FILE* s) override { return target_.consoleFormOf(s); }
  int writeSystemText(std::FILE* s, const char* text, std::size_t size) override {
    return target_.writeSystemText(s, text, size);
  }
  int writeConsoleUtf8(std::FILE* s, const char* text, std::size_t size) override {
    return target_.writeConsoleUtf8(s, text, size);
  }
  bool isTerminal(std::FILE* s) override { return target_.isTerminal(s); }
  bool shiftJisCharToUtf8(std::string_view unit, std::string& out) override {
    return target_.shiftJisCharToUtf8(unit, out);
  }
  bool argumentToShiftJis(const char* argument, std::string* out) override {
    return target_.argumentToShiftJis(argument, out);
  }
  bool fileTextToShiftJis(std::string_view text, std::string* out) override {
    return target_.fileTextToShiftJis(text, out);
  }
  std::size_t textCells(std::FILE* s, std::string_view sjis) override {
    return target_.textCells(s, sjis);
  }
  bool utf8ToShiftJis(std::string_view utf8, std::string* out) override {
    return target_.utf8ToShiftJis(utf8, out);
  }
  bool readPort(std::uint16_t port, std::uint8_t* value) override {
    return target_.readPort(port, value);
  }

 protected:
  Platform& target_;
};

// The program's own path, found once from the argument vector at start-up.
void setProgramArgv0(const char* argv0);
const std::string& programPath();

}  // namespace kx
