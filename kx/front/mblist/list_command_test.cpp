// mblist run for real: a copy of the built program in a temporary host
// folder, KX.BIN and ID.DAT written byte by byte, pipes (and on POSIX a
// pseudo-terminal) for the console.
#include "kx/front/mblist/list_command.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "expected_texts.h"
#include "kx/member/keep_file.h"
#include "kx/member/member_store.h"
#include "kx/member/scramble.h"
#include "kx/sys/file_lock.h"
#include "kx/sys/platform.h"
#include "test_support.h"
#ifndef _WIN32
#include "terminal_run.h"
#endif

namespace kx {
namespace {

using testing::Bytes;
using testing::RecordBytes;
using testing::RunOptions;
using testing::RunResult;
using testing::sjis;

// 1995-06-20 00:41:07 UTC, the stamps of RecordBytes::member; 09:41:07 in JST.
constexpr std::int32_t kStamp = 803608867;
const std::string kHeader = " RECORD  ID        LEVEL     CREATED              COUNTED  HANDLE\n";
const std::string kUsage = testing::listUsage();

const char kBadLevel[] =
    "mblist: --level takes a number from -32768 to 32767 or a list of levels 0 to 7 such as "
    "1-3,5, not";

// The passwords every record holds, as stored: a pattern that no other
// field holds, so that any trace of it in an output is a leak.
const std::string kPassword = "Qz7PwSecret";
const std::string kSecondPassword = "Qz7PwSecond";

void put(RecordBytes& r, std::size_t offset, const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) r.bytes.at(offset + i) = bytes[i];
}

void putLittle(RecordBytes& r, std::size_t offset, std::uint32_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) r.bytes.at(offset + i) = (value >> (8 * i)) & 0xFF;
}

// A member whose passwords hold the patterns; masked when `masked`.
RecordBytes member(std::int32_t n, const std::string& handle, std::int16_t level = 2,
                   bool masked = false) {
  RecordBytes r = RecordBytes::member(n, handle, level);
  put(r, 23, kPassword);
  put(r, 1053, kSecondPassword);
  if (masked) r.scrambled(1).masked(0xA5);
  return r;
}

RecordBytes sysop() {
  RecordBytes r = member(0, "Sysop", 7);
  putLittle(r, 1079, 0x7D31, 2);  // the built-in key word
  return r;
}

// The records most tests list: the SYSOP, then handles in every form the
// handle test must tell apart.
std::vector<RecordBytes> standardMembers() {
  return {
      sysop(),
      member(1, sjis("やまだ")),
      member(2, sjis("ＡＢＣ")),
      member(3, sjis("ｶﾀｶﾅ")),
      member(4, sjis("表示")),  // 表 ends in the byte 0x5C
      member(5, "back\\slash"),
      member(6, "KATO", 0, true),          // an erased member, stored masked
      member(7, sjis("ソフト"), 3, true),  // ソ too ends in 0x5C
  };
}

std::string fixed(const std::string& text, std::size_t width) {
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// The table's line of a record, in Shift-JIS, as the test writes it:
// `counted` the month of its counters (that of member()'s stamps unless given).
std::string tableLine(int n, const std::string& id, const std::string& level,
                      const std::string& created, const std::string& handle,
                      const std::string& counted = "1995/06") {
  char number[16];
  std::snprintf(number, sizeof number, "%7d", n);
  return std::string(number) + "  " + fixed(id, 8) + "  " + fixed(level, 8) + "  " +
         fixed(created, 19) + "  " + fixed(counted, 7) + "  " + handle + "\n";
}

// The record numbers of a table's lines.
std::vector<int> recordsOf(const std::string& table) {
  std::vector<int> records;
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) records.push_back(std::stoi(line));
  return records;
}

class Lister : public ::testing::Test {
 protected:
  void SetUp() override { host_.writeMembers(standardMembers()); }

  // A run with local time fixed to JST and `env` added.
  RunResult list(const std::vector<std::string>& args,
                 std::map<std::string, std::string> env = {}) const {
    RunOptions options;
    options.env = std::move(env);
    options.env.emplace("TZ", "JST-9");
    return host_.list(args, options);
  }

  // A run that must succeed, its standard output.
  std::string listed(const std::vector<std::string>& args,
                     std::map<std::string, std::string> env = {}) const {
    const RunResult r = list(args, std::move(env));
    EXPECT_EQ(r.status, 0) << args.size() << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
  }

  testing::Host host_{{.program = false, .lister = true}};
};

TEST_F(Lister, TheTableListsEveryRecordInFileOrder) {
  const std::string at = "1995/06/20 09:41:07";
  const std::string expected = kHeader + tableLine(0, "SYSOP", "7", at, "Sysop") +
                               tableLine(1, "AB000001", "2", at, sjis("やまだ")) +
                               tableLine(2, "AB000002", "2", at, sjis("ＡＢＣ")) +
                               tableLine(3, "AB000003", "2", at, sjis("ｶﾀｶﾅ")) +
                               tableLine(4, "AB000004", "2", at, sjis("表示")) +
                               tableLine(5, "AB000005", "2", at, "back\\slash") +
                               tableLine(6, "AB000006", "0 erased", at, "KATO") +
                               tableLine(7, "AB000007", "3", at, sjis("ソフト"));
  EXPECT_EQ(listed({}), expected);
  // The date in the zone TZ names.
  const std::string est = listed({"--find", "Sysop"}, {{"TZ", "EST5"}});
  EXPECT_EQ(est, kHeader + tableLine(0, "SYSOP", "7", "1995/06/19 19:41:07", "Sysop"));
}

