#include "kx/time/time_stamp.h"

#include <cstdint>
#include <limits>

#include "kx/sys/platform.h"

namespace kx {

std::int32_t stampSeconds(std::int64_t seconds) {
  if (seconds <= 0 || seconds > std::numeric_limits<std::int32_t>::max()) return -1;
  return static_cast<std::int32_t>(seconds);
}

TimeStamp::TimeStamp() { setNow(); }

void TimeStamp::setNow() {
  // A clock that fits in 32 bits is kept as it is, also at or before 1970;
  // only one beyond the range has no stamp.
  const std::int64_t now = platform().now();
  epochSeconds_ = now >= std::numeric_limits<std::int32_t>::min() &&
                          now <= std::numeric_limits<std::int32_t>::max()
                      ? static_cast<std::int32_t>(now)
                      : -1;
}

std::tm TimeStamp::local() const {
  std::tm tm{};
  if (!platform().toLocalTime(value(), &tm)) tm = std::tm{};
  return tm;
}

int TimeStamp::second() const { return local().tm_sec; }
int TimeStamp::minute() const { return local().tm_min; }
int TimeStamp::hour() const { return local().tm_hour; }
int TimeStamp::day() const { return local().tm_mday; }
int TimeStamp::month() const { return local().tm_mon; }
int TimeStamp::year() const { return local().tm_year; }
int TimeStamp::weekday() const { return local().tm_wday; }
int TimeStamp::yearDay() const { return local().tm_yday; }
int TimeStamp::isDst() const { return local().tm_isdst; }

TimeText& sharedTimeText() {
  static TimeText shared;
  return shared;
}

void restartSharedTimeText() { sharedTimeText() = TimeText(); }

namespace {

// Made during start-up, so that its time is the time the program started,
// not the time of its first use.
[[maybe_unused]] const TimeText& startUpTime = sharedTimeText();

}  // namespace

}  // namespace kx
