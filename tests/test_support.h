// Helpers shared by the tests: temporary folders and host folders, file
// bytes, running the real program through pipes, and Shift-JIS texts made
// from UTF-8 (by iconv, or on Windows by the system's code page 932). The
// parts that ask the system are in test_support_posix.cpp and
// test_support_windows.cpp.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace kx::testing {

using Bytes = std::vector<std::uint8_t>;

// The separator of the paths the tests build, and the name the program has.
#ifdef _WIN32
inline constexpr char kSeparator = '\\';
inline constexpr const char* kProgramName = "MBZAP.EXE";
inline constexpr const char* kListerName = "MBLIST.EXE";
#else
inline constexpr char kSeparator = '/';
inline constexpr const char* kProgramName = "mbzap";
inline constexpr const char* kListerName = "mblist";
#endif

// A fresh folder under `base` (the system's temporary folder when empty),
// removed with everything in it.
class TempDir {
 public:
  explicit TempDir(const std::string& base = "");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + kSeparator + name; }

 private:
  std::string path_;
};

// A path the tests built, as std::filesystem takes it: the narrow text is in
// the system's codeset, on Windows its ANSI code page, which std::filesystem
// would read as UTF-8 there.
std::filesystem::path fsPath(const std::string& path);

void writeFile(const std::string& path, const Bytes& bytes);
void writeFile(const std::string& path, const std::string& bytes);
std::optional<Bytes> readFile(const std::string& path);
bool exists(const std::string& path);
// Sets the size of the file `path` (sparse where the file system can);
// `error` tells why it could not.
void resizeFile(const std::string& path, std::uintmax_t size, std::error_code& error);
// Makes one folder; 0 or -1, as mkdir.
int makeFolder(const std::string& path);

// Seconds of a local date and time in the zone of the test process (through
// the platform's own conversion), so that tests hold whatever TZ says.
std::int64_t localSeconds(int year, int month, int day, int hour = 12, int minute = 0,
                          int second = 0);

// TZ set to `zone` while the object lives (null: removed), then put back as
// it was; the C library's zone follows it.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

// The C library's own local time of `t` under TZ as it is now (localtime_r,
// on Windows _localtime64_s), for tests to compare the library's texts
// with; nullopt when it cannot convert `t`.
std::optional<std::tm> cLocalTime(std::int64_t t);
// strftime of `tm` with `format`.
std::string cTimeText(const std::tm& tm, const std::string& format);

// Zones of the host's TZ form, each with its standard offset east of UTC in
// seconds; one with a daylight name is an hour further east while the C
// library says daylight saving is in force.
struct DosZone {
  const char* tz;
  int standardOffset;
  bool daylight = false;  // the zone has a daylight name
};
const std::vector<DosZone>& dosZones();
// Stamps where the calendar turns, in the zone in force: each month's first
// and last second in a year that is no leap year, the leap days, the turn of
// the years 1970, 1999 and 2037, the first seconds of 1970 UTC and the last
// second a 32-bit stamp holds. Each is checked to be the local time it was
// picked as (a test failure when it is not).
std::vector<std::int64_t> calendarStamps();
// ISO 8601 of `t` with the offset of `zone` (in force) at that moment, by the
// C library: 2000-02-29T23:59:59+09:00.
std::string cIsoText(std::int64_t t, const DosZone& zone);

// `text` converted from the encoding `from` to `to` (by iconv; on Windows by
// the system's code pages, which know "CP932" and "UTF-8"); nullopt when it
// cannot be converted.
std::optional<std::string> convertText(const std::string& text, const char* to, const char* from);

// The UTF-8 text in Shift-JIS (code page 932).
std::string sjis(const std::string& utf8);

// The bytes in upper-case hexadecimal, each followed by a blank: for a
// readable failure.
std::string hex(const std::string& bytes);

// The record numbers of an mblist table's lines, past its header.
std::vector<int> recordsOf(const std::string& table);

// A KX.BIN image written byte by byte at the offsets of the file format.
struct ConfigBytes {
  Bytes bytes = Bytes(2048, 0);
  ConfigBytes& text(std::size_t offset, const std::string& value);
  ConfigBytes& byte(std::size_t offset, std::uint8_t value);
  // The usual test host: SYSOP "SYSOP", guest "GUEST", prefix "AB".
  static ConfigBytes standard();
};