TEST_F(Lister, AStampThatHoldsNoTimeIsShownAsNone) {
  RecordBytes noTime = member(1, "none");
  noTime.stamp(275, 0);
  RecordBytes minusOne = member(2, "minus");
  minusOne.stamp(275, -1);
  host_.writeMembers({sysop(), noTime, minusOne});
  EXPECT_EQ(recordsOf(listed({})), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(listed({"--find", "none"}), kHeader + tableLine(1, "AB000001", "2", "-", "none"));
  EXPECT_EQ(listed({"--find", "minus"}), kHeader + tableLine(2, "AB000002", "2", "-", "minus"));
}

TEST_F(Lister, StampsAcrossTheCalendarAndZonesAsTheCLibraryShowsThem) {
  for (const testing::DosZone& zone : testing::dosZones()) {
#ifdef _WIN32
    // Wine's C runtime in a process whose TZ changes while it runs (the
    // test's) applies no daylight saving, where a program started with that
    // TZ does: the zone is compared within one process only (time_format_test).
    if (zone.daylight) continue;
#endif
    SCOPED_TRACE(zone.tz);
    // The oracle sees the zone the program is given.
    const testing::ScopedTimeZone tz(zone.tz);
    const std::vector<std::int64_t> stamps = testing::calendarStamps();
    const std::size_t k = stamps.size();
    const auto stampOf = [&](std::size_t i) { return static_cast<std::int32_t>(stamps[i % k]); };
    // Record n holds the stamps n-1 to n+2 of the list, one in each time field.
    std::vector<RecordBytes> records = {sysop()};
    for (std::size_t n = 1; n <= k; ++n) {
      RecordBytes r = member(static_cast<std::int32_t>(n), "m" + std::to_string(n));
      r.stamp(275, stampOf(n - 1)).stamp(279, stampOf(n)).stamp(283, stampOf(n + 1));
      r.stamp(1074, stampOf(n + 2));
      records.push_back(r);
    }
    host_.writeMembers(records);
    const std::map<std::string, std::string> env = {{"TZ", zone.tz}};
    const std::string json = listed({"--json"}, env);
    const std::string csv = listed({"--csv"}, env);
    const std::string table = listed({}, env);
    std::vector<nlohmann::json> objects;
    std::istringstream in(json);
    for (std::string line; std::getline(in, line);) objects.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(objects.size(), k + 1);
    const auto month = [](std::int32_t t) {
      return testing::cTimeText(*testing::cLocalTime(t), "%Y/%m");
    };
    std::string csvWanted = "record,id,level,erased,created,counters_time,handle\r\n";
    csvWanted += "0,SYSOP,7,0," + testing::cIsoText(kStamp, zone) + "," +
                 testing::cIsoText(kStamp, zone) + ",Sysop\r\n";
    std::string tableWanted = kHeader;
    tableWanted += tableLine(0, "SYSOP", "7",
                             testing::cTimeText(*testing::cLocalTime(kStamp), "%Y/%m/%d %H:%M:%S"),
                             "Sysop", month(kStamp));
    for (std::size_t n = 1; n <= k; ++n) {
      const nlohmann::json& o = objects[n];
      char id[32];
      std::snprintf(id, sizeof id, "AB%06d", static_cast<int>(n));
      const std::string handle = "m" + std::to_string(n);
      const struct {
        const char* key;
        std::int32_t stamp;
      } fields[] = {{"created", stampOf(n - 1)},
                    {"counters_time", stampOf(n)},
                    {"third_time", stampOf(n + 1)},
                    {"fourth_time", stampOf(n + 2)}};
      for (const auto& f : fields) {
        EXPECT_EQ(o.at(f.key), testing::cIsoText(f.stamp, zone)) << f.key << " of " << id;
        EXPECT_EQ(o.at(std::string(f.key) + "_epoch"), f.stamp) << f.key << " of " << id;
      }
      csvWanted += std::to_string(n) + "," + id + ",2,0," +
                   testing::cIsoText(stampOf(n - 1), zone) + "," +
                   testing::cIsoText(stampOf(n), zone) + "," + handle + "\r\n";
      tableWanted +=
          tableLine(static_cast<int>(n), id, "2",
                    testing::cTimeText(*testing::cLocalTime(stampOf(n - 1)), "%Y/%m/%d %H:%M:%S"),
                    handle, month(stampOf(n)));
    }
    EXPECT_EQ(csv, csvWanted);
    EXPECT_EQ(table, tableWanted);
  }
}

struct FindCase {
  const char* what;
  std::string needle;  // UTF-8, as typed
  std::vector<int> records;
};

const std::vector<FindCase>& findCases() {
  static const std::vector<FindCase> cases = {
      {"hiragana", "やまだ", {1}},
      {"ASCII letters for full-width ones, in either case", "bc", {2}},
      {"full-width letters", "ＡＢ", {2}},
      {"full-width katakana for half-width ones", "カタ", {3}},
      {"half-width katakana for full-width ones", "ｿﾌ", {7}},
      {"a handle whose 0x5C trail byte is no backslash", "\\", {5}},
      {"a needle with a 0x5C trail byte", "表", {4}},
      {"a needle with a 0x5C trail byte in a masked record", "ソフト", {7}},
      {"ASCII case in a masked record", "kAtO", {6}},
      {"no match", "NOSUCHTEXT", {}},
      {"the empty needle", "", {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  return cases;
}

TEST_F(Lister, FindTypedInShiftJis) {
  // On a terminal that reads Shift-JIS (and on Windows, whose arguments come
  // in code page 932) the needle is taken as it stands.
  for (const FindCase& c : findCases()) {
    const std::string out = listed({"--find", sjis(c.needle)}, {{"LANG", "C"}});
    EXPECT_EQ(recordsOf(out), c.records) << c.what;
    EXPECT_EQ(out.substr(0, kHeader.size()), kHeader) << c.what;
  }
}

#ifndef _WIN32
TEST_F(Lister, FindTypedInUtf8) {
  const std::vector<std::map<std::string, std::string>> utf8Terminals = {
      {{"LANG", "C.UTF-8"}},
      {{"LANG", "C"}, {"LC_ALL", "C.UTF-8"}},
      {{"LANG", "C"}, {"MBZAP_CONSOLE", "utf-8"}},
  };
  for (const auto& env : utf8Terminals) {
    for (const FindCase& c : findCases()) {
      EXPECT_EQ(recordsOf(listed({"--find", c.needle}, env)), c.records)
          << c.what << " with " << env.begin()->second;
    }
  }
  // A UTF-8 locale, but the setting says the terminal reads Shift-JIS.
  EXPECT_EQ(
      recordsOf(listed({"--find", sjis("表")}, {{"LANG", "C.UTF-8"}, {"MBZAP_CONSOLE", "sjis"}})),
      std::vector<int>{4});
  // A text with no Shift-JIS form, or no UTF-8 at all, is refused.
  for (const std::string& bad : {std::string("\xF0\x9F\x98\x80"), std::string("\xFF\xFE")}) {
    const RunResult r = list({"--find", bad}, {{"LANG", "C.UTF-8"}});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "mblist: the text of --find has no Shift-JIS form\n");
  }
}
#endif

TEST_F(Lister, ErasedAndLevelFilters) {
  const struct {
    std::vector<std::string> args;
    std::vector<int> records;
  } cases[] = {
      {{"--erased"}, {6}},
      {{"--level", "0"}, {6}},
      {{"--level", "2"}, {1, 2, 3, 4, 5}},
      {{"--level", "7"}, {0}},
      {{"--level", "5"}, {}},
      {{"--level=3"}, {7}},
      {{"--erased", "--find", "kato"}, {6}},
      {{"--find", "kato", "--level", "2"}, {}},
      {{"--level", "2", "--find", "a"}, {2, 5}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recordsOf(listed(c.args)), c.records) << c.args[0] << " " << c.args.back();
  }
}

// Seconds of days around the turn of 2024 in JST (UTC+9), as literals.
constexpr std::int32_t kJst20231231Last = 1704034799;  // 2023-12-31 23:59:59
constexpr std::int32_t kJst20240101 = 1704034800;      // 2024-01-01 00:00:00
constexpr std::int32_t kJst20240101Last = 1704121199;  // 2024-01-01 23:59:59
constexpr std::int32_t kJst20240102 = 1704121200;      // 2024-01-02 00:00:00
constexpr std::int32_t kJst20231115 = 1700017200;      // 2023-11-15 12:00:00
constexpr std::int32_t kJst20230101 = 1672542000;      // 2023-01-01 12:00:00
constexpr std::int32_t kJst20230601 = 1685588400;      // 2023-06-01 12:00:00
constexpr std::size_t kCreatedAt = 275;
constexpr std::size_t kCountedAt = 279;

// Members whose creation and count days lie on either side of the filters' days.
std::vector<RecordBytes> datedMembers() {
  const auto dated = [](std::int32_t n, const char* handle, std::int16_t level,
                        std::int32_t created, std::int32_t counted) {
    RecordBytes r = member(n, handle, level);
    r.stamp(kCreatedAt, created).stamp(kCountedAt, counted);
    return r;
  };
  return {
      sysop(),  // created and counted 1995-06-20
      dated(1, "alpha", 1, kJst20231231Last, kJst20231115),
      dated(2, "bravo", 1, kJst20240101, kJst20231231Last),
      dated(3, "charlie", 2, kJst20240101Last, kJst20240101),
      dated(4, "delta", 3, kJst20240102, 0),
      dated(5, "echo", 1, 0, kJst20230101),
      dated(6, "foxtrot", 5, -1, -1),
      dated(7, "golf", 0, kJst20230601, kJst20230601),
  };
}

TEST_F(Lister, TheSelectionFiltersCombine) {
  host_.writeMembers(datedMembers());
  const struct {
    std::vector<std::string> args;
    std::vector<int> records;
  } cases[] = {
      // A day in local time: the last second of 2023-12-31 is before 2024-01-01.
      {{"--created-before", "2024-01-01"}, {0, 1, 7}},
      {{"--created-after", "2023-12-31"}, {2, 3, 4}},
      {{"--created-after", "2024-01-01"}, {4}},
      {{"--created-after", "2023-12-31", "--created-before", "2024-01-02"}, {2, 3}},
      {{"--created-after", "2024-01-01", "--created-before", "2024-01-01"}, {}},
      // A record without a creation time (0 or -1) passes no date filter.
      {{"--created-before", "2099-12-31"}, {0, 1, 2, 3, 4, 7}},
      {{"--created-after", "1970-01-01"}, {0, 1, 2, 3, 4, 7}},
      // The month of the counters, before the month named.
      {{"--counted-before", "2024-01"}, {0, 1, 2, 5, 7}},
      {{"--counted-before", "2023-12"}, {0, 1, 5, 7}},
      {{"--counted-before", "1995-06"}, {}},
      {{"--counted-before", "1995-07"}, {0}},
      // Level lists in the range-list form.
      {{"--level", "1-3,5"}, {1, 2, 3, 4, 5, 6}},
      {{"--level", "0,7"}, {0, 7}},
      {{"--level", "1 3"}, {1, 2, 4, 5}},
      {{"--level", "5,2"}, {3, 6}},
      {{"--level", "1-3", "--level", "0"}, {7}},  // the last --level counts
      // Every filter with every other, and with --find.
      {{"--level", "1", "--created-before", "2024-01-01"}, {1}},
      {{"--level", "1-2", "--counted-before", "2024-01"}, {1, 2, 5}},
      {{"--level", "1-3", "--find", "RAV"}, {2}},
      {{"--erased", "--counted-before", "2024-01"}, {7}},
      {{"--level", "1", "--created-after", "2023-12-31", "--counted-before", "2024-01"}, {2}},
      {{"--find", "a", "--created-before", "2024-01-02", "--level", "1,2"}, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    EXPECT_EQ(recordsOf(listed(c.args)), c.records) << label;
  }
}

TEST_F(Lister, TheDaysAreThoseOfTheHostsZone) {
  host_.writeMembers(datedMembers());
  // In UTC the first nine hours of 2024-01-01 JST still belong to 2023-12-31.
  EXPECT_EQ(recordsOf(listed({"--created-before", "2024-01-01"}, {{"TZ", "GMT0"}})),
            (std::vector<int>{0, 1, 2, 7}));
  EXPECT_EQ(recordsOf(listed({"--counted-before", "2024-01"}, {{"TZ", "GMT0"}})),
            (std::vector<int>{0, 1, 2, 3, 5, 7}));
  // TZ unset, or not of the DOS form: JST.
  for (const char* tz : {"", "UTC", "Europe/Paris"}) {
    RunOptions options;
    if (*tz == '\0') {
      options.unsetEnv.push_back("TZ");
    } else {
      options.env["TZ"] = tz;
    }
    const RunResult r = host_.list({"--created-before", "2024-01-01"}, options);
    EXPECT_EQ(r.status, 0) << tz << r.err;
    EXPECT_EQ(recordsOf(r.out), (std::vector<int>{0, 1, 7})) << tz;
  }
}

// The line of mblist --ids for a record: the ID, then after TABs the record
// number, the creation stamp and the handle's bytes in lowercase hexadecimal.
std::string idLine(const std::string& id, int record, std::int32_t created,
                   const std::string& handleHex) {
  return id + "\trecord=" + std::to_string(record) + "\tcreated=" + std::to_string(created) +
         "\thandle=" + handleHex + "\n";
}

TEST_F(Lister, TheTableAndTheCsvShowTheMonthCountedBeforeReads) {
  host_.writeMembers(datedMembers());
  // alpha counted on 2023-11-15; delta's counters hold no time (0).
  EXPECT_EQ(listed({"--find", "alpha"}),
            kHeader + tableLine(1, "AB000001", "1", "2023/12/31 23:59:59", "alpha", "2023/11"));
  EXPECT_EQ(listed({"--find", "delta"}),
            kHeader + tableLine(4, "AB000004", "3", "2024/01/02 00:00:00", "delta", "-"));
  EXPECT_EQ(listed({"--csv", "--find", "alpha"}),
            "record,id,level,erased,created,counters_time,handle\r\n"
            "1,AB000001,1,0,2023-12-31T23:59:59+09:00,2023-11-15T12:00:00+09:00,alpha\r\n");
  EXPECT_EQ(listed({"--csv", "--find", "delta"}),
            "record,id,level,erased,created,counters_time,handle\r\n"
            "4,AB000004,3,0,2024-01-02T00:00:00+09:00,,delta\r\n");
}

TEST_F(Lister, TheIdsOneALineWithWhatNamesTheirMembers) {
  host_.writeMembers(datedMembers());
  // alpha, bravo, echo: 61 6c 70 68 61, 62 72 61 76 6f, 65 63 68 6f.
  EXPECT_EQ(listed({"--ids", "--level", "1"}),
            idLine("AB000001", 1, kJst20231231Last, "616c706861") +
                idLine("AB000002", 2, kJst20240101, "627261766f") +
                idLine("AB000005", 5, 0, "6563686f"));
  EXPECT_EQ(listed({"--ids", "--find", "nobody"}), "");
  // The SYSOP's record passes the filter but is never listed: it cannot be
  // erased, and a list that named it would be refused whole. Said so.
  const RunResult old = list({"--ids", "--created-before", "2024-01-01"});
  EXPECT_EQ(old.status, 0);
  EXPECT_EQ(old.out, idLine("AB000001", 1, kJst20231231Last, "616c706861") +
                         idLine("AB000007", 7, kJst20230601, "676f6c66"));
  EXPECT_EQ(old.err,
            "mblist: record 0, the SYSOP, passes the filters but is left out of --ids: it can "
            "never be erased\n");
  // A prefix in Japanese: into a pipe the Shift-JIS bytes exactly under the
  // C locale or the sjis setting, converted where the locale or the setting
  // reads UTF-8.
  host_.writeConfig(testing::ConfigBytes::standard().text(432, sjis("会員")).bytes);
  const std::string fields =
      "\trecord=1\tcreated=" + std::to_string(kJst20231231Last) + "\thandle=616c706861\n";
  EXPECT_EQ(listed({"--level", "1", "--ids", "--find", "alpha"}, {{"LANG", "C"}}),
            sjis("会員0001") + fields);
  EXPECT_EQ(listed({"--level", "1", "--ids", "--find", "alpha"},
                   {{"LANG", "C.UTF-8"}, {"MBZAP_CONSOLE", "sjis"}}),
            sjis("会員0001") + fields);
#ifndef _WIN32
  // (Windows: the codeset is the system's code page, whatever LANG says.)
  EXPECT_EQ(listed({"--level", "1", "--ids", "--find", "alpha"}, {{"LANG", "C.UTF-8"}}),
            "会員0001" + fields);
#endif
  EXPECT_EQ(listed({"--level", "1", "--ids", "--find", "alpha"}, {{"MBZAP_CONSOLE", "utf-8"}}),
            "会員0001" + fields);
}

// The members of records `numbers` of the host's ID.DAT erased through the
// store, kept into `keepPath`.
void eraseKept(const testing::Host& host, const std::string& keepPath,
               const std::vector<std::int32_t>& numbers) {
  MemberStore store(platform(), kBuiltInScrambleKey);
  store.bind(host.idDat().c_str(), MemberIdNames::from("SYSOP", "GUEST", "AB"));
  std::vector<BatchMember> members;
  for (std::int32_t n : numbers) {
    MemberRecord r;
    ASSERT_TRUE(store.read(r, n, kNoRollover).done());
    members.push_back({n, MemberIdentity::of(r)});
  }
  KeepFile keep(platform());
  ASSERT_TRUE(keep.openToAdd(keepPath.c_str()).done());
  ASSERT_TRUE(store.eraseAllIfSame(members.data(), members.size(), &keep, nullptr).done());
}

TEST_F(Lister, AKeepFileIsListedInTheFormsOfAMemberFileUnderTheRecordsNumbers) {
  const std::string keepPath = host_.file("purge.keep");
  eraseKept(host_, keepPath, {7, 2});  // 7 is stored masked
  const std::string at = "1995/06/20 09:41:07";
  EXPECT_EQ(listed({"--keep", keepPath}), kHeader +
                                              tableLine(7, "AB000007", "3", at, sjis("ソフト")) +
                                              tableLine(2, "AB000002", "2", at, sjis("ＡＢＣ")));
  EXPECT_EQ(listed({"--keep", keepPath, "--find", "abc"}),
            kHeader + tableLine(2, "AB000002", "2", at, sjis("ＡＢＣ")));
  EXPECT_EQ(listed({"--keep", keepPath, "--level", "3", "--csv"}),
            "record,id,level,erased,created,counters_time,handle\r\n"
            "7,AB000007,3,0,1995-06-20T09:41:07+09:00,1995-06-20T09:41:07+09:00,ソフト\r\n");
  // ID.DAT itself now holds the erased records.
  EXPECT_EQ(listed({"--erased", "--csv"}).find("7,AB000007,0,1,") != std::string::npos, true);

  // What is no keep file is refused; a damaged entry is told and left out.
  RunResult r = list({"--keep", host_.idDat()});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, sjis("保存ファイルを読めません\n") + "mblist: " + host_.idDat() +
                       ": is no keep file\n");
  Bytes keepBytes = testing::readFile(keepPath).value();
  keepBytes[static_cast<std::size_t>(keptEntryOffset(0)) + 2048 + 100] ^= 1;
  testing::writeFile(keepPath, keepBytes);
  r = list({"--keep", keepPath});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, kHeader + tableLine(2, "AB000002", "2", at, sjis("ＡＢＣ")));
  EXPECT_EQ(r.err, sjis("保存ファイルの 1 件目のデータが壊れています\n"));
  EXPECT_EQ(list({"--keep", keepPath, "--check"}).status, 255);
}

TEST_F(Lister, OneRecordInFullWithoutItsPasswords) {
  RecordBytes full = member(3, sjis("やまだ"), 4);
  put(full, 42, sjis("東京都"));               // text1
  put(full, 264, "t7");                        // text7
  putLittle(full, 283, 0, 4);                  // thirdTime: none
  putLittle(full, 289 + 2 * 17, 4660, 2);      // wordTable[17]
  full.bytes[801] = 0xAB;                      // flagSet1
  putLittle(full, 933 + 4 * 8, 123456789, 4);  // counters[8]
  putLittle(full, 1010, 513, 2);               // setting4
  full.bytes[1081 + 966] = 0x5A;               // the last reserved byte
  full.scrambled(1).masked(0xA5);              // stored masked, as the host stores it
  host_.writeMembers({sysop(), member(1, "a"), member(2, "b"), full});
  const std::string out = listed({"--id", "ab000003"});
  const std::vector<std::string> lines = {
      "record             3\n",
      "id                 AB000003\n",
      "record_no          3\n",
      "handle             " + sjis("やまだ") + "\n",
      "text1              " + sjis("東京都") + "\n",
      "text7              t7\n",
      "created            1995/06/20 09:41:07 (803608867)\n",
      "third_time         - (0)\n",
      "level              4\n",
      "word_table         0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n",
      "flag_set1          ab" + std::string(62, '0') + "\n",
      "                   00\n",
      "counters           0 0 0 0 0 0 0 0 123456789\n",
      "setting4           513\n",
      "scrambled          1\n",
      "key_word           0\n",
      "reserved1005       0000\n",
  };
  for (const std::string& line : lines) {
    EXPECT_NE(out.find(line), std::string::npos) << line << " not in\n" << out;
  }
  // wordTable[17] is the second number of the table's second line.
  EXPECT_NE(out.find("\n                   0 4660 0"), std::string::npos) << out;
  EXPECT_NE(out.find("reserved1081       " + std::string(64, '0')), std::string::npos) << out;
  // Every field but the passwords, once each, in the record's order.
  const std::vector<std::string> names = {"record",        "id",
                                          "record_no",     "handle",
                                          "text1",         "text2",
                                          "text3",         "text4",
                                          "text5",         "text6",
                                          "text7",         "created",
                                          "counters_time", "third_time",
                                          "level",         "word_table",
                                          "flag_set1",     "flag_set2",
                                          "flag_set3",     "flag_set4",
                                          "counters",      "month_counters",
                                          "reserved1005",  "setting1",
                                          "setting2",      "setting3",
                                          "setting4",      "setting5",
                                          "setting6",      "setting7",
                                          "reserved1015",  "last_month_counters",
                                          "reserved1072",  "fourth_time",
                                          "scrambled",     "key_word",
                                          "reserved1081"};
  std::vector<std::string> shown;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != ' ') shown.push_back(line.substr(0, line.find(' ')));
  }
  EXPECT_EQ(shown, names);
  // One naming: the JSON export's keys are these names, in this order, but
  // the reserved bytes it leaves out and the keys it adds (the handle's bytes,
  // the erased flag, each stamp's seconds); the CSV columns are among them.
  const nlohmann::ordered_json object =
      nlohmann::ordered_json::parse(listed({"--id", "ab000003", "--json"}));
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) {
    if (key != "handle_hex" && key != "erased" && key.find("_epoch") == std::string::npos) {
      keys.push_back(key);
    }
  }
  std::vector<std::string> exported;
  for (const std::string& name : names) {
    if (name.rfind("reserved", 0) != 0) exported.push_back(name);
  }
  EXPECT_EQ(keys, exported);
  const std::string csv = listed({"--id", "ab000003", "--csv"});
  std::istringstream columns(csv.substr(0, csv.find('\r')));
  for (std::string column; std::getline(columns, column, ',');) {
    EXPECT_TRUE(object.contains(column)) << column;
  }
  // An erased member is marked; the SYSOP is named by its name.
  host_.writeMembers(standardMembers());
  EXPECT_NE(listed({"--id", "AB000006"}).find("level              0 (erased)\n"),
            std::string::npos);
  EXPECT_NE(listed({"--id", "sysop"}).find("handle             Sysop\n"), std::string::npos);
}

