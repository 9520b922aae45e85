// mblist: the member file ID.DAT at a glance, read-only.
#include <cstdio>

#include "kx/front/mblist/list_command.h"
#include "kx/sys/platform.h"

int main(int argc, char** argv) {
  kx::setProgramArgv0(argc > 0 ? argv[0] : "");
  kx::Console console;
  console.program = "mblist";
  const int status = kx::runLister(argc, argv, kx::programPath(), console);
  std::fflush(stdout);
  return status;
}
