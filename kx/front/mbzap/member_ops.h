// The member operations of mbzap: erase a member (ID), remove the last
// record when it is an erased member (/l), erase the members a list names
// (--from), remove the erased members at the end of the file (--trim), each
// of them with the records it takes kept first (--keep FILE); and put back
// what a keep file holds (--restore FILE).
#pragma once

#include "kx/config/host_config.h"
#include "kx/front/console.h"
#include "kx/front/mbzap/zap_request.h"

namespace kx {

// Performs the operation the command line selected on ID.DAT in the home
// folder, asking on the console first. Returns the exit status.
int runOperation(const HostConfig& config, const ZapRequest& request, const Console& console);

}  // namespace kx