TEST_F(Lister, ReservedBytesAreShownByIdAndLeftOutOfTheExports) {
  RecordBytes r = member(1, "reserved");
  put(r, 1005, "\x12\x34");
  put(r, 1015, "\x56\x78");
  put(r, 1072, "\x9a\xbc");
  r.bytes[1081 + 500] = 0xDE;  // one byte within the last reserved field
  r.bytes[834 + 32] = 0x01;    // the last byte of flagSet2
  host_.writeMembers({sysop(), r});

  // --id: every byte field in hexadecimal, 32 bytes a line; a long one that
  // is all zero summed up in one line, and only such a one.
  const std::string out = listed({"--id", "AB000001"});
  const std::string indent(19, ' ');
  std::string reserved1081 = "reserved1081       ";
  for (std::size_t line = 0; line * 32 < 967; ++line) {
    if (line > 0) reserved1081 += "\n" + indent;
    for (std::size_t i = line * 32; i < 967 && i < line * 32 + 32; ++i) {
      reserved1081 += i == 500 ? "de" : "00";
    }
  }
  const std::vector<std::string> lines = {
      "reserved1005       1234\n",
      "reserved1015       5678\n",
      "reserved1072       9abc\n",
      reserved1081 + "\n",
      "flag_set1          all 0 (33 bytes)\n",
      "flag_set2          " + std::string(64, '0') + "\n" + indent + "01\n",
      "flag_set3          all 0 (33 bytes)\n",
      "flag_set4          all 0 (33 bytes)\n",
  };
  for (const std::string& line : lines) {
    EXPECT_NE(out.find(line), std::string::npos) << line << " not in\n" << out;
  }
  EXPECT_EQ(out.find("reserved1081       all 0"), std::string::npos) << out;

  // The exports: the keys they are published with, and no other.
  const nlohmann::json o = nlohmann::json::parse(listed({"--json", "--id", "AB000001"}));
  std::vector<std::string> keys;
  for (const auto& [key, value] : o.items()) keys.push_back(key);
  std::vector<std::string> published = {"record", "id",         "record_no",
                                        "handle", "handle_hex", "level",
                                        "erased", "created",    "created_epoch"};
  for (int i = 1; i <= 7; ++i) published.push_back("text" + std::to_string(i));
  for (const char* time : {"counters_time", "third_time", "fourth_time"}) {
    published.push_back(time);
    published.push_back(std::string(time) + "_epoch");
  }
  published.insert(published.end(),
                   {"word_table", "flag_set1", "flag_set2", "flag_set3", "flag_set4", "counters",
                    "month_counters", "last_month_counters", "scrambled", "key_word"});
  for (int i = 1; i <= 7; ++i) published.push_back("setting" + std::to_string(i));
  std::sort(keys.begin(), keys.end());
  std::sort(published.begin(), published.end());
  EXPECT_EQ(keys, published);
  EXPECT_EQ(listed({"--csv", "--id", "AB000001"}),
            "record,id,level,erased,created,counters_time,handle\r\n1,AB000001,2,0,1995-06-20T09:"
            "41:07+09:00,1995-06-20T09:41:07+09:00,reserved\r\n");
}

