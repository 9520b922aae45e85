#include "kx/version.h"

#include <string_view>

namespace kx {

// The build names the project's version; the headers' numbers must be it.
#if defined(KX_PROJECT_VERSION)
static_assert(std::string_view(kVersionText) == KX_PROJECT_VERSION,
              "kx/version.h names another version than the project");
static_assert(kVersionMajor == KX_PROJECT_VERSION_MAJOR &&
                  kVersionMinor == KX_PROJECT_VERSION_MINOR &&
                  kVersionPatch == KX_PROJECT_VERSION_PATCH,
              "kx/version.h numbers another version than the project");
#endif

int libraryVersionNumber() { return kVersionNumber; }

const char* libraryVersion() { return kVersionText; }

}  // namespace kx
