/*
 * Keeps the choice of platform and the program's own path in plain globals.
 */
#include "kx/sys/platform.h"

#include "kx/text/null_text.h"

namespace kx {
namespace {

// Borrowed, never deleted here: it must outlive its installation.
Platform* installed = nullptr;
std::string ownPath;

}  // namespace

Platform& platform() { return installed != nullptr ? *installed : nativePlatform(); }

void setPlatform(Platform* p) { installed = p; }

void setProgramArgv0(const char* argv0) {
  ownPath = nativePlatform().programPath(textOrEmpty(argv0));
}

const std::string& programPath() { return ownPath; }

}  // namespace kx
