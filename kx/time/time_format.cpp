// Display texts of a time stamp: dates and times with ASCII separators or
// with the Japanese unit characters, and signed durations.
#include <cstdint>
#include <cstdio>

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

}  // namespace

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
