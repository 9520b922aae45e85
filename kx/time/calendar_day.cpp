#include "kx/time/calendar_day.h"

#include <ctime>

#include "kx/sys/platform.h"

namespace kx {
namespace {

bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

// `count` decimal digits at `text`, as a number; -1 when one is not a digit.
int digits(const char* text, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Reads "YYYY-MM" at `text` into `day`; false when it is not a month.
bool readYearMonth(const char* text, CalendarDay* day) {
  const int year = digits(text, 4);
  if (year <= 0 || text[4] != '-') return false;
  const int month = digits(text + 5, 2);
  if (month < 1 || month > 12) return false;
  day->year = year;
  day->month = month;
  day->day = 1;
  return true;
}

// Days since 1970-01-01 of a Gregorian day (H. Hinnant's days_from_civil).
std::int64_t daysSinceEpoch(const CalendarDay& day) {
  const int y = day.month <= 2 ? day.year - 1 : day.year;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yearOfEra = y - era * 400;
  const int monthFromMarch = day.month > 2 ? day.month - 3 : day.month + 9;
  const int dayOfYear = (153 * monthFromMarch + 2) / 5 + day.day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
}

}  // namespace

bool readIsoDay(const char* text, CalendarDay* day) {
  if (text == nullptr) return false;
  CalendarDay read;
  // The month part is read before the day, so a short text stops at its end.
  if (!readYearMonth(text, &read) || text[7] != '-') return false;
  const int d = digits(text + 8, 2);
  if (d < 1 || d > daysInMonth(read.year, read.month) || text[10] != '\0') return false;
  read.day = d;
  *day = read;
  return true;
}

bool readIsoMonth(const char* text, CalendarDay* day) {
  if (text == nullptr) return false;
  CalendarDay read;
  if (!readYearMonth(text, &read) || text[7] != '\0') return false;
  *day = read;
  return true;
}

CalendarDay nextDay(const CalendarDay& day) {
  CalendarDay next = day;
  if (++next.day > daysInMonth(next.year, next.month)) {
    next.day = 1;
    if (++next.month > 12) {
      next.month = 1;
      ++next.year;
    }
  }
  return next;
}

std::int64_t startOfLocalDay(const CalendarDay& day) {
  std::tm tm{};
  tm.tm_year = day.year - 1900;
  tm.tm_mon = day.month - 1;
  tm.tm_mday = day.day;
  tm.tm_isdst = -1;  // the zone says whether daylight saving is in force
  const std::int64_t local = platform().fromLocalTime(&tm);
  // -1 is the failure: as a second it is 23:59:59, the midnight of no zone.
  if (local != -1) return local;
  return daysSinceEpoch(day) * 86400;
}

}  // namespace kx
