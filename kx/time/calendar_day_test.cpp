/*
 * Checks the day and month readers, the day successor and the start of a local day in two ways:
 * tables of cases worked by hand, and long sweeps against the C library's gmtime and local time.
 * Days are compared as text, through one form without zero padding for results and one padded form
 * that serves as input to the readers. A day preset to 7-7-7 shows whether a refused text left the
 * caller's value alone. The last test swaps in a platform whose local time conversion fails, so
 * that the UTC fallback runs on any host.
 */
#include "kx/time/calendar_day.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "kx/sys/platform.h"
#include "scoped_platform.h"
#include "test_support.h"

namespace kx {
namespace {

// CalendarDay has no comparison operator, so the tests compare this text. It is unpadded: a result
// read from "2024-01-01" shows as "2024-1-1".
std::string shown(const CalendarDay& d) {
  return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
}

TEST(CalendarDay, ReadsOnlyDaysThatExist) {
  // The short texts matter as much as the wrong dates: the terminating zero is no digit and no
  // dash, so the reader stops there and reads nothing beyond it. In "2024-1-01" the two month
  // places hold "1-", which is refused as not all digits.
  const struct {
    const char* text;
    const char* day;  // null: not a day
  } cases[] = {
      {"2024-01-01", "2024-1-1"},
      {"2024-02-29", "2024-2-29"},  // a leap year
      {"2000-02-29", "2000-2-29"},  // divisible by 400
      {"1995-12-31", "1995-12-31"},
      {"0001-01-01", "1-1-1"},
      {"2023-02-29", nullptr},  // no leap year
      {"1900-02-29", nullptr},  // divisible by 100
      {"2024-04-31", nullptr},
      {"2024-13-01", nullptr},
      {"2024-00-10", nullptr},
      {"2024-01-00", nullptr},
      {"0000-01-01", nullptr},
      {"2024-1-01", nullptr},
      {"24-01-01", nullptr},
      {"2024/01/01", nullptr},
      {"2024-01-01 ", nullptr},
      {" 2024-01-01", nullptr},
      {"2024-01-01x", nullptr},
      {"2024-01", nullptr},
      {"2024-01-", nullptr},
      {"+024-01-01", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    // The reader fills a day of its own and copies it out only on success, so after a refusal this
    // must still be 7-7-7.
    CalendarDay day{7, 7, 7};
    const bool read = readIsoDay(c.text, &day);
    EXPECT_EQ(read, c.day != nullptr) << c.text;
    EXPECT_EQ(shown(day), c.day != nullptr ? c.day : "7-7-7") << c.text;
  }
  CalendarDay day;
  EXPECT_FALSE(readIsoDay(nullptr, &day));
}

TEST(CalendarDay, ReadsMonthsAsTheirFirstDay) {
  // A whole day such as "2024-01-01" is refused here because the text must end right after the
  // month, where this one has a dash.
  const struct {
    const char* text;
    const char* day;
  } cases[] = {
      {"2024-01", "2024-1-1"}, {"1995-12", "1995-12-1"}, {"2024-13", nullptr},
      {"2024-00", nullptr},    {"2024-1", nullptr},      {"2024-01-01", nullptr},
      {"0000-05", nullptr},    {"2024-01 ", nullptr},    {"", nullptr},
  };
  for (const auto& c : cases) {
    CalendarDay day{7, 7, 7};
    EXPECT_EQ(readIsoMonth(c.text, &day), c.day != nullptr) << c.text;
    EXPECT_EQ(shown(day), c.day != nullptr ? c.day : "7-7-7") << c.text;
  }
}

TEST(CalendarDay, TheNextDayCrossesMonthsAndYears) {
  EXPECT_EQ(shown(nextDay({2024, 2, 28})), "2024-2-29");
  EXPECT_EQ(shown(nextDay({2023, 2, 28})), "2023-3-1");
  EXPECT_EQ(shown(nextDay({2024, 2, 29})), "2024-3-1");
  EXPECT_EQ(shown(nextDay({2024, 4, 30})), "2024-5-1");
  EXPECT_EQ(shown(nextDay({1999, 12, 31})), "2000-1-1");
  EXPECT_EQ(shown(nextDay({2024, 1, 15})), "2024-1-16");
}

// The day `days` after 1970-01-01, as the C library's gmtime tells it: the
// oracle of the calendar tests below, never the code under test.
CalendarDay civilDay(std::int64_t days) {
  // The sweeps pass day numbers from 0 up, and each day is 86400 seconds since gmtime counts no
  // leap seconds.
  const std::time_t t = static_cast<std::time_t>(days * 86400);
  const std::tm* tm = std::gmtime(&t);
  // The empty day returned here has year 0, which the reader refuses, so a failed conversion shows
  // up as a test failure.
  if (tm == nullptr) return CalendarDay{};
  // gmtime counts years from 1900 and months from 0. The fields are copied at once because a later
  // call may overwrite its result.
  return CalendarDay{tm->tm_year + 1900, tm->tm_mon + 1, tm->tm_mday};
}

std::string isoText(const CalendarDay& d) {
  // Ten characters and the zero fit for years up to 9999.
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  return text;
}

// Every day from 1970 to the end of 2199, as gmtime counts them.
constexpr std::int64_t kFirstDay = 0;
// The 230 years hold 230 * 365 + 56 leap days = 84006 days (2100 has none), so the last one,
// counted from 0, is 84005.
constexpr std::int64_t kLastDay = 84005;  // 2199-12-31

TEST(CalendarDay, EveryDayOfTwoCenturiesIsReadAndFollowedAsTheCLibraryCountsThem) {
  // Pins the hand-worked bound to the oracle before the sweep relies on it.
  ASSERT_EQ(isoText(civilDay(kLastDay)), "2199-12-31");
  ASSERT_EQ(isoText(civilDay(kLastDay + 1)), "2200-01-01");
  int failures = 0;
  // Stops after ten failures, so that one fault does not print tens of thousands of messages.
  for (std::int64_t d = kFirstDay; d <= kLastDay && failures < 10; ++d) {
    const CalendarDay day = civilDay(d);
    const CalendarDay after = civilDay(d + 1);
    const std::string text = isoText(day);
    CalendarDay read{7, 7, 7};
    const bool ok = readIsoDay(text.c_str(), &read) && shown(read) == shown(day) &&
                    shown(nextDay(day)) == shown(after);
    EXPECT_TRUE(ok) << text << " read as " << shown(read) << ", the next day "
                    << shown(nextDay(day)) << " (gmtime: " << shown(after) << ")";
    if (!ok) ++failures;
    // The day after the last of a month is no day.
    if (after.day == 1 && day.day < 99) {
      // At most day 32, still two digits, so the text keeps its form and only the length of the
      // month can refuse it.
      CalendarDay past{day.year, day.month, day.day + 1};
      EXPECT_FALSE(readIsoDay(isoText(past).c_str(), &read)) << isoText(past);
    }
  }
}

TEST(CalendarDay, TheLastDayOfEveryMonthWorkedByHand) {
  // 2023 is no leap year, 2024 is; 1900 and 2100 are not, 2000 is.
  const struct {
    int year;
    int days[12];
  } years[] = {
      {2023, {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}},
      {2024, {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}},
      {1900, {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}},
      {2000, {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}},
      {2100, {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}},
  };
  for (const auto& y : years) {
    // Both sides of each month's end are tried: for April 2024, "2024-04-30" must be read,
    // "2024-04-31" refused, and the day after the 30th must be 2024-5-1.
    for (int month = 1; month <= 12; ++month) {
      const int last = y.days[month - 1];
      CalendarDay day;
      const std::string lastText = isoText({y.year, month, last});
      const std::string pastText = isoText({y.year, month, last + 1});
      EXPECT_TRUE(readIsoDay(lastText.c_str(), &day)) << lastText;
      EXPECT_FALSE(readIsoDay(pastText.c_str(), &day)) << pastText;
      const CalendarDay next = nextDay({y.year, month, last});
      EXPECT_EQ(shown(next), month == 12
                                 ? std::to_string(y.year + 1) + "-1-1"
                                 : std::to_string(y.year) + "-" + std::to_string(month + 1) + "-1")
          << lastText;
    }
  }
}

TEST(CalendarDay, EveryByteButADigitOrTheDashIsRefusedAtEveryPlace) {
  // Each place of a day and of a month, every byte that does not belong there.
  const std::string dayText = "2024-05-17";
  const std::string monthText = "2024-05";
  for (const std::string* text : {&dayText, &monthText}) {
    for (std::size_t at = 0; at < text->size(); ++at) {
      const bool dash = (*text)[at] == '-';
      // Starts at 1 because a zero byte would shorten the text instead of putting a wrong byte in
      // it.
      for (int b = 1; b < 256; ++b) {
        const bool digit = b >= '0' && b <= '9';
        // Skips just the bytes that fit the place, so a digit is still tried where the dash
        // belongs and a dash where a digit belongs.
        if (dash ? b == '-' : digit) continue;
        std::string bad = *text;
        bad[at] = static_cast<char>(b);
        CalendarDay day{7, 7, 7};
        const bool read =
            text == &dayText ? readIsoDay(bad.c_str(), &day) : readIsoMonth(bad.c_str(), &day);
        EXPECT_FALSE(read) << "byte " << b << " at " << at << " of " << *text;
        EXPECT_EQ(shown(day), "7-7-7") << "byte " << b << " at " << at << " of " << *text;
      }
    }
  }
}

// The first second of each day in local time, against the C library's
// localtime: midnight of that day, and the second before it the day before.
TEST(CalendarDay, EachDayBeginsAtItsLocalMidnightAsLocaltimeTellsIt) {
  // In these zone strings the number is what must be added to local time to get UTC: JST-9 is nine
  // hours ahead of UTC, EST5EDT five behind with daylight saving. 1970-01-02 thus begins at 54000
  // in the first and at 104400 in the second.
  for (const char* zone : {"JST-9", "EST5EDT", "GMT0"}) {
    const testing::ScopedTimeZone tz(zone);
    int failures = 0;
    // 1970-01-02 to 2037-12-31: the span every system converts.
    for (std::int64_t d = 1; d <= 24836 && failures < 10; ++d) {
      const CalendarDay day = civilDay(d);
      const std::int64_t start = startOfLocalDay(day);
      const std::optional<std::tm> at = testing::cLocalTime(start);
      // Reading midnight at the start is not enough: if a clock were put back over midnight, that
      // time would come twice, and only the first has the previous day just before it.
      const std::optional<std::tm> before = testing::cLocalTime(start - 1);
      // Both optionals are dereferenced below, so an empty one has to end the test here.
      ASSERT_TRUE(at && before) << zone << " " << isoText(day);
      const bool ok = testing::cTimeText(*at, "%Y-%m-%d %H:%M:%S") == isoText(day) + " 00:00:00" &&
                      testing::cTimeText(*before, "%Y-%m-%d") == isoText(civilDay(d - 1));
      EXPECT_TRUE(ok) << zone << " " << isoText(day) << " begins at " << start << ", "
                      << testing::cTimeText(*at, "%Y-%m-%d %H:%M:%S");
      if (!ok) ++failures;
    }
  }
}

// A system that cannot convert any local time.
class NoLocalTime : public PlatformWrapper {
 public:
  NoLocalTime() : PlatformWrapper(nativePlatform()) {}
  // -1 is the value startOfLocalDay takes as failure, which sends it to its own day count times
  // 86400.
  std::int64_t fromLocalTime(std::tm*) override { return -1; }
};

TEST(CalendarDay, ADayTheSystemCannotConvertIsTakenAtMidnightUtc) {
  NoLocalTime none;
  // Declared after the platform it points to, so it is destroyed first.
  testing::ScopedPlatform installed(&none);
  // Seconds of midnight UTC as the calendar counts them.
  EXPECT_EQ(startOfLocalDay({1970, 1, 1}), 0);
  EXPECT_EQ(startOfLocalDay({1970, 1, 2}), 86400);
  // Years are counted from March, so this day opens a 400-year era: 5 * 146097 - 719468 = 11017
  // days, times 86400.
  EXPECT_EQ(startOfLocalDay({2000, 3, 1}), 951868800);
  EXPECT_EQ(startOfLocalDay({2024, 1, 1}), 1704067200);
  // Beyond 2147483647, so the result must not pass through 32 bits.
  EXPECT_EQ(startOfLocalDay({2040, 1, 1}), 2208988800);
  EXPECT_EQ(startOfLocalDay({1960, 1, 1}), -315619200);
  // January belongs to the March-based year 0: 306 - 719468 = -719162 days.
  EXPECT_EQ(startOfLocalDay({1, 1, 1}), -62135596800);
  // Every day of two centuries, as gmtime counts them.
  for (std::int64_t d = kFirstDay; d <= kLastDay; ++d) {
    const CalendarDay day = civilDay(d);
    ASSERT_EQ(startOfLocalDay(day), d * 86400) << isoText(day);
  }
}

}  // namespace
}  // namespace kx
