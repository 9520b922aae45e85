// The path builders over the configured folders.
#include <cstdio>
#include <string_view>

#include "kx/config/host_config.h"

namespace kx {
namespace {

// Name buffer of a temporary file: "TEMP-9999.BIN" and its terminator fit.
constexpr std::size_t kTempNameSize = 14;

// `name` in the folder of `field`. A loaded image may hold a field without
// its terminator: the folder is then its first kWidth bytes, never more.
char* fieldPath(const DirText& field, char* out, std::size_t size, const char* name) {
  const std::string_view folder = field.view();
  char dir[DirText::kWidth + 1];
  folder.copy(dir, folder.size());
  dir[folder.size()] = '\0';
  return joinPath(out, size, dir, name);
}

}  // namespace

char* HostConfig::dir1Path(char* out, std::size_t size, const char* name) const {
  return fieldPath(dir1, out, size, name);
}

char* HostConfig::dir2Path(char* out, std::size_t size, const char* name) const {
  return fieldPath(dir2, out, size, name);
}

char* HostConfig::dir3Path(char* out, std::size_t size, const char* name) const {
  return fieldPath(dir3, out, size, name);
}

char* HostConfig::dir4Path(char* out, std::size_t size, const char* name) const {
  return fieldPath(dir4, out, size, name);
}

char* HostConfig::dir5Path(char* out, std::size_t size, const char* name) const {
  return fieldPath(dir5, out, size, name);
}

char* HostConfig::dir6Path(char* out, std::size_t size, const char* name) const {
  return fieldPath(dir6, out, size, name);
}

char* HostConfig::tempPath(char* out, std::size_t size, std::int16_t number) const {
  if (number < -9999) {
    // "TEMP-10000.BIN" and below need 15 bytes: no such temporary file.
    if (size != 0) out[0] = '\0';
    return nullptr;
  }
  char name[kTempNameSize];
  std::snprintf(name, sizeof name, "TEMP%04d.BIN", static_cast<int>(number));
  return fieldPath(dir5, out, size, name);
}

}  // namespace kx
