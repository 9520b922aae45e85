#include "kx/time/time_stamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "kx/sys/platform.h"
#include "scoped_platform.h"
#include "test_support.h"

namespace kx {
namespace {

// These tests run in whatever zone the test process has: instants are made
// from local broken-down times and results are compared as local times.
// The zone rule itself is tested in child processes (TimeZoneChild below).

std::int64_t localInstant(int year, int month, int day, int hour, int minute, int second) {
  return testing::localSeconds(year, month, day, hour, minute, second);
}

std::string localText(std::int64_t t) {
  std::tm tm{};
  if (!nativePlatform().toLocalTime(t, &tm)) return "(no local time)";
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

// The text in a heap block of its own exact size, so that a read past its
// terminator is caught by the address sanitizer.
std::unique_ptr<char[]> exactCopy(const std::string& text) {
  auto copy = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(copy.get(), text.c_str(), text.size() + 1);
  return copy;
}

class TimeStampClock : public ::testing::Test {
 protected:
  void SetUp() override { clock_.clock = now_; }

  // The current time of the examples: 1995-06-20 09:41:07 local.
  const std::int64_t now_ = localInstant(1995, 6, 20, 9, 41, 7);
  testing::FakePlatform clock_;
};

TEST(TimeStampLayout, FourLittleEndianBytes) {
  const TimeStamp stamp(0x12345678);
  std::uint8_t bytes[sizeof stamp];
  std::memcpy(bytes, &stamp, sizeof stamp);
  EXPECT_EQ(bytes[0], 0x78);
  EXPECT_EQ(bytes[1], 0x56);
  EXPECT_EQ(bytes[2], 0x34);
  EXPECT_EQ(bytes[3], 0x12);

  TimeStamp negative(0);
  negative.setValue(-2);
  std::memcpy(bytes, &negative, sizeof negative);
  EXPECT_EQ(bytes[0], 0xFE);
  EXPECT_EQ(bytes[3], 0xFF);
  EXPECT_EQ(negative.value(), -2);
}

TEST_F(TimeStampClock, NewStampsTakeTheCurrentTime) {
  const TimeStamp stamp;
  EXPECT_EQ(stamp.value(), now_);

  const TimeText text;
  EXPECT_EQ(text.value(), now_);
  EXPECT_STREQ(text.text(), "");

  TimeStamp later(5);
  clock_.clock = now_ + 100;
  later.setNow();
  EXPECT_EQ(later.value(), now_ + 100);
}

TEST_F(TimeStampClock, ClockBeyondTheStampRangeGivesMinusOne) {
  // A clock that fits in 32 bits is the stamp, 1970 and before included.
  const struct {
    std::int64_t clock;
    std::int32_t stamp;
  } cases[] = {
      {1, 1},
      {0, 0},
      {-5, -5},
      {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min()},
      {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()},
      {std::int64_t{1} << 31, -1},
      {std::int64_t{1} << 32, -1},
      {std::int64_t{std::numeric_limits<std::int32_t>::min()} - 1, -1},
  };
  for (const auto& c : cases) {
    clock_.clock = c.clock;
    EXPECT_EQ(TimeStamp().value(), c.stamp) << "clock " << c.clock;
  }
}

TEST_F(TimeStampClock, SharedTextIsSetAtStartUpAndAgainAtARestart) {
  // Made during start-up, before this test installed its clock: a real time
  // that has passed, not the clock of the test.
  const std::int64_t real = nativePlatform().now();
  const std::int64_t atStartUp = sharedTimeText().value();
  EXPECT_NE(atStartUp, now_);
  EXPECT_LE(atStartUp, real);
  EXPECT_GT(atStartUp, localInstant(2020, 1, 1, 0, 0, 0));
  EXPECT_STREQ(sharedTimeText().text(), "");
  EXPECT_EQ(&sharedTimeText(), &sharedTimeText());
  // A restart takes the clock in force now, and empties the text.
  sharedTimeText().dateTimeText();  // a text left from the last run
  ASSERT_STRNE(sharedTimeText().text(), "");
  restartSharedTimeText();
  EXPECT_EQ(sharedTimeText().value(), now_);
  EXPECT_STREQ(sharedTimeText().text(), "");
}

TEST(TimeStampFields, LocalFieldsOfTheStamp) {
  const struct {
    int year, month, day, hour, minute, second;
    int tmYear, tmMonth, weekday, yearDay;
  } cases[] = {
      {2001, 1, 2, 3, 4, 5, 101, 0, 2, 1},
      {1995, 12, 31, 23, 59, 58, 95, 11, 0, 364},
  };
  for (const auto& c : cases) {
    const TimeStamp stamp(static_cast<std::int32_t>(
        localInstant(c.year, c.month, c.day, c.hour, c.minute, c.second)));
    SCOPED_TRACE(localText(stamp.value()));
    EXPECT_EQ(stamp.second(), c.second);
    EXPECT_EQ(stamp.minute(), c.minute);
    EXPECT_EQ(stamp.hour(), c.hour);
    EXPECT_EQ(stamp.day(), c.day);
    EXPECT_EQ(stamp.month(), c.tmMonth);
    EXPECT_EQ(stamp.year(), c.tmYear);
    EXPECT_EQ(stamp.weekday(), c.weekday);
    EXPECT_EQ(stamp.yearDay(), c.yearDay);
    // Zones of the accepted form keep summer time, if any, in the northern summer.
    EXPECT_EQ(stamp.isDst(), 0);
  }
}

TEST(TimeStampScan, NumberAndCursor) {
  const struct {
    const char* text;
    std::int16_t number;
    std::size_t advance;
  } cases[] = {
      {"123", 123, 3},
      {"123abc", 123, 3},
      {"007/", 7, 3},
      {"12 34", 12, 2},
      {"", 0, 0},
      {"abc", 0, 0},
      {"\xB1\x32", 0, 0},
      // White space and a sign count for the number but the cursor stays.
      {" 12", 12, 0},
      {"\t\n12", 12, 0},
      {"-12", -12, 0},
      {"+12", 12, 0},
      {"- 12", 0, 0},
      // Kept to the low 16 bits.
      {"32767", 32767, 5},
      {"32768", -32768, 5},
      {"65537", 1, 5},
      {"-32769", 32767, 0},
      {"123456789012345678901", 27701, 21},
  };
  for (const auto& c : cases) {
    const auto text = exactCopy(c.text);
    const char* cursor = text.get();
    EXPECT_EQ(TimeStamp::scanNumber(&cursor), c.number) << '"' << c.text << '"';
    EXPECT_EQ(static_cast<std::size_t>(cursor - text.get()), c.advance) << '"' << c.text << '"';
  }
}

// Broken-down time with every field set, so that what a reader leaves alone shows.
std::tm filledTm() {
  std::tm tm{};
  tm.tm_sec = 11;
  tm.tm_min = 22;
  tm.tm_hour = 13;
  tm.tm_mday = 28;
  tm.tm_mon = 4;
  tm.tm_year = 90;
  tm.tm_wday = 3;
  tm.tm_yday = 147;
  return tm;
}

TEST(TimeStampParseDate, FormsAndRefusals) {
  const struct {
    const char* text;
    int result;
    int mday, mon, year;  // expected date fields
  } cases[] = {
      {"95/3/15", 0, 15, 2, 95},
      {"1995/3/15", 0, 15, 2, 95},
      {"2001-1-2", 0, 2, 0, 101},
      {"95-3/15", 0, 15, 2, 95},
      {"95/3/15xyz", 0, 15, 2, 95},
      {"95/13/40", 0, 40, 12, 95},
      // Month and day keep the year, a day alone keeps month and year.
      {"3/15", 0, 15, 2, 90},
      {"15", 0, 15, 4, 90},
      {"1995", 0, 95, 4, 90},
      // Refused: no date field changes.
      {"3/15xyz", -1, 28, 4, 90},
      {"15x", -1, 28, 4, 90},
      {"95.3.15", -1, 28, 4, 90},
      {" 15", -1, 28, 4, 90},
      {"0/15", -1, 28, 4, 90},
      {"95/0/15", -1, 28, 4, 90},
      {"95/3/0", -1, 28, 4, 90},
      {"95/3/", -1, 28, 4, 90},
      {"95/", -1, 28, 4, 90},
      {"", -1, 28, 4, 90},
      {"\x95\x62", -1, 28, 4, 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + '"');
    const auto text = exactCopy(c.text);
    std::tm tm = filledTm();
    EXPECT_EQ(TimeStamp::parseDate(&tm, text.get()), c.result);
    EXPECT_EQ(tm.tm_mday, c.mday);
    EXPECT_EQ(tm.tm_mon, c.mon);
    EXPECT_EQ(tm.tm_year, c.year);
    // The time of day is cleared, whatever the result.
    EXPECT_EQ(tm.tm_hour, 0);
    EXPECT_EQ(tm.tm_min, 0);
    EXPECT_EQ(tm.tm_sec, 0);
  }
}

TEST(TimeStampParseTime, FormsAndRefusals) {
  const struct {
    const char* text;
    int result;
    int hour, min, sec;
  } cases[] = {
      {"12:30:45", 0, 12, 30, 45},
      {"12:30:45xyz", 0, 12, 30, 45},
      {"12:30", 0, 12, 30, 0},
      {"12", 0, 12, 0, 0},
      {"12:", 0, 12, 0, 0},
      {"", 0, 0, 0, 0},
      {"25:75", 0, 25, 75, 0},
      // Refused, but what was read is stored.
      {"12x", -1, 12, 0, 0},
      {"12.30", -1, 12, 0, 0},
      {"12:30x", -1, 12, 30, 0},
      {"x", -1, 0, 0, 0},
      {"\x8E\x9E", -1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + '"');
    const auto text = exactCopy(c.text);
    std::tm tm = filledTm();
    EXPECT_EQ(TimeStamp::parseTime(&tm, text.get()), c.result);
    EXPECT_EQ(tm.tm_hour, c.hour);
    EXPECT_EQ(tm.tm_min, c.min);
    EXPECT_EQ(tm.tm_sec, c.sec);
    EXPECT_EQ(tm.tm_mday, 28);
    EXPECT_EQ(tm.tm_mon, 4);
    EXPECT_EQ(tm.tm_year, 90);
  }
}

// What a parse is expected to leave in the stamp: a local time, the current
// time, or -1.
const std::string kNow = "now";
const std::string kNone = "-1";

struct ParseCase {
  std::string text;
  int result;
  std::string stamp;
};

class TimeStampParse : public TimeStampClock {
 protected:
  void check(const ParseCase& c) {
    SCOPED_TRACE("\"" + c.text.substr(0, 40) + (c.text.size() > 40 ? "...\"" : "\""));
    const auto text = exactCopy(c.text);
    TimeStamp stamp(12345);
    EXPECT_EQ(stamp.parse(text.get()), c.result);
    if (c.stamp == kNow) {
      EXPECT_EQ(stamp.value(), now_);
    } else if (c.stamp == kNone) {
      EXPECT_EQ(stamp.value(), -1);
    } else {
      EXPECT_EQ(localText(stamp.value()), c.stamp);
    }
  }
};

TEST_F(TimeStampParse, DatesAndTimes) {
  const ParseCase cases[] = {
      {"95/3/15", 0, "1995-03-15 00:00:00"},
      {"1995/3/15", 0, "1995-03-15 00:00:00"},
      {"95-3-15", 0, "1995-03-15 00:00:00"},
      {"2001/1/2", 0, "2001-01-02 00:00:00"},
      {"3/15", 0, "1995-03-15 00:00:00"},
      {"15", 0, "1995-06-15 00:00:00"},
      // No ':' makes it a date: the 12th, not twelve o'clock.
      {"12", 0, "1995-06-12 00:00:00"},
      {"12:30", 0, "1995-06-20 12:30:00"},
      {"12:", 0, "1995-06-20 12:00:00"},
      {"12:75", 0, "1995-06-20 13:15:00"},
      {"95/3/15 12:30:45", 0, "1995-03-15 12:30:45"},
      {"95/3/15   12:30", 0, "1995-03-15 12:30:00"},
      {"95/3/15 12:30 whatever", 0, "1995-03-15 12:30:00"},
      {"95/3/15 25:00", 0, "1995-03-16 01:00:00"},
      {"95/2/30", 0, "1995-03-02 00:00:00"},
      {"95/3/15xyz", 0, "1995-03-15 00:00:00"},
      // Day 95 of June.
      {"1995", 0, "1995-09-03 00:00:00"},
      {"3/15xyz", -1, kNow},
      {"12:30x", -1, kNow},
      {"95/0/15", -1, kNow},
      {"0/15", -1, kNow},
      {"", -1, kNow},
      {" 12:30", -1, kNow},
      {" ", -1, kNow},
      {"x 12:30", -1, kNow},
      {"95/3/15 12x", -1, kNow},
      // Only the blank parts words: with a tab it is one word, read as a time.
      {"95/3/15\t12:30", -1, kNow},
      {"\x94\x4E 12:30", -1, kNow},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(TimeStampParse, TimesThatAStampCannotHold) {
  using Limits = std::numeric_limits<std::int32_t>;
  // The local time of `t` as a text to parse, so that the cases hold in any zone.
  const auto textOf = [](std::int64_t t) {
    std::tm tm{};
    nativePlatform().toLocalTime(t, &tm);
    char text[40];
    std::snprintf(text, sizeof text, "%d/%d/%d %d:%d:%d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return std::string(text);
  };
  const std::int64_t last = Limits::max();
  const ParseCase cases[] = {
      {"65/1/1", 0, kNone},         {"2100/1/1", 0, kNone},
      {textOf(-1), 0, kNone},       {textOf(0), 0, kNone},
      {textOf(1), 0, localText(1)}, {textOf(last), 0, localText(last)},
      {textOf(last + 1), 0, kNone},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(TimeStampParse, LongWordsAreCutAt255Bytes) {
  const ParseCase cases[] = {
      // A 255-byte date; the time right behind it is read as the second word.
      {std::string(248, '0') + "95/3/15" + "12:30", 0, "1995-03-15 12:30:00"},
      // The cut falls inside "15": day 1 and hour 5.
      {std::string(254, '0') + "15", 0, "1995-06-01 05:00:00"},
      {std::string(255, '0') + "15", -1, kNow},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(TimeStampParse, NothingBehindTheSecondWordIsRead) {
  const std::string digits(100000, '7');
  const auto text = exactCopy(digits);
  TimeStamp whole;
  EXPECT_EQ(whole.parse(text.get()), 0);
  TimeStamp words;
  EXPECT_EQ(words.parse((digits.substr(0, 255) + " " + digits.substr(255, 255)).c_str()), 0);
  EXPECT_EQ(whole.value(), words.value());
  EXPECT_NE(whole.value(), now_);
}

// Local time under each TZ, tried in a child so that this process keeps its
// own zone: the test binary itself, started with KX_TIME_ZONE_PROBE set,
// only writes how it sees local time and exits before any test runs.

class ProbeClock : public PlatformWrapper {
 public:
  ProbeClock() : PlatformWrapper(nativePlatform()) {}
  // 1995-06-20 00:41:07 UTC.
  std::int64_t now() override { return 803608867; }
};

std::string seen(std::int32_t t) {
  char zone[16] = "";
#ifdef _WIN32
  // The C runtime of Windows (and wine's) may cut the names of a zone read
  // from TZ; only the program's times are compared there.
  std::snprintf(zone, sizeof zone, "?");
#else
  std::tm tm{};
  if (nativePlatform().toLocalTime(t, &tm)) std::strftime(zone, sizeof zone, "%Z", &tm);
#endif
  const TimeStamp stamp(t);
  return std::string(zone) + " " + std::to_string(stamp.hour()) + " " +
         std::to_string(stamp.isDst());
}

std::string probe() {
  ProbeClock clock;
  testing::ScopedPlatform installed(&clock);
  TimeText now;
  TimeStamp date;
  date.parse("95/1/15");
  std::string line = "now=" + std::string(now.fullDateTimeText());
  line += " iso=" + std::string(now.isoDateTimeText());
  // 1995-01-15 and 1995-07-15, 00:00:00 UTC.
  line += " winter=" + seen(790128000) + " summer=" + seen(805766400);
  line += " date=" + std::to_string(date.value());
  return line + "\n";
}

[[maybe_unused]] const bool probed = [] {
  if (std::getenv("KX_TIME_ZONE_PROBE") == nullptr) return false;
  std::fputs(probe().c_str(), stdout);
  std::fflush(stdout);
  std::_Exit(0);
}();

// A zone is kept only for as long as it is kept: every conversion after it
// is let go reads TZ as it is then (set here without tzset, as a caller that
// only changes its environment would), so that a second run in the process
// follows the environment as the first did.
TEST(KeptTimeZone, ConversionsAfterItIsLetGoFollowTz) {
  const testing::ScopedTimeZone restored("JST-9");
  {
    const KeptTimeZone kept;
    EXPECT_EQ(localText(0), "1970-01-01 09:00:00");
    EXPECT_EQ(localText(86400), "1970-01-02 09:00:00");
  }
  const auto setZoneOnly = [](const char* zone) {
#ifdef _WIN32
    _putenv_s("TZ", zone);
#else
    ::setenv("TZ", zone, 1);
#endif
  };
  setZoneOnly("EST5");
  EXPECT_EQ(localText(0), "1969-12-31 19:00:00");
  setZoneOnly("GMT0");
  EXPECT_EQ(localText(0), "1970-01-01 00:00:00");
}

TEST(TimeZoneChild, LocalTimeUnderTz) {
  // 1995-01-15 00:00:00 local, in the zones met below.
  const std::string jstDate = "date=790095600";
  const std::string jst =
      "now=1995/06/20 09:41:07 iso=1995-06-20T09:41:07+09:00 winter=JST 9 0 summer=JST 9 0 " +
      jstDate;
  const struct {
    std::optional<std::string> tz;
    std::string seen;
  } cases[] = {
      {std::nullopt, jst},
      {"", jst},
      {"UTC", jst},
      {"Europe/Paris", jst},
      {"EST5EDT4", jst},
      {"JST-9", jst},
      {"GMT0",
       "now=1995/06/20 00:41:07 iso=1995-06-20T00:41:07+00:00 "
       "winter=GMT 0 0 summer=GMT 0 0 date=790128000"},
      {"EST5",
       "now=1995/06/19 19:41:07 iso=1995-06-19T19:41:07-05:00 "
       "winter=EST 19 0 summer=EST 19 0 date=790146000"},
      // A date read in summer is still midnight in winter time.
      {"EST5EDT",
       "now=1995/06/19 20:41:07 iso=1995-06-19T20:41:07-04:00 "
       "winter=EST 19 0 summer=EDT 20 1 date=790146000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz ? "TZ=" + *c.tz : std::string("TZ unset"));
    // TZ set or removed exactly; the child's environment is otherwise ours.
    kx::testing::RunOptions options;
    options.env["KX_TIME_ZONE_PROBE"] = "1";
    if (c.tz) {
      options.env["TZ"] = *c.tz;
    } else {
      options.unsetEnv.push_back("TZ");
    }
    const auto result = kx::testing::run(kx::testing::testProgram(), {}, options);
    EXPECT_EQ(result.status, 0) << result.err;
#ifdef _WIN32
    const std::string expected =
        std::regex_replace(c.seen, std::regex("(winter|summer)=[A-Z]+"), "$1=?");
#else
    const std::string& expected = c.seen;
#endif
    EXPECT_EQ(result.out, expected + "\n");
  }
}

}  // namespace
}  // namespace kx
