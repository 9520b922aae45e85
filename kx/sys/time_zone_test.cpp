#include "kx/sys/time_zone.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "kx/sys/platform.h"
#include "test_support.h"
#include "kx/time/time_stamp.h"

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
  }
}

// The zone is settled once per process, so each TZ is tried in a child: the
// test binary itself, started with KX_TIME_ZONE_PROBE set, only writes how it
// sees local time and exits before any test runs.

class ProbeClock : public PlatformWrapper {
 public:
  ProbeClock() : PlatformWrapper(nativePlatform()) {}
  // 1995-06-20 00:41:07 UTC.
  std::int64_t now() override { return 803608867; }
};

std::string seen(std::int32_t t) {
  char zone[16] = "";
#ifdef _WIN32
  // The C runtime of Windows (and wine's) may cut the names of a zone read
  // from TZ; only the program's times are compared there.
  std::snprintf(zone, sizeof zone, "?");
#else
  std::tm tm{};
  if (nativePlatform().toLocalTime(t, &tm)) std::strftime(zone, sizeof zone, "%Z", &tm);
#endif
  const TimeStamp stamp(t);
  return std::string(zone) + " " + std::to_string(stamp.hour()) + " " +
         std::to_string(stamp.isDst());
}

std::string probe() {
  ProbeClock clock;
  setPlatform(&clock);
  TimeText now;
  TimeStamp date;
  date.parse("95/1/15");
  std::string line = "now=" + std::string(now.fullDateTimeText());
  // 1995-01-15 and 1995-07-15, 00:00:00 UTC.
  line += " winter=" + seen(790128000) + " summer=" + seen(805766400);
  line += " date=" + std::to_string(date.value());
  setPlatform(nullptr);
  return line + "\n";
}

[[maybe_unused]] const bool probed = [] {
  if (std::getenv("KX_TIME_ZONE_PROBE") == nullptr) return false;
  std::fputs(probe().c_str(), stdout);
  std::fflush(stdout);
  std::_Exit(0);
}();

TEST(TimeZoneChild, LocalTimeUnderTz) {
  // 1995-01-15 00:00:00 local, in the zones met below.
  const std::string jstDate = "date=790095600";
  const std::string jst = "now=1995/06/20 09:41:07 winter=JST 9 0 summer=JST 9 0 " + jstDate;
  const struct {
    std::optional<std::string> tz;
    std::string seen;
  } cases[] = {
      {std::nullopt, jst},
      {"", jst},
      {"UTC", jst},
      {"Europe/Paris", jst},
      {"EST5EDT4", jst},
      {"JST-9", jst},
      {"GMT0", "now=1995/06/20 00:41:07 winter=GMT 0 0 summer=GMT 0 0 date=790128000"},
      {"EST5", "now=1995/06/19 19:41:07 winter=EST 19 0 summer=EST 19 0 date=790146000"},
      // A date read in summer is still midnight in winter time.
      {"EST5EDT", "now=1995/06/19 20:41:07 winter=EST 19 0 summer=EDT 20 1 date=790146000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz ? "TZ=" + *c.tz : std::string("TZ unset"));
    // TZ set or removed exactly; the child's environment is otherwise ours.
    kx::testing::RunOptions options;
    options.env["KX_TIME_ZONE_PROBE"] = "1";
    if (c.tz) {
      options.env["TZ"] = *c.tz;
    } else {
      options.unsetEnv.push_back("TZ");
    }
    const auto result = kx::testing::run(kx::testing::testProgram(), {}, options);
    EXPECT_EQ(result.status, 0) << result.err;
#ifdef _WIN32
    const std::string expected =
        std::regex_replace(c.seen, std::regex("(winter|summer)=[A-Z]+"), "$1=?");
#else
    const std::string& expected = c.seen;
#endif
    EXPECT_EQ(result.out, expected + "\n");
  }
}

}  // namespace
}  // namespace kx
