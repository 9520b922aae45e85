/*
 * Holds a moment as whole seconds and turns it into local calendar fields through the platform,
 * converting anew on each field call.
 */
#include "time/time_stamp.h"

#include "sys/platform.h"

namespace kx {

TimeStamp::TimeStamp() { setNow(); }

void TimeStamp::setNow() { epochSeconds_ = static_cast<std::int32_t>(platform().now()); }

std::tm TimeStamp::local() const {
  std::tm tm{};
  // After a failed conversion all fields read zero, so day() gives 0, which no real date has.
  if (!platform().toLocalTime(value(), &tm)) tm = std::tm{};
  return tm;
}

int TimeStamp::second() const { return local().tm_sec; }
int TimeStamp::minute() const { return local().tm_min; }
int TimeStamp::hour() const { return local().tm_hour; }
int TimeStamp::day() const { return local().tm_mday; }
// Counts from 0 as std::tm does, so January is 0; year() counts from 1900, so 2024 is 124.
int TimeStamp::month() const { return local().tm_mon; }
int TimeStamp::year() const { return local().tm_year; }
int TimeStamp::weekday() const { return local().tm_wday; }
int TimeStamp::yearDay() const { return local().tm_yday; }
int TimeStamp::isDst() const { return local().tm_isdst; }

}  // namespace kx
