// Date and time texts typed by people: parseDate, parseTime, scanNumber and
// TimeStamp::parse on arbitrary bytes, the clock held still.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "fuzz_support.h"
#include "kx/sys/platform.h"
#include "kx/time/time_stamp.h"
#include "scoped_platform.h"

namespace {

// 1995-06-20 00:41:07 UTC: the clock every run sees.
constexpr std::int64_t kNow = 803608867;

class StillClock : public kx::PlatformWrapper {
 public:
  StillClock() : PlatformWrapper(kx::nativePlatform()) {}
  std::int64_t now() override { return kNow; }
};

bool sameDate(const std::tm& a, const std::tm& b) {
  return a.tm_mday == b.tm_mday && a.tm_mon == b.tm_mon && a.tm_year == b.tm_year &&
         a.tm_wday == b.tm_wday && a.tm_yday == b.tm_yday && a.tm_isdst == b.tm_isdst;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static StillClock clock;
  const kx::testing::ScopedPlatform installed(&clock);
  const std::string text = kx::fuzz::textOf(data, size);

  std::tm base{};
  KX_FUZZ_CHECK(kx::platform().toLocalTime(kNow, &base));

  // The cursor moves past the digits that stand right at it, and only those.
  const char* cursor = text.c_str();
  kx::TimeStamp::scanNumber(&cursor);
  KX_FUZZ_CHECK(cursor >= text.c_str() && cursor <= text.c_str() + text.size());
  for (const char* p = text.c_str(); p < cursor; ++p) KX_FUZZ_CHECK(isDigit(*p));
  KX_FUZZ_CHECK(cursor == text.c_str() || !isDigit(*cursor));
  KX_FUZZ_CHECK(cursor != text.c_str() || !isDigit(text[0]));

  // parseDate clears the time of day always, and changes no date field when it fails.
  std::tm date = base;
  const int dateResult = kx::TimeStamp::parseDate(&date, text.c_str());
  KX_FUZZ_CHECK(dateResult == 0 || dateResult == -1);
  KX_FUZZ_CHECK(date.tm_sec == 0 && date.tm_min == 0 && date.tm_hour == 0);
  if (dateResult != 0) KX_FUZZ_CHECK(sameDate(date, base));
  KX_FUZZ_CHECK(date.tm_wday == base.tm_wday && date.tm_yday == base.tm_yday);

  // parseTime touches the time of day only.
  std::tm time = base;
  const int timeResult = kx::TimeStamp::parseTime(&time, text.c_str());
  KX_FUZZ_CHECK(timeResult == 0 || timeResult == -1);
  KX_FUZZ_CHECK(sameDate(time, base));

  // parse: the current time when nothing was read, else a stamp a record can hold.
  kx::TimeStamp stamp(12345);
  const int parseResult = stamp.parse(text.c_str());
  KX_FUZZ_CHECK(parseResult == 0 || parseResult == -1);
  if (parseResult != 0) {
    KX_FUZZ_CHECK(stamp.value() == kNow);
  } else {
    KX_FUZZ_CHECK(stamp.value() == -1 || stamp.value() > 0);
  }
  // Its local fields convert whatever the stamp holds.
  KX_FUZZ_CHECK(stamp.month() >= 0 && stamp.month() <= 11);
  KX_FUZZ_CHECK(stamp.day() >= 0 && stamp.day() <= 31);
  return 0;
}
