// Installs a platform for a test while it lives: the library's own
// ScopedPlatform (kx/sys/platform_fakes.h), under the tests' namespace.
#pragma once

#include "kx/sys/platform_fakes.h"

namespace kx::testing {

using ScopedPlatform = kx::ScopedPlatform;

}  // namespace kx::testing