TEST_F(Lister, AnIdThatNamesNoRecordIsRefusedWithTheRange) {
  for (const char* id : {"AB000008", "AB000000", "GUEST", "nobody", "AB0000001"}) {
    const RunResult r = list({"--id", id});
    EXPECT_EQ(r.status, 255) << id;
    EXPECT_EQ(r.out, "") << id;
    EXPECT_EQ(r.err, testing::invalidId("AB000001", "AB000007")) << id;
  }
  host_.writeMembers({sysop()});
  const RunResult none = list({"--id", "AB000001"});
  EXPECT_EQ(none.status, 255);
  EXPECT_EQ(none.err, testing::invalidId(testing::noMembers(), testing::noMembers()));
}

TEST_F(Lister, NoPasswordByteInAnyOutput) {
  const std::vector<std::vector<std::string>> runs = {
      {},
      {"--json"},
      {"--csv"},
      {"--check"},
      {"--find", "a"},
      {"--erased", "--json"},
      {"--id", "SYSOP"},
      {"--id", "AB000001"},
      {"--id", "AB000006"},
      {"--id", "AB000007"},
      {"--id", "AB000006", "--json"},
      {"--id", "AB000007", "--csv"},
  };
  // The patterns as stored, unmasked or masked, as text and as hexadecimal.
  std::vector<std::string> traces;
  for (const std::string& p : {kPassword, kSecondPassword}) {
    std::string masked = p, hex, maskedHex;
    for (char& c : masked) c = static_cast<char>(c ^ 0xA5);
    char two[3];
    for (std::size_t i = 0; i < p.size(); ++i) {
      std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(p[i]));
      hex += two;
      std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(masked[i]));
      maskedHex += two;
    }
    for (const std::string& t :
         {p.substr(0, 5), masked.substr(0, 5), hex.substr(0, 10), maskedHex.substr(0, 10)}) {
      traces.push_back(t);
    }
  }
  for (const auto& args : runs) {
    for (const auto& env :
         std::vector<std::map<std::string, std::string>>{{}, {{"MBZAP_CONSOLE", "utf-8"}}}) {
      const RunResult r = list(args, env);
      EXPECT_EQ(r.status, 0) << (args.empty() ? "table" : args[0]) << r.err;
      EXPECT_FALSE(r.out.empty());
      for (const std::string& t : traces) {
        EXPECT_EQ(r.out.find(t), std::string::npos) << t << " in " << r.out;
        EXPECT_EQ(r.err.find(t), std::string::npos) << t;
      }
    }
  }
}

