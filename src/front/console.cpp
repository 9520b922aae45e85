/*
 * Writes to the caller's C streams: put sends unformatted text, report flushes out before it
 * formats onto err.
 */
#include "front/console.h"

#include <cstdarg>
#include <cstring>

namespace kx {

void put(std::FILE* stream, const char* text) { std::fwrite(text, 1, std::strlen(text), stream); }

void report(const Console& console, const char* format, ...) {
  std::fflush(console.out);
  std::va_list args;
  va_start(args, format);
  std::vfprintf(console.err, format, args);
  va_end(args);
}

}  // namespace kx
