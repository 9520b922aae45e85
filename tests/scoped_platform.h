// Installs a platform for a test while it lives, and puts back the one that
// was installed before, on every way out of the scope (a failed ASSERT too).
#pragma once

#include "kx/sys/platform.h"

namespace kx::testing {

class ScopedPlatform {
 public:
  explicit ScopedPlatform(Platform* p) : previous_(&platform()) { setPlatform(p); }
  ~ScopedPlatform() { setPlatform(previous_ == &nativePlatform() ? nullptr : previous_); }
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

 private:
  Platform* previous_;
};

}  // namespace kx::testing