TEST_F(Lister, JsonLinesParseBackFieldByField) {
  RecordBytes odd = member(3, std::string("A\x80") + sjis("ソ") + "\x1b", 5);
  odd.stamp(275, 0);
  putLittle(odd, 969 + 4, 77, 4);  // monthCounters[1]
  put(odd, 77, sjis("ｶﾅ"));        // text2
  // text4: control bytes past the first 16 bytes of a text, where a writer
  // that scans 16 bytes at a time looks for them.
  put(odd, 115, std::string(20, 'a') + "\x1a\x1f\x19" + std::string(20, 'b'));
  odd.bytes[1012] = 9;  // setting5
  host_.writeMembers({sysop(), member(1, sjis("やまだ")), member(2, "KATO", 0, true), odd});
  const std::string out = listed({"--json"});
  std::vector<nlohmann::json> objects;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) objects.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(objects.size(), 4u) << out;
  const struct {
    int record;
    const char* id;
    int level;
    bool erased;
    std::string handle, handleHex;
    nlohmann::json created;
    std::int64_t epoch;
  } expected[] = {
      {0, "SYSOP", 7, false, "Sysop", "5379736f70", "1995-06-20T09:41:07+09:00", kStamp},
      {1, "AB000001", 2, false, "やまだ", "82e282dc82be", "1995-06-20T09:41:07+09:00", kStamp},
      {2, "AB000002", 0, true, "KATO", "4b41544f", "1995-06-20T09:41:07+09:00", kStamp},
      // A byte that is no character becomes U+FFFD; a control byte stays itself.
      {3, "AB000003", 5, false, "A\xEF\xBF\xBD\xE3\x82\xBD\x1b", "4180835c1b", nullptr, 0},
  };
  for (const auto& e : expected) {
    const nlohmann::json& o = objects[e.record];
    SCOPED_TRACE(e.id);
    EXPECT_EQ(o.at("record"), e.record);
    EXPECT_EQ(o.at("id"), e.id);
    EXPECT_EQ(o.at("record_no"), e.record);
    EXPECT_EQ(o.at("level"), e.level);
    EXPECT_EQ(o.at("erased"), e.erased);
    EXPECT_EQ(o.at("handle"), e.handle);
    EXPECT_EQ(o.at("handle_hex"), e.handleHex);
    EXPECT_EQ(o.at("created"), e.created);
    EXPECT_EQ(o.at("created_epoch"), e.epoch);
    EXPECT_EQ(o.at("scrambled"), e.record == 2 ? 1 : 0);
    for (const char* key : {"password", "second_password", "secondPassword"}) {
      EXPECT_FALSE(o.contains(key)) << key;
    }
  }
  EXPECT_EQ(objects[0].at("key_word"), 0x7D31);
  EXPECT_EQ(objects[3].at("month_counters"), nlohmann::json({0, 77, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(objects[3].at("text2"), "ｶﾅ");
  EXPECT_EQ(objects[3].at("setting5"), 9);
  EXPECT_EQ(objects[3].at("word_table").size(), 256u);
  EXPECT_EQ(objects[3].at("counters_time"), "1995-06-20T09:41:07+09:00");
  // The control byte is written as an escape: the export holds no control byte.
  EXPECT_NE(out.find("\\u001B"), std::string::npos);
  for (const char c : out) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n');
  // The zone's own offset at that moment.
  const nlohmann::json est =
      nlohmann::json::parse(listed({"--json", "--id", "AB000001"}, {{"TZ", "EST5EDT"}}));
  EXPECT_EQ(est.at("created"), "1995-06-19T20:41:07-04:00");
  const nlohmann::json gmt =
      nlohmann::json::parse(listed({"--json", "--id", "AB000001"}, {{"TZ", "GMT0"}}));
  EXPECT_EQ(gmt.at("created"), "1995-06-20T00:41:07+00:00");
}

// Every number and flag set of the export against the record's bytes, read
// at the offsets of the file format: a pattern that gives each byte its own
// value, and every byte 0xFF, the widest number of each field.
TEST_F(Lister, JsonNumbersAreTheRecordsBytesAtTheirOffsetsAndWidths) {
  const auto pattern = [](std::size_t i) { return static_cast<std::uint8_t>(i * 37 + 11); };
  RecordBytes patterned = member(1, "pattern");
  RecordBytes widest = member(2, "widest");
  const auto fill = [](RecordBytes& r, std::size_t from, std::size_t to, auto byte) {
    for (std::size_t i = from; i < to; ++i) r.bytes[i] = byte(i);
  };
  // The word table and flag sets, counters, settings and the last month's
  // counters (289..1052); the key word (1079..1080).
  for (RecordBytes* r : {&patterned, &widest}) {
    if (r == &patterned) {
      fill(*r, 289, 1053, pattern);
      fill(*r, 1079, 1081, pattern);
    } else {
      fill(*r, 289, 1053, [](std::size_t) { return std::uint8_t{0xFF}; });
      fill(*r, 1079, 1081, [](std::size_t) { return std::uint8_t{0xFF}; });
    }
  }
  host_.writeMembers({sysop(), patterned, widest});
  const std::string out = listed({"--json"});
  std::vector<nlohmann::json> objects;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) objects.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(objects.size(), 3u) << out;
  const struct {
    const char* key;
    std::size_t offset, width, count;  // count 0: a single number, not an array
  } numbers[] = {
      {"word_table", 289, 2, 256},   {"counters", 933, 4, 9},
      {"month_counters", 969, 4, 9}, {"last_month_counters", 1017, 4, 9},
      {"setting1", 1007, 1, 0},      {"setting2", 1008, 1, 0},
      {"setting3", 1009, 1, 0},      {"setting4", 1010, 2, 0},
      {"setting5", 1012, 1, 0},      {"setting6", 1013, 1, 0},
      {"setting7", 1014, 1, 0},      {"key_word", 1079, 2, 0},
  };
  const struct {
    const char* key;
    std::size_t offset;
  } flagSets[] = {{"flag_set1", 801}, {"flag_set2", 834}, {"flag_set3", 867}, {"flag_set4", 900}};
  for (const RecordBytes* r : {&patterned, &widest}) {
    const nlohmann::json& o = objects[r == &patterned ? 1 : 2];
    SCOPED_TRACE(r == &patterned ? "the pattern" : "every byte 0xFF");
    const auto le = [&](std::size_t at, std::size_t width) {
      std::uint64_t v = 0;
      for (std::size_t i = 0; i < width; ++i) v |= std::uint64_t{r->bytes[at + i]} << (8 * i);
      return v;
    };
    for (const auto& n : numbers) {
      if (n.count == 0) {
        EXPECT_EQ(o.at(n.key).get<std::uint64_t>(), le(n.offset, n.width)) << n.key;
        continue;
      }
      const nlohmann::json& values = o.at(n.key);
      ASSERT_EQ(values.size(), n.count) << n.key;
      for (std::size_t k = 0; k < n.count; ++k) {
        EXPECT_EQ(values.at(k).get<std::uint64_t>(), le(n.offset + k * n.width, n.width))
            << n.key << "[" << k << "]";
      }
    }
    for (const auto& f : flagSets) {
      std::string hex;
      for (std::size_t i = 0; i < 33; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", r->bytes[f.offset + i]);
        hex += pair;
      }
      EXPECT_EQ(o.at(f.key), hex) << f.key;
    }
  }
}

TEST_F(Lister, CsvQuotesWhatNeedsItAndIsUtf8) {
  host_.writeMembers(
      {sysop(), member(1, "Ka,\"to\""), member(2, sjis("やまだ"), 0), member(3, "plain")});
  // Created and counted at the same moment: both stamps of member().
  const std::string at = "1995-06-20T09:41:07+09:00,1995-06-20T09:41:07+09:00";
  EXPECT_EQ(listed({"--csv"}),
            "record,id,level,erased,created,counters_time,handle\r\n"
            "0,SYSOP,7,0," +
                at +
                ",Sysop\r\n"
                "1,AB000001,2,0," +
                at +
                ",\"Ka,\"\"to\"\"\"\r\n"
                "2,AB000002,0,1," +
                at +
                ",やまだ\r\n"
                "3,AB000003,2,0," +
                at + ",plain\r\n");
  // The filters and --id choose the rows.
  EXPECT_EQ(listed({"--csv", "--erased"}),
            "record,id,level,erased,created,counters_time,handle\r\n2,AB000002,0,1," + at +
                ",やまだ\r\n");
  EXPECT_EQ(
      listed({"--csv", "--id", "AB000003"}),
      "record,id,level,erased,created,counters_time,handle\r\n3,AB000003,2,0," + at + ",plain\r\n");
  // For a spreadsheet: UTF-8's byte-order mark once, before the header.
  EXPECT_EQ(listed({"--bom", "--csv", "--erased"}),
            "\xEF\xBB\xBFrecord,id,level,erased,created,counters_time,handle\r\n2,AB000002,0,1," +
                at + ",やまだ\r\n");
  EXPECT_EQ(listed({"--csv", "--id", "AB000003", "--bom"}),
            "\xEF\xBB\xBFrecord,id,level,erased,created,counters_time,handle\r\n3,AB000003,2,0," +
                at + ",plain\r\n");
}

TEST_F(Lister, CheckReportsEachFaultPlanted) {
  struct Case {
    const char* what;
    std::vector<RecordBytes> records;
    std::size_t tail;  // bytes of a partial record at the end
    std::map<std::string, std::string> env;
    std::string report;  // empty: sound
  };
  RecordBytes wrongNumber = member(2, "b");
  wrongNumber.recordNo(5);
  RecordBytes wrongNumberMasked = member(2, "b", 2, false);
  wrongNumberMasked.recordNo(9).scrambled(1).masked(0xA5);
  RecordBytes highLevel = member(2, "b", 8);
  RecordBytes negativeLevel = member(2, "b", -1);
  RecordBytes scrambledTwo = member(2, "b");
  scrambledTwo.scrambled(2).masked(0xA5);
  RecordBytes longHandle = member(2, "b");
  longHandle.bytes[22] = 'x';  // the handle's terminator
  RecordBytes longText4 = member(2, "b");
  longText4.bytes[179] = 'y';
  RecordBytes longPassword = member(2, "b");
  longPassword.bytes[1071] = 'z';  // the second password's terminator
  RecordBytes otherKey = sysop();
  putLittle(otherKey, 1079, 0x1234, 2);
  const RecordBytes empty;  // all zero bytes: nothing to report
  const Case cases[] = {
      {"sound", {sysop(), member(1, "a"), member(2, "b", 0, true)}, 0, {}, ""},
      {"an empty record", {sysop(), member(1, "a"), empty}, 0, {}, ""},
      {"a partial record",
       {sysop(), member(1, "a")},
       100,
       {},
       "record 2: a partial record of 100 bytes at the end\n"},
      {"the wrong record number",
       {sysop(), member(1, "a"), wrongNumber},
       0,
       {},
       "record 2: record_no is 5\n"},
      {"the wrong record number, masked",
       {sysop(), member(1, "a"), wrongNumberMasked},
       0,
       {},
       "record 2: record_no is 9\n"},
      {"a level above 7",
       {sysop(), member(1, "a"), highLevel},
       0,
       {},
       "record 2: level 8 is outside 0..7\n"},
      {"a level below 0",
       {sysop(), member(1, "a"), negativeLevel},
       0,
       {},
       "record 2: level -1 is outside 0..7\n"},
      {"a scrambled byte of 2",
       {sysop(), member(1, "a"), scrambledTwo},
       0,
       {},
       "record 2: scrambled is 2, not 0 or 1\n"},
      {"a handle without its terminator",
       {sysop(), member(1, "a"), longHandle},
       0,
       {},
       "record 2: the terminator of handle is not 0\n"},
      {"text4 without its terminator",
       {sysop(), member(1, "a"), longText4},
       0,
       {},
       "record 2: the terminator of text4 is not 0\n"},
      {"a password field without its terminator",
       {sysop(), member(1, "a"), longPassword},
       0,
       {},
       "record 2: the terminator of second_password is not 0\n"},
      {"record 0 with another key word",
       {otherKey, member(1, "a")},
       0,
       {},
       "record 0: key_word 4660 is not the key in use, 32049 (KX_SCRAMBLE_KEY 7D31)\n"},
      {"the key of the environment",
       {otherKey, member(1, "a")},
       0,
       {{"KX_SCRAMBLE_KEY", "1234"}},
       ""},
      {"a key in the environment that the host does not use",
       {sysop(), member(1, "a")},
       0,
       {{"KX_SCRAMBLE_KEY", "0x1234"}},
       "record 0: key_word 32049 is not the key in use, 4660 (KX_SCRAMBLE_KEY 1234)\n"},
      {"two faults",
       {sysop(), highLevel, wrongNumber},
       7,
       {},
       "record 1: record_no is 2\nrecord 1: level 8 is outside 0..7\nrecord 2: record_no is 5\n"
       "record 3: a partial record of 7 bytes at the end\n"},
      {"an empty file", {}, 0, {}, ""},
  };
  for (const Case& c : cases) {
    Bytes bytes = testing::memberFile(c.records);
    bytes.resize(bytes.size() + c.tail, 0x33);
    host_.writeMemberBytes(bytes);
    const RunResult r = list({"--check"}, c.env);
    const std::size_t records = c.records.size();
    const long faults = std::count(c.report.begin(), c.report.end(), '\n');
    // The verdict counts the faults by kind, read off the lines of the report.
    const struct {
      const char* kind;
      const char* words;
    } kinds[] = {{"record_no", "record_no is"}, {"level", "is outside 0..7"},
                 {"scrambled", "scrambled is"}, {"terminator", "the terminator of"},
                 {"key_word", "key_word"},      {"partial record", "a partial record"}};
    std::string byKind;
    for (const auto& k : kinds) {
      long n = 0;
      for (std::size_t at = 0; (at = c.report.find(k.words, at)) != std::string::npos; ++at) ++n;
      if (n > 0)
        byKind += (byKind.empty() ? " (" : ", ") + std::string(k.kind) + " " + std::to_string(n);
    }
    EXPECT_EQ(r.status, c.report.empty() ? 0 : 1) << c.what;
    EXPECT_EQ(r.out,
              c.report + (c.report.empty()
                              ? std::to_string(records) + " records: sound\n"
                              : std::to_string(records) + " records: " + std::to_string(faults) +
                                    (faults == 1 ? " fault" : " faults") + byKind + ")\n"))
        << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(host_.members(), bytes) << c.what << ": the check changed ID.DAT";
  }
}

TEST_F(Lister, AMemberFileThatCannotBeReadIsRefusedAndNotMade) {
  const std::string path = host_.idDat();
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"--check"}, {"--json"}, {"--id", "AB000001"}}) {
    std::filesystem::remove(path);
    const RunResult missing = list(args);
    EXPECT_EQ(missing.status, 255);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              testing::cannotOpen() + testing::where(path, "No such file or directory", "mblist"));
    EXPECT_FALSE(testing::exists(path));
  }
  ASSERT_EQ(testing::makeFolder(path), 0);
  const RunResult folder = list({});
  EXPECT_EQ(folder.status, 255);
  EXPECT_EQ(folder.err, testing::cannotOpen() + testing::where(path, "is a folder", "mblist"));
}

