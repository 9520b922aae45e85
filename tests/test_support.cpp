// The parts of the test helpers that are the same on every platform.
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "kx/sys/platform.h"

namespace kx::testing {

std::string sjis(const std::string& utf8) {
  std::optional<std::string> converted = convertText(utf8, "CP932", "UTF-8");
  if (!converted) throw std::runtime_error("text has no CP932 form: " + utf8);
  return *converted;
}

// Each byte becomes two uppercase digits and a blank, so "A\n" gives "41 0A " with the blank at
// the end kept. The cast stops a byte of 0x80 or more from being sign-extended to more digits than
// the cell holds.
std::string hex(const std::string& bytes) {
  std::string out;
  char cell[4];
  for (const char c : bytes) {
    std::snprintf(cell, sizeof cell, "%02X ", static_cast<unsigned char>(c));
    out += cell;
  }
  return out;
}

// Reads the number that starts each line after the first: "No\n1 A\n12 B\n" gives 1 and 12. A
// newline at the very end starts no further line, but a line without a leading number makes stoi
// throw.
std::vector<int> recordsOf(const std::string& table) {
  std::vector<int> records;
  std::size_t at = table.find('\n');  // past the header
  while (at != std::string::npos && at + 1 < table.size()) {
    records.push_back(std::stoi(table.substr(at + 1)));
    at = table.find('\n', at + 1);
  }
  return records;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Leave nothing read-only behind that would stop the removal, the folder
  // itself included. A link is passed over: the rights would be changed at
  // its far end, which may be a device of the machine.
  std::filesystem::permissions(fsPath(path_), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  // If the folder cannot be opened, the iterator is already the end one and the loop is skipped.
  for (auto it = std::filesystem::recursive_directory_iterator(fsPath(path_), ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_symlink(ignored)) continue;
    // A folder gets its rights here before the increment tries to open it, so the walk can go down
    // into one that a test had locked.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(fsPath(path_), ignored);
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void writeFile(const std::string& path, const std::string& bytes) {
  writeFile(path, Bytes(bytes.begin(), bytes.end()));
}

// No value means that the file could not be opened; an empty file gives empty bytes instead.
std::optional<Bytes> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::int64_t localSeconds(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value leaves it open whether daylight time holds at that moment, so the conversion
  // has to find out.
  tm.tm_isdst = -1;
  return nativePlatform().fromLocalTime(&tm);
}

namespace {

// A null zone means no TZ at all. The C library keeps what it worked out from TZ, so it is told to
// read the variable again after each change.
void setTimeZone(const char* zone) {
#ifdef _WIN32
  _putenv_s("TZ", zone != nullptr ? zone : "");
  _tzset();
#else
  if (zone != nullptr) {
    ::setenv("TZ", zone, 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
#endif
}

}  // namespace

// The old value is copied before TZ is changed, because the pointer from getenv may not outlive
// the change. TZ belongs to the whole process, so nested zones must end in reverse order.
ScopedTimeZone::ScopedTimeZone(const char* zone) {
  if (const char* now = std::getenv("TZ")) saved_ = now;
  setTimeZone(zone);
}

ScopedTimeZone::~ScopedTimeZone() { setTimeZone(saved_ ? saved_->c_str() : nullptr); }

std::optional<std::tm> cLocalTime(std::int64_t t) {
  std::tm tm{};
#ifdef _WIN32
  _tzset();
  const __time64_t value = static_cast<__time64_t>(t);
  if (_localtime64_s(&tm, &value) != 0) return std::nullopt;
#else
  ::tzset();
  const std::time_t value = static_cast<std::time_t>(t);
  if (::localtime_r(&value, &tm) == nullptr) return std::nullopt;
#endif
  return tm;
}

// strftime returns 0 when the text does not fit the buffer, so a result of 128 characters or more
// comes back empty.
std::string cTimeText(const std::tm& tm, const std::string& format) {
  char text[128];
  const std::size_t n = std::strftime(text, sizeof text, format.c_str(), &tm);
  return std::string(text, n);
}

// A TZ text counts hours west of UTC, the offset beside it seconds east, hence the opposite signs:
// JST-9 goes with +32400.
const std::vector<DosZone>& dosZones() {
  static const std::vector<DosZone> zones = {
      {"JST-9", 9 * 3600},   {"GMT0", 0},           {"EST5EDT", -5 * 3600, true},
      {"HST10", -10 * 3600}, {"XYZ-12", 12 * 3600},
  };
  return zones;
}

// The stamps depend on the TZ in force, so set the zone before calling this and ask again after
// changing it.
std::vector<std::int64_t> calendarStamps() {
  struct LocalAt {
    int year, month, day, hour, minute, second;
  };
  // The outermost times keep every zone of dosZones within 1 to 2147483647: 13:00 on the first day
  // is still 3600 at twelve hours east, and noon on 2038-01-18 is 22:00 UTC at ten hours west,
  // before the limit on the 19th.
  std::vector<LocalAt> turns = {
      {1970, 1, 1, 13, 0, 0},     {1970, 1, 2, 0, 0, 0},     {1970, 12, 31, 23, 59, 59},
      {1971, 1, 1, 0, 0, 0},      {1999, 2, 28, 23, 59, 59}, {1999, 3, 1, 0, 0, 0},
      {1999, 12, 31, 23, 59, 59}, {2000, 1, 1, 0, 0, 0},     {2000, 2, 28, 23, 59, 59},
      {2000, 2, 29, 0, 0, 0},     {2000, 2, 29, 23, 59, 59}, {2000, 3, 1, 0, 0, 0},
      {2004, 2, 29, 12, 34, 56},  {2036, 2, 29, 7, 8, 9},    {2037, 12, 31, 23, 59, 59},
      {2038, 1, 1, 0, 0, 0},      {2038, 1, 18, 12, 0, 0},
  };
  const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int month = 1; month <= 12; ++month) {
    turns.push_back({2001, month, 1, 0, 0, 0});
    turns.push_back({2001, month, days[month - 1], 23, 59, 59});
  }
  std::vector<std::int64_t> stamps = {1, 86399, 2147483647};
  for (const LocalAt& at : turns) {
    const std::int64_t t = localSeconds(at.year, at.month, at.day, at.hour, at.minute, at.second);
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "%04d-%02d-%02d %02d:%02d:%02d", at.year, at.month, at.day,
                  at.hour, at.minute, at.second);
    const std::optional<std::tm> tm = cLocalTime(t);
    // The stamp is turned back into local time by the C library, so a wrong conversion shows up
    // here and not in the checks that use the stamps. A mismatch fails the test, but the stamp is
    // still returned.
    EXPECT_TRUE(tm && cTimeText(*tm, "%Y-%m-%d %H:%M:%S") == wanted)
        << "the stamp " << t << " is not " << wanted << " here";
    stamps.push_back(t);
  }
  return stamps;
}

// The zone must be the one TZ names now: the clock time comes from TZ, the offset from the
// argument. For EST5EDT in summer, -18000 + 3600 = -14400 gives "-04:00".
std::string cIsoText(std::int64_t t, const DosZone& zone) {
  const std::optional<std::tm> tm = cLocalTime(t);
  if (!tm) return std::string();
  const int offset = zone.standardOffset + (tm->tm_isdst > 0 ? 3600 : 0);
  const int magnitude = offset < 0 ? -offset : offset;
  char text[16];
  std::snprintf(text, sizeof text, "%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 3600 % 100,
                magnitude % 3600 / 60);
  return cTimeText(*tm, "%Y-%m-%dT%H:%M:%S") + text;
}

// Writes only the characters, without a terminating zero, so what followed a longer earlier text
// stays. Writing past the end throws.
ConfigBytes& ConfigBytes::text(std::size_t offset, const std::string& value) {
  for (std::size_t i = 0; i < value.size(); ++i)
    bytes.at(offset + i) = static_cast<std::uint8_t>(value[i]);
  return *this;
}

ConfigBytes& ConfigBytes::byte(std::size_t offset, std::uint8_t value) {
  bytes.at(offset) = value;
  return *this;
}

ConfigBytes ConfigBytes::standard() {
  ConfigBytes c;
  // The number is stored low byte first: 293 is 0x125, so the bytes are 0x25 and 0x01.
  c.byte(0, 293 & 0xFF).byte(1, 293 >> 8).byte(2, 3);
  c.text(414, "SYSOP").text(423, "GUEST").text(432, "AB");
  return c;
}

namespace {

// Stores the low byte first: 300 in four bytes is 2C 01 00 00. Callers cast negative numbers to
// unsigned, which keeps their two's complement bits.
void putLittle(Bytes& b, std::size_t offset, std::uint32_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i)
    b.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

RecordBytes& RecordBytes::recordNo(std::int32_t n) {
  putLittle(bytes, 0, static_cast<std::uint32_t>(n), 4);
  return *this;
}

// Fills all 19 bytes: at most 18 characters, then zeros, so a longer text is cut, the last byte is
// always zero and nothing of an earlier handle remains.
RecordBytes& RecordBytes::handle(const std::string& text) {
  for (std::size_t i = 0; i < 19; ++i)
    bytes.at(4 + i) = i < text.size() && i < 18 ? static_cast<std::uint8_t>(text[i]) : 0;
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

// Call this last: a field below 1024 that is set afterwards would be stored plain among masked
// bytes. The flag at 1078 lies outside the range and stays readable, and the same mask applied
// twice restores the record.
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

// A record's place is its position in the list; the number stored inside it is not compared with
// that.
Bytes memberFile(const std::vector<RecordBytes>& records) {
  Bytes file;
  for (const auto& r : records) file.insert(file.end(), r.bytes.begin(), r.bytes.end());
  return file;
}

namespace {

// rw-r--r--
constexpr std::filesystem::perms kPlainFile =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
    std::filesystem::perms::group_read | std::filesystem::perms::others_read;

}  // namespace

// The folder must exist before anything is installed in it. A host made without the program or the
// lister has nothing for run or list to start.
Host::Host(const HostOptions& options) : folder_(options.base) {
  if (options.program) program_ = installProgram(dir());
  if (options.lister) lister_ = installProgram(dir(), kListerName, builtLister());
  if (options.config) writeConfig(ConfigBytes::standard().bytes);
}

void Host::writeConfig(const Bytes& bytes) const {
  writeFile(kxBin(), bytes);
  // Sets the rights outright, so that they do not depend on the umask of the process running the
  // tests.
  std::filesystem::permissions(fsPath(kxBin()), kPlainFile);
}

// Returns the bytes as written, so that a test can compare them with members() after a run.
Bytes Host::writeMembers(const std::vector<RecordBytes>& records) const {
  const Bytes bytes = memberFile(records);
  writeMemberBytes(bytes);
  return bytes;
}

void Host::writeMemberBytes(const Bytes& bytes) const {
  // Anew: not through a link, nor into a file whose rights a test took away.
  std::error_code ignored;
  std::filesystem::remove(fsPath(idDat()), ignored);
  writeFile(idDat(), bytes);
  std::filesystem::permissions(fsPath(idDat()), kPlainFile);
}

std::optional<Bytes> Host::members() const {
  std::error_code error;
  if (!std::filesystem::is_regular_file(fsPath(idDat()), error)) return std::nullopt;
  return readFile(idDat());
}

// With a wrapper, its first entry is the program started and the host's own program becomes an
// argument: {"w", "-x"} with {"/l"} runs w with -x, the program's path and /l.
RunResult Host::run(const std::vector<std::string>& args, const RunOptions& options,
                    const std::vector<std::string>& wrapper) const {
  if (wrapper.empty()) return testing::run(program_, args, options);
  std::vector<std::string> all(wrapper.begin() + 1, wrapper.end());
  all.push_back(program_);
  all.insert(all.end(), args.begin(), args.end());
  return testing::run(wrapper.front(), all, options);
}

RunResult Host::list(const std::vector<std::string>& args, const RunOptions& options) const {
  return testing::run(lister_, args, options);
}

RunResult Host::run(const std::vector<std::string>& args, std::optional<std::string> input,
                    const std::vector<std::string>& wrapper,
                    const std::map<std::string, std::string>& env) const {
  RunOptions options;
  options.input = std::move(input);
  options.env = env;
  return run(args, options, wrapper);
}

}  // namespace kx::testing
