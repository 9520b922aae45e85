// A stand-in for the machine in tests: the library's FailingPlatform
// (kx/sys/platform_fakes.h: a clock that can be set, waits for locks that
// cost no time, files that fail on demand), installed while it lives. The
// files opened through it must be closed before it goes.
#pragma once

#include <cstdint>

#include "kx/sys/platform_fakes.h"
#include "test_support.h"

namespace kx::testing {

class FakePlatform : public FailingPlatform {
 public:
  FakePlatform() = default;

  // Seconds of a local date and time in the zone of the test process.
  static std::int64_t local(int year, int month, int day, int hour = 12, int minute = 0,
                            int second = 0) {
    return localSeconds(year, month, day, hour, minute, second);
  }

 private:
  ScopedPlatform installed_{this};  // last, so that it is installed only when whole
};

}  // namespace kx::testing