TEST_F(Lister, ARecordAnotherProgramWritesIsWaitedForThenBusy) {
  const Bytes before = host_.members().value();
  std::FILE* other = nativePlatform().openFile(host_.idDat().c_str(), FileMode::kUpdate);
  ASSERT_NE(other, nullptr);
  {
    // Another program writes record 7, in the first block.
    const FileLock writing(other, LockKind::kExclusive, 7 * 2048, 2048);
    ASSERT_TRUE(writing.held());
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"--check"}, {"--id", "AB000007"}}) {
      const RunResult r = list(args, {{"KX_LOCK_WAIT_MS", "50"}});
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(r.err, testing::inUse() + testing::where(host_.idDat(), "is in use", "mblist"));
    }
    // Another record of the same file is read.
    EXPECT_EQ(list({"--id", "AB000006"}, {{"KX_LOCK_WAIT_MS", "50"}}).status, 0);
  }
  {
    // A reader of the same records lets the list go on.
    const FileLock reading(other, LockKind::kShared, 0, 0);
    ASSERT_TRUE(reading.held());
    EXPECT_EQ(recordsOf(listed({}, {{"KX_LOCK_WAIT_MS", "0"}})).size(), 8u);
  }
  std::fclose(other);
  EXPECT_EQ(host_.members(), before);
}

TEST_F(Lister, FilesThatGrantWriteToNobodyAreReadAsTheyStand) {
  // A writer would be refused both; the lister opens nothing for writing.
  const Bytes before = host_.members().value();
  const auto readOnly = std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                        std::filesystem::perms::others_read;
  std::filesystem::permissions(host_.idDat(), readOnly);
  std::filesystem::permissions(host_.kxBin(), readOnly);
  EXPECT_EQ(recordsOf(listed({})).size(), 8u);
  EXPECT_EQ(listed({"--check"}), "8 records: sound\n");
  EXPECT_EQ(host_.members(), before);
}

