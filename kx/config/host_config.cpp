#include "kx/config/host_config.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "kx/sys/path_rules.h"
#include "kx/sys/platform.h"

namespace kx {
char* joinPath(char* out, std::size_t size, const char* dir, const char* name) {
  return joinPathWith(kNativePathStyle, out, size, dir, name);
}

HostConfig::HostConfig() : HostConfig(programPath()) {}

HostConfig::HostConfig(std::string_view programPath) : HostConfigImage() {
  formatTag = kFormatTag;
  formatRevision = kFormatRevision;
  if (programPath.empty()) return;
  const std::string folder = folderOf(kNativePathStyle, programPath);
  if (folder.size() > static_cast<std::size_t>(DynString::kMaxLength)) {
    // Cut, it would name another folder: keep none.
    homeState_ = HomeState::kTooLong;
    return;
  }
  homeDir.assign(folder.c_str());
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
  errno = 0;
  std::FILE* file = platform().openFile(path, FileMode::kRead);
  if (file == nullptr) {
    why = errno != 0 ? errno : EIO;
    return -1;
  }
  const std::size_t n = std::fread(static_cast<HostConfigImage*>(this), 1, kHostConfigSize, file);
  // A short read at the end of the file leaves 0: the file is only too short.
  if (n != kHostConfigSize && std::ferror(file) != 0) why = errno != 0 ? errno : EIO;
  std::fclose(file);
  return n == kHostConfigSize ? 0 : -1;
}

int HostConfig::save() {
  formatTag = kFormatTag;
  formatRevision = kFormatRevision;
  char path[kMaxPath];
  if (configPath(path, sizeof path) == nullptr) return -1;
  std::FILE* file = platform().openFile(path, FileMode::kWrite);
  if (file == nullptr) return -1;
  const std::size_t n =
      std::fwrite(static_cast<const HostConfigImage*>(this), 1, kHostConfigSize, file);
  // The close writes what the stream still holds; its failure is a failed save.
  const int closed = std::fclose(file);
  return n == kHostConfigSize && closed == 0 ? 0 : -1;
}

}  // namespace kx
