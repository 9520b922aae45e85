// The two member operations: erase a member, remove the last record.
#pragma once

#include "kx/config/host_config.h"
#include "kx/front/command_line.h"
#include "kx/front/console.h"

namespace kx {

// Performs the operation the command line selected on ID.DAT in the home
// folder, asking on the console first. Returns the exit status.
int runOperation(const HostConfig& config, const CommandLine& line, const Console& console);

}  // namespace kx