// An ID.DAT record written byte by byte at the offsets of the file format.
struct RecordBytes {
  Bytes bytes = Bytes(2048, 0);
  RecordBytes& recordNo(std::int32_t n);
  RecordBytes& handle(const std::string& text);  // at 4, at most 18 bytes
  RecordBytes& level(std::int16_t level);        // at 287
  RecordBytes& stamp(std::size_t offset, std::int32_t seconds);
  RecordBytes& scrambled(std::uint8_t flag);  // at 1078
  // Bytes 0..1023 XORed with `mask`, as a record with its scrambled flag set is stored.
  RecordBytes& masked(std::uint8_t mask);
  // A plain member record: number, handle, the level, stamps, flag clear.
  static RecordBytes member(std::int32_t n, const std::string& handle, std::int16_t level = 2);
};

// Record bytes one after the other, as ID.DAT holds them.
Bytes memberFile(const std::vector<RecordBytes>& records);

struct RunResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  int signal = 0;   // the signal that ended it, if any
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string workDir;               // empty: the test's own
  std::optional<std::string> input;  // nullopt: standard input is closed at once (end of input)
  std::map<std::string, std::string> env;  // added to or replacing the test's environment
  std::optional<std::string> argv0;        // the program's first argument; nullopt: its path
  std::vector<std::string> unsetEnv;       // names removed from the environment
  // Standard input is this file, opened for reading as a shell redirects it
  // (`input` is then not used); empty: a pipe that `input` is fed into.
  std::string inputFile;
  // Standard output is a pipe whose reader left before the program began
  // (nothing is collected of it); on POSIX with SIGPIPE at its default, as
  // a shell leaves it.
  bool outputReaderGone = false;
  // A run that is silent for long is ended as hung, unless this is set: then
  // it is waited for however long it takes (a hang is the test's timeout's),
  // for runs whose length depends on how busy the machine is.
  bool patient = false;
};

// Runs `program` with `args` and collects its output.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options = {});

// The built mbzap, the built mblist, and the built tool that makes a sample
// host (tools/make_sample_host.cpp).
std::string builtProgram();
std::string builtLister();
std::string builtSampleMaker();
// The test program itself, to run one of its tests in a child process.
std::string testProgram();

#ifdef _WIN32
// The system folder of Windows, where cmd.exe is.
std::string systemFolder();
#endif

// Copies the built program (or the program file `source`) into `dir` as
// `name` (executable) and returns its path.
std::string installProgram(const std::string& dir, const std::string& name = kProgramName,
                           const std::string& source = builtProgram());

// What a Host is made with.
struct HostOptions {
  std::string base{};   // where its folder is made; empty: the system's temporary folder
  bool program = true;  // a copy of the built program in it
  bool config = true;   // the usual KX.BIN (ConfigBytes::standard()); false: none
  bool lister = false;  // a copy of the built mblist in it too
};

// A host folder for a test: a fresh folder (removed with everything in it),
// the built program, KX.BIN, and ID.DAT as the test writes it. The files it
// writes are rw-r--r-- whatever the umask, so that tests that take rights
// away start from these.
class Host {
 public:
  explicit Host(const HostOptions& options = {});

  const std::string& dir() const { return folder_.path(); }
  // The program in the folder; empty when it was not copied in.
  const std::string& program() const { return program_; }
  // mblist in the folder; empty when it was not copied in.
  const std::string& lister() const { return lister_; }
  std::string file(const std::string& name) const { return folder_.file(name); }
  std::string kxBin() const { return file("KX.BIN"); }
  std::string idDat() const { return file("ID.DAT"); }

  void writeConfig(const Bytes& bytes) const;
  // ID.DAT made anew from `records`; gives the bytes written.
  Bytes writeMembers(const std::vector<RecordBytes>& records) const;
  void writeMemberBytes(const Bytes& bytes) const;
  // ID.DAT now; nullopt when it is not a readable file.
  std::optional<Bytes> members() const;

  // Runs the program with `args` through `wrapper` (a command and its
  // arguments put in front, e.g. strace or setpriv; empty: the program itself).
  RunResult run(const std::vector<std::string>& args, const RunOptions& options,
                const std::vector<std::string>& wrapper = {}) const;
  // The same with `input` on standard input (nullopt: end of input at once)
  // and `env` added to the environment.
  RunResult run(const std::vector<std::string>& args, std::optional<std::string> input = {},
                const std::vector<std::string>& wrapper = {},
                const std::map<std::string, std::string>& env = {}) const;
  // Runs mblist in the folder with `args`.
  RunResult list(const std::vector<std::string>& args, const RunOptions& options = {}) const;

 private:
  TempDir folder_;
  std::string program_;
  std::string lister_;
};

}  // namespace kx::testing
