#include "kx/sys/time_zone.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kx {
namespace {

TEST(TimeZoneRule, DosForm) {
  const struct {
    const char* tz;
    bool dosForm;
  } cases[] = {
      {"JST-9", true},
      {"EST5EDT", true},
      {"GMT0", true},
      {"EST+5", true},
      {"NZS-12NZD", true},
      {"est5edt", true},
      {nullptr, false},
      {"", false},
      {"UTC", false},
      {"EST", false},
      {"ES5", false},
      {"E5T5", false},
      {"EST+", false},
      {"EST123", false},
      {"EST5ED", false},
      {"EST5EDT4", false},
      {"EST5EDTX", false},
      {"EST 5", false},
      {"EST5EDT,M3.2.0,M11.1.0", false},
      {"Europe/Paris", false},
      {":Asia/Tokyo", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hasDosTimeZoneForm(c.tz), c.dosForm) << (c.tz != nullptr ? c.tz : "(unset)");
    // A zone without the form is replaced by the default one.
    const char* replaced = replacedTimeZone(c.tz);
    if (c.dosForm) {
      // Rows marked true hold a real string, so `tz` is streamed here without the null check.
      EXPECT_EQ(replaced, nullptr) << c.tz;
    } else {
      // Compares characters, not addresses; a null result would fail too.
      EXPECT_STREQ(replaced, kDefaultTimeZone) << (c.tz != nullptr ? c.tz : "(unset)");
    }
  }
}

int settled = 0;
void countSettling() { ++settled; }

// TZ is read before every conversion, but once while a pass keeps the zone;
// after the pass, and at the start of the next, it is read again.
TEST(ZoneReading, ReadsTheZoneAtEveryConversionOrOnceWhileKept) {
  ZoneReading zone;
  settled = 0;
  zone.settle(countSettling);
  zone.settle(countSettling);
  EXPECT_EQ(settled, 2);
  zone.keep(true);
  zone.settle(countSettling);
  zone.settle(countSettling);
  zone.settle(countSettling);
  EXPECT_EQ(settled, 3);
  zone.keep(true);  // a second pass reads it anew
  zone.settle(countSettling);
  zone.settle(countSettling);
  EXPECT_EQ(settled, 4);
  zone.keep(false);
  zone.settle(countSettling);
  zone.settle(countSettling);
  EXPECT_EQ(settled, 6);
}

}  // namespace
}  // namespace kx
