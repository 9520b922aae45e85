// mbzap: erases a member from ID.DAT, or removes the last record when it is an erased member.
#include "front/command_line.h"
#include "sys/platform.h"

int main(int argc, char** argv) {
  kx::setProgramArgv0(argc > 0 ? argv[0] : "");
  const int status = kx::runProgram(argc, argv, kx::programPath(), kx::Console{});
  std::fflush(stdout);
  return status;
}
