// The library's version: the numbers of these headers, and a call that
// gives those of the library built and linked, which a program compares
// with them when its headers and its library could come from two installs.
// Before 1.0 a minor version may change the library's interface.
#pragma once

#include "kx/requirements.h"

namespace kx {

inline constexpr int kVersionMajor = 0;
inline constexpr int kVersionMinor = 1;
inline constexpr int kVersionPatch = 0;
// One number that grows with each version: major * 10000 + minor * 100 + patch.
inline constexpr int kVersionNumber = kVersionMajor * 10000 + kVersionMinor * 100 + kVersionPatch;
// As the package names it (pkg-config --modversion kx, kx_VERSION).
inline constexpr char kVersionText[] = "0.1";

// The version of the library as it was built: kVersionNumber and
// kVersionText of the headers it was built from.
int libraryVersionNumber();
const char* libraryVersion();

}  // namespace kx
