#include "kx/sys/platform.h"

namespace kx {
namespace {

Platform* installed = nullptr;
std::string ownPath;

}  // namespace

Platform& platform() { return installed != nullptr ? *installed : nativePlatform(); }

void setPlatform(Platform* p) { installed = p; }

void setProgramArgv0(const char* argv0) {
  ownPath = nativePlatform().programPath(argv0 != nullptr ? argv0 : "");
}

const std::string& programPath() { return ownPath; }

}  // namespace kx
