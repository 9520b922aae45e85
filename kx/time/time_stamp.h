// Points in time: seconds since 1970-01-01 00:00:00 UTC in 32 signed bits,
// stored as four little-endian bytes so that a stamp can sit in a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "kx/sys/little_endian.h"

namespace kx {

// Seconds since 1970 as a time read from a text is held: -1 for a time that
// is not after 1970-01-01 00:00:00 UTC or lies beyond 2038-01-19 03:14:07 UTC.
std::int32_t stampSeconds(std::int64_t seconds);

class TimeStamp {
 public:
  // The current time (through the platform's clock).
  TimeStamp();
  explicit TimeStamp(std::int32_t seconds) : epochSeconds_(seconds) {}

  void setNow();
  std::int32_t value() const { return epochSeconds_; }
  void setValue(std::int32_t seconds) { epochSeconds_ = seconds; }

  // Local-time fields, each converted anew.
  int second() const;
  int minute() const;
  int hour() const;
  int day() const;      // 1-31
  int month() const;    // 0-11, 0 = January
  int year() const;     // years since 1900
  int weekday() const;  // 0-6, 0 = Sunday
  int yearDay() const;  // 0-365
  int isDst() const;

  // A null text reads as the empty text.

  // Reads a decimal number at *cursor as atol does, kept to 16 bits; moves
  // the cursor past the digits that stand right at it, and only those.
  static std::int16_t scanNumber(const char** cursor);
  // Date "y/m/d", "m/d" or "d" ('/' or '-') into `tm`. 0 read, -1 not a date.
  static int parseDate(std::tm* tm, const char* text);
  // Time "h:m:s", "h:m" or "h" into `tm`. 0 read, -1 not a time.
  static int parseTime(std::tm* tm, const char* text);
  // Sets the stamp from "date", "time" or "date time". 0 read, -1 not read.
  // The stamp is the current time when the text is not read, and -1 when the
  // time read cannot be held.
  int parse(const char* text);

  // Room for one word of a text read by parse, terminator included.
  static constexpr std::size_t kWordSize = 256;

 protected:
  // Local broken-down time of the stamp; all zero when it cannot be converted.
  std::tm local() const;

 private:
  SLittle32 epochSeconds_;
};

static_assert(sizeof(TimeStamp) == 4 && alignof(TimeStamp) == 1);

// A time stamp with a text buffer of its own for the formatting styles.
class TimeText : public TimeStamp {
 public:
  static constexpr std::size_t kTextSize = 26;

  TimeText() = default;

  const char* dateTimeText();       // %y/%m/%d %H:%M:%S
  const char* fullDateTimeText();   // %Y/%m/%d %H:%M:%S
  const char* dateTimeKanji();      // %y年%m月%d日 %H時%M分%S秒
  const char* monthDayTimeText();   // %m/%d %H:%M
  const char* monthDayTimeKanji();  // %m月%d日 %H時%M分
  const char* dateText();           // %y/%m/%d
  const char* dateKanji();          // %y年%m月%d日
  const char* monthDayText();       // %m/%d
  const char* monthDayKanji();      // %m月%d日
  const char* timeText();           // %H:%M:%S
  const char* timeKanji();          // %H時%M分%S秒
  const char* hourMinuteText();     // %H:%M
  const char* hourMinuteKanji();    // %H時%M分
  // ISO 8601 with the local zone's offset from UTC at that time:
  // %Y-%m-%dT%H:%M:%S+hh:mm (1995-03-05T08:04:09+09:00); the empty text
  // when the time cannot be converted.
  const char* isoDateTimeText();
  // The value read as a signed duration: [-]hh:mm:ss, hours not reduced to
  // days and never cut short (-2147483648 s is -596523:14:08).
  const char* durationText();

  const char* text() const { return text_; }

 private:
  char text_[kTextSize] = {};
};

static_assert(sizeof(TimeText) == 30);

// The module's own stamp, set at start-up, for the host's programs; the
// library itself does not read it.
TimeText& sharedTimeText();
// Sets the module's stamp as start-up does (the current time, an empty
// text), for a program whose run starts again in the same process.
void restartSharedTimeText();

}  // namespace kx
