// Display texts of a time stamp: dates and times with ASCII separators or
// with the Japanese unit characters, and signed durations.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kx/sys/platform.h"
#include "kx/time/time_stamp.h"

// The unit characters in Shift-JIS.
#define KX_YEAR "\x94\x4E"    // 年
#define KX_MONTH "\x8C\x8E"   // 月
#define KX_DAY "\x93\xFA"     // 日
#define KX_HOUR "\x8E\x9E"    // 時
#define KX_MINUTE "\x95\xAA"  // 分
#define KX_SECOND "\x95\x62"  // 秒

namespace kx {
namespace {

// Writes `tm` into `text` with the strftime `format`, at most `limit` bytes
// with the terminator; an empty text where it does not fit.
const char* formatLocal(const std::tm& tm, char* text, std::size_t limit, const char* format) {
  if (std::strftime(text, limit, format, &tm) == 0) text[0] = '\0';
  return text;
}

// Days from 1970-01-01 to the date (proleptic Gregorian calendar), so that
// a broken-down local time can be read as though it were UTC.
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// Writes `value` (0 or more, below 10^width) as `width` digits at `p` and moves `p` past them.
void putDigits(char*& p, int value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) p[i] = static_cast<char>('0' + value % 10);
  p += width;
}

}  // namespace

const char* TimeText::isoDateTimeText() {
  std::tm tm{};
  text_[0] = '\0';
  if (!platform().toLocalTime(value(), &tm)) return text_;
  // The offset is what the local clock shows beyond UTC at that moment.
  const std::int64_t shown = daysFromCivil(tm.tm_year + 1900LL, tm.tm_mon + 1, tm.tm_mday) * 86400 +
                             tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
  const std::int64_t offset = shown - value();
  const std::int64_t magnitude = offset < 0 ? -offset : offset;
  const int year = tm.tm_year + 1900;
  const std::int64_t hours = magnitude / 3600;
  if (year >= 0 && year <= 9999 && hours < 100) {
    // Every stamp of 32 bits: written digit by digit, as an export of a
    // whole member file writes a few of them per record.
    char* p = text_;
    putDigits(p, year, 4);
    *p++ = '-';
    putDigits(p, tm.tm_mon + 1, 2);
    *p++ = '-';
    putDigits(p, tm.tm_mday, 2);
    *p++ = 'T';
    putDigits(p, tm.tm_hour, 2);
    *p++ = ':';
    putDigits(p, tm.tm_min, 2);
    *p++ = ':';
    putDigits(p, tm.tm_sec, 2);
    *p++ = offset < 0 ? '-' : '+';
    putDigits(p, static_cast<int>(hours), 2);
    *p++ = ':';
    putDigits(p, static_cast<int>(magnitude % 3600 / 60), 2);
    *p = '\0';
    return text_;
  }
  char text[64];
  const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02lld:%02lld",
                              year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                              offset < 0 ? '-' : '+', static_cast<long long>(hours),
                              static_cast<long long>(magnitude % 3600 / 60));
  if (n > 0 && static_cast<std::size_t>(n) < kTextSize) std::memcpy(text_, text, n + 1u);
  return text_;
}

const char* TimeText::dateTimeText() {
  return formatLocal(local(), text_, 18, "%y/%m/%d %H:%M:%S");
}

const char* TimeText::fullDateTimeText() {
  return formatLocal(local(), text_, 20, "%Y/%m/%d %H:%M:%S");
}

const char* TimeText::dateTimeKanji() {
  return formatLocal(local(), text_, 26,
                     "%y" KX_YEAR "%m" KX_MONTH "%d" KX_DAY " %H" KX_HOUR "%M" KX_MINUTE
                     "%S" KX_SECOND);
}

const char* TimeText::monthDayTimeText() { return formatLocal(local(), text_, 12, "%m/%d %H:%M"); }

const char* TimeText::monthDayTimeKanji() {
  return formatLocal(local(), text_, 18, "%m" KX_MONTH "%d" KX_DAY " %H" KX_HOUR "%M" KX_MINUTE);
}

const char* TimeText::dateText() { return formatLocal(local(), text_, 9, "%y/%m/%d"); }

const char* TimeText::dateKanji() {
  return formatLocal(local(), text_, 13, "%y" KX_YEAR "%m" KX_MONTH "%d" KX_DAY);
}

const char* TimeText::monthDayText() { return formatLocal(local(), text_, 9, "%m/%d"); }

const char* TimeText::monthDayKanji() {
  return formatLocal(local(), text_, 13, "%m" KX_MONTH "%d" KX_DAY);
}

const char* TimeText::timeText() { return formatLocal(local(), text_, 9, "%H:%M:%S"); }

const char* TimeText::timeKanji() {
  return formatLocal(local(), text_, 13, "%H" KX_HOUR "%M" KX_MINUTE "%S" KX_SECOND);
}

const char* TimeText::hourMinuteText() { return formatLocal(local(), text_, 9, "%H:%M"); }

const char* TimeText::hourMinuteKanji() {
  return formatLocal(local(), text_, 13, "%H" KX_HOUR "%M" KX_MINUTE);
}

const char* TimeText::durationText() {
  // In 64 bits, so that the magnitude of -2147483648 is whole.
  std::int64_t seconds = value();
  const char* sign = "";
  if (seconds < 0) {
    sign = "-";
    seconds = -seconds;
  }
  const long long hours = seconds / 3600;
  const int minutes = static_cast<int>(seconds % 3600 / 60);
  const int rest = static_cast<int>(seconds % 60);
  std::snprintf(text_, kTextSize, "%s%02lld:%02d:%02d", sign, hours, minutes, rest);
  return text_;
}

}  // namespace kx

#undef KX_YEAR
#undef KX_MONTH
#undef KX_DAY
#undef KX_HOUR
#undef KX_MINUTE
#undef KX_SECOND
