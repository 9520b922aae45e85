#include "front/member_ops.h"

namespace kx {

// Hand-over point of the command line. The member operations are not built yet.
int runOperation(const HostConfig& /*config*/, const CommandLine& /*line*/,
                 const Console& /*console*/) {
  return kExitSuccess;
}

}  // namespace kx
