// The host folder and its KX.BIN, taken the same way by every program of
// the front end.
#pragma once

#include <string_view>

#include "kx/config/host_config.h"
#include "kx/front/console.h"

namespace kx {

// Loads `config`, whose home folder was taken from `programPath`. A home
// folder that cannot be found or is too long is refused on standard error,
// a missing or faulty KX.BIN on standard output as the host system defines
// it, each with the line that says where and why (`argv0` names the
// program that could not be found). True when the configuration is loaded.
bool loadHostConfig(HostConfig& config, std::string_view argv0, std::string_view programPath,
                    const Console& console);

}  // namespace kx
