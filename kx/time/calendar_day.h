// Days and months of the calendar as a sysop types them (YYYY-MM-DD,
// YYYY-MM), and where they begin in local time, for selections such as
// "created before this day".
#pragma once

#include <cstdint>

#include "kx/requirements.h"

namespace kx {

// A day of the Gregorian calendar: year 1..9999, month 1..12, day 1..31.
struct CalendarDay {
  int year = 0;
  int month = 0;
  int day = 0;
};

// Reads exactly "YYYY-MM-DD" (four, two and two digits) naming a day that
// exists (2024-02-29 does, 2023-02-29 and 2024-13-01 do not; year 0 does not).
// False for anything else, leading or trailing blanks included.
bool readIsoDay(const char* text, CalendarDay* day);
// Reads exactly "YYYY-MM" as the first day of that month, by the same rules.
bool readIsoMonth(const char* text, CalendarDay* day);

// The day after `day`.
CalendarDay nextDay(const CalendarDay& day);

// The first second of `day` in local time (the library's zone rule), in
// seconds since 1970-01-01 00:00:00 UTC. A day whose midnight does not exist
// (a clock put forward at midnight) begins at the first second it has. A day
// the system cannot convert (outside the 32-bit span of a stamp on some
// systems) is taken at its midnight in UTC, which orders it rightly against
// every stamp.
std::int64_t startOfLocalDay(const CalendarDay& day);

}  // namespace kx
