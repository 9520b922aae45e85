// Reading typed dates and times into a stamp, beside strptime and mktime on
// the same text.
#include <benchmark/benchmark.h>

#include <ctime>

#include "kx/time/time_stamp.h"

namespace kx::bench {
namespace {

// The zone is settled at the first local-time conversion; it is done before
// timing so that both sides convert in the same zone.
void settleZone() { benchmark::DoNotOptimize(TimeStamp(0).hour()); }

// Argument: 0 "date time", 1 date alone, 2 time alone. A text without a date
// or a time takes those fields from the current local time.
const char* const kTexts[] = {"95/3/15 12:30:45", "3/15", "12:30"};

void TimeStamp_parse(benchmark::State& state) {
  settleZone();
  const char* text = kTexts[state.range(0)];
  TimeStamp stamp;
  for (auto _ : state) {
    benchmark::DoNotOptimize(stamp.parse(text));
    benchmark::DoNotOptimize(stamp.value());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(text);
}

// The whole text in one strptime, then mktime: the same reading and conversion.
void C_strptimeMktime(benchmark::State& state) {
  settleZone();
  for (auto _ : state) {
    std::tm tm{};
    ::strptime(kTexts[0], "%y/%m/%d %H:%M:%S", &tm);
    tm.tm_isdst = -1;
    benchmark::DoNotOptimize(std::mktime(&tm));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(kTexts[0]);
}

// The text without a date: today's fields first (time, localtime_r), as parse does.
void C_timeLocaltimeStrptimeMktime(benchmark::State& state) {
  settleZone();
  for (auto _ : state) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    ::strptime(kTexts[2], "%H:%M", &tm);
    tm.tm_sec = 0;
    tm.tm_isdst = -1;
    benchmark::DoNotOptimize(std::mktime(&tm));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(kTexts[2]);
}

BENCHMARK(TimeStamp_parse)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(C_strptimeMktime);
BENCHMARK(C_timeLocaltimeStrptimeMktime);

}  // namespace
}  // namespace kx::bench
