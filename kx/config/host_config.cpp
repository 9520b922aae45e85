/*
 * Finds the home folder and moves the 2048-byte configuration image between its file there and
 * memory. The constructors all end in start, which stamps the format fields and keeps the folder;
 * load and save build their path from that folder. Members outside HostConfigImage, homeDir among
 * them, never reach the file.
 */
#include "kx/config/host_config.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "kx/sys/path_rules.h"
#include "kx/sys/platform.h"

namespace kx {
char* joinPath(char* out, std::size_t size, const char* dir, const char* name) {
  return joinPathWith(kNativePathStyle, out, size, dir, name);
}

HostConfig::HostConfig() : HostConfig(programPath()) {}

HostConfig::HostConfig(std::string_view programPath) : HostConfigImage() {
  start(programPath.empty() ? std::string() : folderOf(kNativePathStyle, programPath));
}

HostConfig::HostConfig(HostFolder folder) : HostConfigImage() { start(folder.path); }

void HostConfig::start(std::string_view folder) {
  formatTag = kFormatTag;
  formatRevision = kFormatRevision;
  // homeState_ keeps its initial kUnknown here.
  if (folder.empty()) return;
  if (folder.size() > static_cast<std::size_t>(DynString::kMaxLength)) {
    // Cut, it would name another folder: keep none.
    homeState_ = HomeState::kTooLong;
    return;
  }
  // The view need not end in a zero byte, so a terminated copy is made for assign.
  homeDir.assign(std::string(folder).c_str());
  homeState_ = HomeState::kKnown;
}

char* HostConfig::homePath(char* out, std::size_t size, const char* name) const {
  return joinPath(out, size, homeDir.chars(), name);
}

char* HostConfig::configPath(char* out, std::size_t size) const {
  return homePath(out, size, kConfigFileName);
}

int HostConfig::load() { return load(nullptr); }

int HostConfig::load(int* error) {
  int ignored = 0;
  int& why = error != nullptr ? *error : ignored;
  why = 0;
  char path[kMaxPath];
  if (configPath(path, sizeof path) == nullptr) {
    why = ENAMETOOLONG;
    return -1;
  }
  // Cleared so that an older error is not reported as this open's; EIO stands in when the open
  // sets none.
  errno = 0;
  const std::unique_ptr<File> file = platform().open(path, FileMode::kRead);
  if (file == nullptr) {
    why = errno != 0 ? errno : EIO;
    return -1;
  }
  const std::int64_t n = file->readAt(0, static_cast<HostConfigImage*>(this), kHostConfigSize);
  // A short read at the end of the file leaves 0: the file is only too short.
  if (n < 0) why = errno != 0 ? errno : EIO;
  // A 2000-byte file gives n = 2000: the result is -1 while why stays 0.
  return n == static_cast<std::int64_t>(kHostConfigSize) ? 0 : -1;
}

int HostConfig::save() {
  // Stamped again because load replaces both fields with the file's own values.
  formatTag = kFormatTag;
  formatRevision = kFormatRevision;
  char path[kMaxPath];
  if (configPath(path, sizeof path) == nullptr) return -1;
  const std::unique_ptr<File> file = platform().open(path, FileMode::kWrite);
  if (file == nullptr) return -1;
  return file->writeAt(0, static_cast<const HostConfigImage*>(this), kHostConfigSize);
}

}  // namespace kx
