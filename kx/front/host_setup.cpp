#include "kx/front/host_setup.h"

#include <cerrno>

#include "kx/front/messages.h"
#include "kx/sys/path_rules.h"
#include "kx/sys/platform.h"

namespace kx {

bool loadHostConfig(HostConfig& config, std::string_view argv0, std::string_view programPath,
                    const Console& console) {
  switch (config.homeState()) {
    case HomeState::kKnown:
      break;
    case HomeState::kUnknown:
      refuse(console, messages::kHomeUnknown);
      reportWhere(console, argv0, "cannot find the program file");
      return false;
    case HomeState::kTooLong:
      refuse(console, messages::kHomeTooLong);
      reportWhere(console, folderOf(kNativePathStyle, programPath), reasonOf(ENAMETOOLONG));
      return false;
  }
  int why = 0;
  if (config.load(&why) != 0) {
    put(console.out, messages::kConfigFaulty);
    char path[kMaxPath];
    if (config.configPath(path, sizeof path) == nullptr) path[0] = '\0';
    reportWhere(console, path, why == 0 ? "shorter than 2048 bytes" : reasonOf(why));
    return false;
  }
  return true;
}

}  // namespace kx
