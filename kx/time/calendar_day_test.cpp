/*
 * Checks the reading of typed days and months, the step to the next day and the start of a day in
 * seconds. Dates are compared as unpadded texts, so a failed check prints the whole date. The
 * seconds are tested with a platform whose local conversion fails, which keeps the expected
 * numbers independent of the machine's zone.
 */
#include "kx/time/calendar_day.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kx/sys/platform.h"
#include "scoped_platform.h"

namespace kx {
namespace {

std::string shown(const CalendarDay& d) {
  return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
}

TEST(CalendarDay, ReadsOnlyDaysThatExist) {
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
    // No case reads as 7-7-7, so finding it afterwards proves that a failed read left the caller's
    // day untouched.
    CalendarDay day{7, 7, 7};
    const bool read = readIsoDay(c.text, &day);
    EXPECT_EQ(read, c.day != nullptr) << c.text;
    EXPECT_EQ(shown(day), c.day != nullptr ? c.day : "7-7-7") << c.text;
  }
  CalendarDay day;
  EXPECT_FALSE(readIsoDay(nullptr, &day));
}

TEST(CalendarDay, ReadsMonthsAsTheirFirstDay) {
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
    // "2024-01-01" fails here although its month is valid, because the text must end right after
    // the month.
    EXPECT_EQ(readIsoMonth(c.text, &day), c.day != nullptr) << c.text;
    EXPECT_EQ(shown(day), c.day != nullptr ? c.day : "7-7-7") << c.text;
  }
}

TEST(CalendarDay, TheNextDayCrossesMonthsAndYears) {
  EXPECT_EQ(shown(nextDay({2024, 2, 28})), "2024-2-29");
  EXPECT_EQ(shown(nextDay({2023, 2, 28})), "2023-3-1");
  EXPECT_EQ(shown(nextDay({2024, 2, 29})), "2024-3-1");
  EXPECT_EQ(shown(nextDay({2024, 4, 30})), "2024-5-1");
  // Both carries run: day 32 becomes 1, then month 13 becomes 1 and the year moves on.
  EXPECT_EQ(shown(nextDay({1999, 12, 31})), "2000-1-1");
  EXPECT_EQ(shown(nextDay({2024, 1, 15})), "2024-1-16");
}

// A system that cannot convert any local time.
class NoLocalTime : public PlatformWrapper {
 public:
  NoLocalTime() : PlatformWrapper(nativePlatform()) {}
  // startOfLocalDay takes -1 as failure and falls back to its own day count.
  std::int64_t fromLocalTime(std::tm*) override { return -1; }
};

TEST(CalendarDay, ADayTheSystemCannotConvertIsTakenAtMidnightUtc) {
  NoLocalTime none;
  // Declared after `none`, so it is destroyed first and the platform object outlives its
  // installation.
  testing::ScopedPlatform installed(&none);
  // Seconds of midnight UTC as the calendar counts them.
  EXPECT_EQ(startOfLocalDay({1970, 1, 1}), 0);
  EXPECT_EQ(startOfLocalDay({1970, 1, 2}), 86400);
  // March starts the counted year: 5 eras * 146097 - 719468 = 11017 days, times 86400.
  EXPECT_EQ(startOfLocalDay({2000, 3, 1}), 951868800);
  EXPECT_EQ(startOfLocalDay({2024, 1, 1}), 1704067200);
  // Beyond 2147483647, so the result must stay in 64 bits.
  EXPECT_EQ(startOfLocalDay({2040, 1, 1}), 2208988800);
  EXPECT_EQ(startOfLocalDay({1960, 1, 1}), -315619200);
  EXPECT_EQ(startOfLocalDay({1, 1, 1}), -62135596800);
}

}  // namespace
}  // namespace kx
