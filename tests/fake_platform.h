// Stand-ins for the machine in the member tests: a clock that can be set, and
// the faults that cannot be made for real here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "sys/platform.h"

namespace kx::testing {

class FakePlatform : public PlatformWrapper {
 public:
  FakePlatform() : PlatformWrapper(nativePlatform()) { setPlatform(this); }
  ~FakePlatform() override { setPlatform(nullptr); }
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  std::int64_t now() override { return clock >= 0 ? clock : target_.now(); }

  std::FILE* openForUpdate(const char* path) override {
    if (openMode.empty()) return target_.openForUpdate(path);
    return std::fopen(path, openMode.c_str());
  }

  int syncFile(std::FILE* stream) override {
    ++syncs;
    if (failSync) return -1;
    return target_.syncFile(stream);
  }

  // Seconds of a local date and time in the zone of the test process.
  static std::int64_t local(int year, int month, int day, int hour = 12, int minute = 0,
                            int second = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return nativePlatform().fromLocalTime(&tm);
  }

  std::int64_t clock = -1;  // -1: the real clock
  std::string openMode;     // not empty: the member file is opened with fopen in this mode
  bool failSync = false;
  int syncs = 0;
};

}  // namespace kx::testing
