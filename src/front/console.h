// The three console streams the front end talks through.
#pragma once

#include <cstdio>

namespace kx {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 255;

struct Console {
  std::FILE* in = stdin;
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

// Writes `text` as it stands (Shift-JIS bytes pass unchanged).
void put(std::FILE* stream, const char* text);

}  // namespace kx