TEST_F(Lister, AFaultyConfigurationIsRefusedOnStandardErrorInEveryForm) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{2047}}) {
    std::filesystem::remove(host_.kxBin());
    if (size != 0) host_.writeConfig(Bytes(size, 0));
    // In every form: standard output holds only what was asked for, so an
    // export file is never begun with the refusal.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--find", "a"}, {"--json"}, {"--csv"}, {"--check"}, {"--id", "AB000001"}}) {
      const RunResult r = list(args);
      EXPECT_EQ(r.status, 255) << size << args[0];
      EXPECT_EQ(r.out, "") << size << args[0];
      EXPECT_EQ(
          r.err,
          testing::configFaulty() +
              testing::where(host_.kxBin(),
                             size == 0 ? testing::notThere() : "shorter than 2048 bytes", "mblist"))
          << size << args[0];
    }
  }
}

TEST_F(Lister, TheHostFolderIsTheProgramsOrTheOneNamed) {
  // A lister in a folder of its own, from another working folder.
  const testing::Host elsewhere({.program = false, .config = false, .lister = true});
  RunOptions options;
  options.workDir = host_.dir();  // a host's files in the working folder are not taken
  options.env["TZ"] = "JST-9";
  const RunResult beside = elsewhere.list({}, options);
  EXPECT_EQ(beside.status, 255);
  EXPECT_EQ(beside.out, "");
  EXPECT_EQ(beside.err, testing::configFaulty() +
                            testing::where(elsewhere.kxBin(), testing::notThere(), "mblist"));
  for (const std::string& dir : {host_.dir(), host_.dir() + testing::kSeparator}) {
    const RunResult named = elsewhere.list({"--host", dir, "--find", "kato"}, options);
    EXPECT_EQ(named.status, 0) << dir << named.err;
    EXPECT_EQ(recordsOf(named.out), std::vector<int>{6}) << dir;
  }
  // A folder that is not there, and a file that is no folder.
  const std::string missing = host_.file("nowhere");
  const RunResult none = elsewhere.list({"--host", missing}, options);
  EXPECT_EQ(none.status, 255);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, testing::where(missing, "No such file or directory", "mblist"));
  EXPECT_FALSE(testing::exists(missing));
  const RunResult file = elsewhere.list({"--host", host_.kxBin()}, options);
  EXPECT_EQ(file.status, 255);
  EXPECT_EQ(file.err, testing::where(host_.kxBin(), std::strerror(ENOTDIR), "mblist"));
}

#ifndef _WIN32
TEST_F(Lister, ALinkInAHostFolderListsThatHost) {
  const testing::Host other({.program = false, .config = false, .lister = true});
  const std::string link = host_.file("mblist-link");
  ASSERT_EQ(::symlink(other.lister().c_str(), link.c_str()), 0);
  RunOptions options;
  options.env["TZ"] = "JST-9";
  const RunResult r = testing::run(link, {"--erased"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(recordsOf(r.out), std::vector<int>{6});
}
#endif

TEST_F(Lister, HelpVersionAndUsageErrors) {
  const std::string help =
      kUsage +
      "\n"
      "Lists the member file ID.DAT of a KX host, one line per record: record\n"
      "number, member ID, level (erased members marked), creation date, the month\n"
      "of its counters (what --counted-before reads), handle.\n"
      "It only reads: nothing is written, and a missing ID.DAT is not made.\n";
  const std::string folder = "This program's folder: " + host_.dir() + "\n";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"-h"},
                                             {"--json", "--help"},
                                             {"--bogus", "--help"},
                                             {"-xf", "--help"},
                                             {"-fx", "-h"},
                                             {"--level", "1,-5", "--help"},
                                             {"--level", "x", "-h"}}) {
    const RunResult r = list(args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.out.substr(0, help.size()), help) << args[0];
    EXPECT_EQ(r.out.substr(r.out.size() - folder.size()), folder) << args[0];
    EXPECT_EQ(r.err, "") << args[0];
  }
  const RunResult version = list({"--check", "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, testing::version("mblist"));
  // -? and /? as mbzap answers them: the help on standard error, status 255.
  for (const char* question : {"-?", "/?", "/?more"}) {
    const RunResult r = list({"--json", question});
    EXPECT_EQ(r.status, 255) << question;
    EXPECT_EQ(r.out, "") << question;
    EXPECT_EQ(r.err.substr(0, help.size()), help) << question;
  }
  const struct {
    std::vector<std::string> args;
    std::string error;
  } errors[] = {
      {{"--bogus"}, "mblist: unknown option --bogus\n"},
      {{"-x"}, "mblist: unknown option -x\n"},
      {{"-xy"}, "mblist: unknown option -x\n"},
      {{"--json", "-xy"}, "mblist: unknown option -x\n"},
      {{"--find", "a", "--bogus"}, "mblist: unknown option --bogus\n"},
      {{"--json=yes"}, "mblist: option --json takes no value\n"},
      {{"--level", " 3"}, std::string(kBadLevel) + " ' 3'\n"},
      {{"--level", "3 "}, std::string(kBadLevel) + " '3 '\n"},
      {{"--level", "1-3,"}, std::string(kBadLevel) + " '1-3,'\n"},
      {{"--find"}, "mblist: option --find needs a value\n"},
      {{"--level", "x"}, std::string(kBadLevel) + " 'x'\n"},
      {{"--level", "40000"}, std::string(kBadLevel) + " '40000'\n"},
      {{"--level", ""}, std::string(kBadLevel) + " ''\n"},
      // A list names levels 0 to 7, at least one, ranges upwards.
      {{"--level", "1-8"}, std::string(kBadLevel) + " '1-8'\n"},
      {{"--level", "3-1"}, std::string(kBadLevel) + " '3-1'\n"},
      {{"--level", ","}, std::string(kBadLevel) + " ','\n"},
      {{"--level", "1;2"}, std::string(kBadLevel) + " '1;2'\n"},
      // A range needs both its ends: a dash after a comma is no level.
      {{"--level", "1,-5"}, std::string(kBadLevel) + " '1,-5'\n"},
      {{"--level", "0,-7"}, std::string(kBadLevel) + " '0,-7'\n"},
      {{"--level", "1,3-,5"}, std::string(kBadLevel) + " '1,3-,5'\n"},
      {{"--level", "1--3"}, std::string(kBadLevel) + " '1--3'\n"},
      {{"--created-before", "2024-02-30"},
       "mblist: --created-before takes a day as YYYY-MM-DD, not '2024-02-30'\n"},
      {{"--created-after", "2024/01/01"},
       "mblist: --created-after takes a day as YYYY-MM-DD, not '2024/01/01'\n"},
      {{"--created-after", "yesterday"},
       "mblist: --created-after takes a day as YYYY-MM-DD, not 'yesterday'\n"},
      {{"--created-before"}, "mblist: option --created-before needs a value\n"},
      {{"--counted-before", "2024-13"},
       "mblist: --counted-before takes a month as YYYY-MM, not '2024-13'\n"},
      {{"--counted-before", "2024-01-01"},
       "mblist: --counted-before takes a month as YYYY-MM, not '2024-01-01'\n"},
      {{"AB000001"}, "mblist: takes no operand: AB000001\n"},
      {{"--json", "--csv"}, "mblist: --json and --csv cannot be given together\n"},
      {{"--json", "--bom"}, "mblist: --bom goes with --csv only\n"},
      {{"--bom"}, "mblist: --bom goes with --csv only\n"},
      {{"--erased", "--level", "2"}, "mblist: --erased and --level cannot be given together\n"},
      {{"--check", "--json"}, "mblist: --check and --json cannot be given together\n"},
      {{"--check", "--find", "a"}, "mblist: --check and --find cannot be given together\n"},
      {{"--check", "--id", "SYSOP"}, "mblist: --check and --id cannot be given together\n"},
      {{"--id", "SYSOP", "--erased"}, "mblist: --id and --erased cannot be given together\n"},
      {{"--ids", "--json"}, "mblist: --json and --ids cannot be given together\n"},
      {{"--csv", "--ids"}, "mblist: --csv and --ids cannot be given together\n"},
      {{"--check", "--ids"}, "mblist: --check and --ids cannot be given together\n"},
      {{"--check", "--counted-before", "2024-01"},
       "mblist: --check and --counted-before cannot be given together\n"},
      {{"--id", "SYSOP", "--ids"}, "mblist: --id and --ids cannot be given together\n"},
      {{"--id", "SYSOP", "--created-after", "2024-01-01"},
       "mblist: --id and --created-after cannot be given together\n"},
      {{"--erased", "--level", "1-3"}, "mblist: --erased and --level cannot be given together\n"},
      // Of several filters, the refusal names the first one given.
      {{"--check", "--level", "1", "--find", "a", "--counted-before", "2024-01"},
       "mblist: --check and --level cannot be given together\n"},
      {{"--find", "a", "--created-before", "2024-01-01", "--check"},
       "mblist: --check and --find cannot be given together\n"},
      {{"--counted-before", "2024-01", "--level", "2", "--id", "SYSOP"},
       "mblist: --id and --counted-before cannot be given together\n"},
      {{"--id", "SYSOP", "--created-before", "2024-01-01", "--find", "a"},
       "mblist: --id and --created-before cannot be given together\n"},
  };
  for (const auto& e : errors) {
    const RunResult r = list(e.args);
    EXPECT_EQ(r.status, 255) << e.error;
    EXPECT_EQ(r.out, "") << e.error;
    EXPECT_EQ(r.err, e.error + kUsage + "Try 'mblist --help' for more.\n");
  }
}

TEST_F(Lister, AnOptionsValueIsNeverTakenForAnOption) {
  host_.writeMembers({sysop(), member(1, "why-?"), member(2, "a--help"), member(3, "plain")});
  EXPECT_EQ(recordsOf(listed({"--find", "-?"})), std::vector<int>{1});
  EXPECT_EQ(recordsOf(listed({"--find", "/?"})), std::vector<int>{});
  EXPECT_EQ(recordsOf(listed({"--fi", "--help"})),
            std::vector<int>{2});  // as getopt_long reads --fi
  EXPECT_EQ(recordsOf(listed({"--find=-?"})), std::vector<int>{1});
  // An ID of "-?" names no member.
  const RunResult id = list({"--id", "-?"});
  EXPECT_EQ(id.status, 255);
  EXPECT_EQ(id.out, "");
  EXPECT_EQ(id.err, testing::invalidId("AB000001", "AB000003"));
  // After the value, -? asks for the help again.
  const RunResult help = list({"--find", "a", "-?"});
  EXPECT_EQ(help.status, 255);
  EXPECT_EQ(help.err.substr(0, kUsage.size()), kUsage);
}

#ifndef _WIN32
// The terminal forms: what a sysop at a terminal sees.
class ListerOnTerminal : public Lister {
 protected:
  testing::TerminalResult onTerminal(const std::vector<std::string>& args,
                                     std::map<std::string, std::string> env) const {
    env.emplace("TZ", "JST-9");
    return testing::runOnTerminal(host_.lister(), args, {host_.dir(), std::move(env), "", ""});
  }
};

// Display columns of UTF-8 text: a full-width character takes two, ASCII and
// half-width katakana (U+FF61..U+FF9F) one.
std::size_t columnsOf(const std::string& utf8) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const std::size_t size = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    unsigned code = b;
    if (size == 3) {
      code = ((b & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
    }
    columns += size == 1 || (code >= 0xFF61 && code <= 0xFF9F) ? 1 : 2;
    i += size;
  }
  return columns;
}

TEST_F(ListerOnTerminal, TheTableInUtf8WithItsColumnsLinedUp) {
  // A SYSOP named in full-width letters: the ID column holds double-byte text.
  host_.writeConfig(testing::ConfigBytes::standard().text(414, sjis("シスオペ")).bytes);
  const testing::TerminalResult r = onTerminal({}, {{"LANG", "C.UTF-8"}});
  EXPECT_EQ(r.status, 0);
  std::istringstream lines(r.shown);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line + "\n", kHeader);
  int rows = 0;
  for (; std::getline(lines, line); ++rows) {
    const std::size_t date = line.find("1995/06/20");
    ASSERT_NE(date, std::string::npos) << line;
    EXPECT_EQ(columnsOf(line.substr(0, date)),
              columnsOf(kHeader.substr(0, kHeader.find("CREATED"))))
        << line;
  }
  EXPECT_EQ(rows, 8);
  EXPECT_NE(r.shown.find("      0  シスオペ  7         1995/06/20 09:41:07  1995/06  Sysop\n"),
            std::string::npos)
      << r.shown;
  EXPECT_NE(r.shown.find("  ｶﾀｶﾅ\n"), std::string::npos);
  // A terminal that reads Shift-JIS gets the bytes.
  EXPECT_EQ(onTerminal({"--find", "Sysop"}, {{"LANG", "C"}}).shown,
            kHeader + sjis("      0  シスオペ  7         1995/06/20 09:41:07  1995/06  Sysop\n"));
}

