// A stand-in for the machine in tests: a clock that can be set, waits for
// locks that cost no time, and the faults that cannot be made for real here.
// Installed while it lives.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "kx/sys/platform.h"
#include "scoped_platform.h"
#include "test_support.h"

namespace kx::testing {

class FakePlatform : public PlatformWrapper {
 public:
  FakePlatform() : PlatformWrapper(nativePlatform()) {}
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  std::int64_t now() override { return clock != kRealClock ? clock : target_.now(); }

  std::FILE* openFile(const char* path, FileMode mode) override {
    if (openMode.empty() || mode != FileMode::kUpdate) return target_.openFile(path, mode);
    return std::fopen(path, openMode.c_str());
  }

  int syncFile(std::FILE* stream) override {
    ++syncs;
    if (failSync) return -1;
    return target_.syncFile(stream);
  }

  // A wait for a lock is counted, not slept.
  void pause(int milliseconds) override { paused += milliseconds; }

  // Seconds of a local date and time in the zone of the test process.
  static std::int64_t local(int year, int month, int day, int hour = 12, int minute = 0,
                            int second = 0) {
    return localSeconds(year, month, day, hour, minute, second);
  }

  static constexpr std::int64_t kRealClock = INT64_MIN;
  std::int64_t clock = kRealClock;  // any other value, negative ones too, is the time
  std::string openMode;     // not empty: the member file is opened with fopen in this mode
  bool failSync = false;
  int syncs = 0;
  int paused = 0;  // milliseconds waited for locks

 private:
  ScopedPlatform installed_{this};  // last, so that it is installed only when whole
};

}  // namespace kx::testing
