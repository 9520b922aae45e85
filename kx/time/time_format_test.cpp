/*
 * Checks the texts that TimeText makes of a stamp. The display styles are compared first with
 * written-out texts for two moments, then with the C library's formatting over many stamps and
 * zones, where the ISO text is checked too. Durations have their own table, which reaches both
 * ends of the 32-bit range. Throughout, the tests also require that formatting leaves the stamp's
 * value unchanged.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "kx/sys/platform.h"
#include "kx/time/time_stamp.h"
#include "test_support.h"

namespace kx {
namespace {

using kx::testing::sjis;

// A stamp at a local time of the test process's zone, so that the texts hold in any zone.
std::int32_t localInstant(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<std::int32_t>(testing::localSeconds(year, month, day, hour, minute, second));
}

// Holds each style as a member pointer, so one loop can call them all on either object.
struct StyleCase {
  const char* name;
  const char* (TimeText::*style)();
  std::string at1995;  // 1995-03-05 08:04:09
  std::string at2000;  // 2000-01-01 00:00:00
};

TEST(TimeTextStyles, EveryStyle) {
  const StyleCase cases[] = {
      {"dateTimeText", &TimeText::dateTimeText, "95/03/05 08:04:09", "00/01/01 00:00:00"},
      {"fullDateTimeText", &TimeText::fullDateTimeText, "1995/03/05 08:04:09",
       "2000/01/01 00:00:00"},
      {"dateTimeKanji", &TimeText::dateTimeKanji, sjis("95年03月05日 08時04分09秒"),
       sjis("00年01月01日 00時00分00秒")},
      {"monthDayTimeText", &TimeText::monthDayTimeText, "03/05 08:04", "01/01 00:00"},
      {"monthDayTimeKanji", &TimeText::monthDayTimeKanji, sjis("03月05日 08時04分"),
       sjis("01月01日 00時00分")},
      {"dateText", &TimeText::dateText, "95/03/05", "00/01/01"},
      {"dateKanji", &TimeText::dateKanji, sjis("95年03月05日"), sjis("00年01月01日")},
      {"monthDayText", &TimeText::monthDayText, "03/05", "01/01"},
      {"monthDayKanji", &TimeText::monthDayKanji, sjis("03月05日"), sjis("01月01日")},
      {"timeText", &TimeText::timeText, "08:04:09", "00:00:00"},
      {"timeKanji", &TimeText::timeKanji, sjis("08時04分09秒"), sjis("00時00分00秒")},
      {"hourMinuteText", &TimeText::hourMinuteText, "08:04", "00:00"},
      {"hourMinuteKanji", &TimeText::hourMinuteKanji, sjis("08時04分"), sjis("00時00分")},
  };
  // One object for all styles: each one replaces what the one before wrote.
  TimeText in1995;
  // Month, day, hour, minute and second are all different single digits, so a swapped field or a
  // lost leading zero shows in the text.
  in1995.setValue(localInstant(1995, 3, 5, 8, 4, 9));
  TimeText in2000;
  // The two-digit year is 00 here, which must keep both digits.
  in2000.setValue(localInstant(2000, 1, 1, 0, 0, 0));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const char* text = (in1995.*c.style)();
    // Compares addresses, not characters: a style returns the object's own buffer, so the next
    // style called on that object overwrites the text.
    EXPECT_EQ(text, in1995.text());
    EXPECT_EQ(std::string(text), c.at1995);
    EXPECT_EQ(std::string((in2000.*c.style)()), c.at2000);
    EXPECT_EQ(in2000.value(), localInstant(2000, 1, 1, 0, 0, 0));
  }
  // The longest style fills the buffer exactly: six two-digit numbers, six two-byte unit
  // characters and a blank make 25 bytes, plus the terminator.
  EXPECT_EQ(std::strlen(in1995.dateTimeKanji()), TimeText::kTextSize - 1);
}

TEST(TimeTextStyles, EveryStyleAcrossTheCalendarAndZones) {
  const std::string year = sjis("年"), month = sjis("月"), day = sjis("日");
  const std::string hour = sjis("時"), minute = sjis("分"), second = sjis("秒");
  const struct {
    const char* name;
    const char* (TimeText::*style)();
    std::string format;  // the C library's strftime for the same text
  } styles[] = {
      {"dateTimeText", &TimeText::dateTimeText, "%y/%m/%d %H:%M:%S"},
      {"fullDateTimeText", &TimeText::fullDateTimeText, "%Y/%m/%d %H:%M:%S"},
      {"dateTimeKanji", &TimeText::dateTimeKanji,
       "%y" + year + "%m" + month + "%d" + day + " %H" + hour + "%M" + minute + "%S" + second},
      {"monthDayTimeText", &TimeText::monthDayTimeText, "%m/%d %H:%M"},
      {"monthDayTimeKanji", &TimeText::monthDayTimeKanji,
       "%m" + month + "%d" + day + " %H" + hour + "%M" + minute},
      {"dateText", &TimeText::dateText, "%y/%m/%d"},
      {"dateKanji", &TimeText::dateKanji, "%y" + year + "%m" + month + "%d" + day},
      {"monthDayText", &TimeText::monthDayText, "%m/%d"},
      {"monthDayKanji", &TimeText::monthDayKanji, "%m" + month + "%d" + day},
      {"timeText", &TimeText::timeText, "%H:%M:%S"},
      {"timeKanji", &TimeText::timeKanji, "%H" + hour + "%M" + minute + "%S" + second},
      {"hourMinuteText", &TimeText::hourMinuteText, "%H:%M"},
      {"hourMinuteKanji", &TimeText::hourMinuteKanji, "%H" + hour + "%M" + minute},
  };
  for (const testing::DosZone& zone : testing::dosZones()) {
    // Stays in force for the whole loop body, so the expected and the tested conversion both run
    // in the same zone.
    const testing::ScopedTimeZone tz(zone.tz);
    for (const std::int64_t t : testing::calendarStamps()) {
      SCOPED_TRACE(std::string(zone.tz) + ", stamp " + std::to_string(t));
      const std::optional<std::tm> tm = testing::cLocalTime(t);
      // Stops the test here, since the styles below dereference `tm`.
      ASSERT_TRUE(tm.has_value());
      TimeText text;
      text.setValue(static_cast<std::int32_t>(t));
      for (const auto& s : styles) {
        EXPECT_EQ(std::string((text.*s.style)()), testing::cTimeText(*tm, s.format)) << s.name;
      }
      // Kept out of the table because this text carries the offset from UTC, which the method
      // works out itself from the local fields; the expected text therefore needs the zone as
      // well.
      EXPECT_EQ(std::string(text.isoDateTimeText()), testing::cIsoText(t, zone));
      // Also proves that the cast to 32 bits above cut none of the stamps.
      EXPECT_EQ(text.value(), t);
    }
  }
}

// The sign is taken off before the division, so -90 gives 90 seconds, or 1 minute 30, with one
// minus in front instead of negative fields. Hours are never wrapped into days: 90000 seconds read
// 25:00:00. The lowest value has the magnitude 2147483648, one more than 32 signed bits hold; it
// is 596523 hours and 848 seconds, hence 14:08 at the end.
TEST(TimeTextDuration, SignedHoursMinutesSeconds) {
  using Limits = std::numeric_limits<std::int32_t>;
  const struct {
    std::int32_t seconds;
    const char* text;
  } cases[] = {
      {0, "00:00:00"},
      {59, "00:00:59"},
      {3661, "01:01:01"},
      {-1, "-00:00:01"},
      {-90, "-00:01:30"},
      {90000, "25:00:00"},
      {360000, "100:00:00"},
      // The hour count is written whole, also beyond 16 bits.
      {117964799, "32767:59:59"},
      {117964800, "32768:00:00"},
      {-117964800, "-32768:00:00"},
      {-117968400, "-32769:00:00"},
      {Limits::max(), "596523:14:07"},
      {Limits::min(), "-596523:14:08"},
  };
  // Shared by all cases, so a shorter text written after a longer one, such as 25:00:00 after
  // -00:01:30, must end at its own terminator.
  TimeText duration;
  for (const auto& c : cases) {
    duration.setValue(c.seconds);
    const char* text = duration.durationText();
    EXPECT_EQ(text, duration.text());
    EXPECT_STREQ(text, c.text) << c.seconds << " s";
    EXPECT_EQ(duration.value(), c.seconds);
  }
}

}  // namespace
}  // namespace kx