TEST_F(ListerOnTerminal, TheIdsByTheConsoleRules) {
  host_.writeConfig(testing::ConfigBytes::standard().text(432, sjis("会員")).bytes);
  // The TABs between the fields are the line's own and pass.
  const std::string fields = "\trecord=7\tcreated=";
  EXPECT_EQ(onTerminal({"--ids", "--level", "3"}, {{"LANG", "C.UTF-8"}})
                .shown.rfind("会員0007" + fields, 0),
            0u);
  EXPECT_EQ(onTerminal({"--ids", "--level", "3"}, {{"LANG", "C"}})
                .shown.rfind(sjis("会員0007") + fields, 0),
            0u);
}

TEST_F(ListerOnTerminal, ControlBytesOfARecordNeverReachTheTerminal) {
  host_.writeMembers({sysop(), member(1, "X\x1b[2J\x07Y")});
  for (const auto& env :
       std::vector<std::map<std::string, std::string>>{{{"LANG", "C.UTF-8"}}, {{"LANG", "C"}}}) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"--csv"}, {"--id", "AB000001"}}) {
      const testing::TerminalResult r = onTerminal(args, env);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.shown.find('\x1b'), std::string::npos) << r.shown;
      EXPECT_EQ(r.shown.find('\x07'), std::string::npos) << r.shown;
      EXPECT_NE(r.shown.find("X\\x1B[2J\\x07Y"), std::string::npos) << r.shown;
    }
  }
}

// A pass over more than 64 MiB shows its progress on a terminal and clears
// it; a pipe never gets it. The file is sparse: its records past the first
// are holes, which cost no disk.
TEST_F(ListerOnTerminal, ALongPassShowsItsProgressOnlyOnATerminal) {
  const std::int32_t records = 32769;  // one record more than 64 MiB
  host_.writeMembers({sysop()});
  std::filesystem::resize_file(host_.idDat(), std::uintmax_t{2048} * records);
  const std::string verdict = std::to_string(records) + " records: sound\n";
  const std::string last = "mblist: 32769 of 32769 records (100%)";
  // Every drawing of the line, and its clearing.
  const std::regex progress("\r(mblist: [0-9]+ of 32769 records \\([0-9]+%\\)| +\r)");
  const testing::TerminalResult shown = onTerminal({"--check"}, {});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.shown.rfind("\rmblist: 256 of 32769 records (0%)", 0), 0u) << shown.shown;
  EXPECT_NE(shown.shown.find("\r" + last), std::string::npos);
  EXPECT_EQ(shown.shown.substr(shown.shown.find("\r" + last) + 1 + last.size()),
            "\r" + std::string(last.size(), ' ') + "\r" + verdict);
  EXPECT_EQ(std::regex_replace(shown.shown, progress, ""), verdict);
  // The table on the same terminal: every line whole, the line cleared before each piece.
  const std::string table = listed({});
  const testing::TerminalResult listedThere = onTerminal({}, {});
  EXPECT_NE(listedThere.shown.find("\rmblist: "), std::string::npos);
  EXPECT_TRUE(std::regex_replace(listedThere.shown, progress, "") == table);
  // Into a pipe: no progress.
  const RunResult piped = list({"--check"});
  EXPECT_EQ(piped.out, verdict);
  EXPECT_EQ(piped.err, "");
  const RunResult json = list({"--json"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.err, "");
  // 64 MiB exactly is not long: no line on the terminal either.
  std::filesystem::resize_file(host_.idDat(), std::uintmax_t{2048} * (records - 1));
  EXPECT_EQ(onTerminal({"--check"}, {}).shown, std::to_string(records - 1) + " records: sound\n");
}

TEST_F(ListerOnTerminal, ExportsAreUtf8OnEveryTerminal) {
  // Converted once, never twice: the same bytes as through a pipe.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--json"}, {"--csv"}}) {
    const std::string piped = listed(args);
    for (const auto& env : std::vector<std::map<std::string, std::string>>{
             {{"LANG", "C.UTF-8"}}, {{"LANG", "C"}}, {{"MBZAP_CONSOLE", "sjis"}}}) {
      EXPECT_EQ(onTerminal(args, env).shown, piped) << args[0];
    }
  }
}
#endif

}  // namespace
}  // namespace kx
