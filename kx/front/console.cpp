#include "kx/front/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "kx/sys/platform.h"

namespace kx {
namespace {

void sayList(std::FILE* stream, const char* format, std::va_list args) {
  std::va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  if (size > 0) {
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    platform().writeConsole(stream, text.data(), static_cast<std::size_t>(size));
  }
  va_end(again);
}

}  // namespace

void put(std::FILE* stream, const char* text) {
  platform().writeConsole(stream, text, std::strlen(text));
}

void say(std::FILE* stream, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  sayList(stream, format, args);
  va_end(args);
}

void reportWhere(const Console& console, std::string_view path, std::string_view reason) {
  std::string line(console.program);
  line.append(": ").append(path).append(": ").append(reason).append("\n");
  std::fflush(console.out);
  platform().writeConsole(console.err, line.data(), line.size());
}

std::string reasonOf(int error) {
  switch (error) {
    case EISDIR:
      return "is a folder";
    case ENODEV:
      return "is not a regular file";
    case 0:
      return "failed";
    default:
      return std::strerror(error);
  }
}

std::string reasonOf(StoreResult result) {
  return result.busy() ? "is in use" : reasonOf(result.error());
}

int refuse(const Console& console, const char* text) {
  report(console, "%s", text);
  return kExitFailure;
}

void report(const Console& console, const char* format, ...) {
  std::fflush(console.out);
  std::va_list args;
  va_start(args, format);
  sayList(console.err, format, args);
  va_end(args);
}

}  // namespace kx
