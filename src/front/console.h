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

// Writes a refusal or error to standard error, formatted as printf does.
// What standard output holds is written first, so the two keep their order.
void report(const Console& console, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

}  // namespace kx
