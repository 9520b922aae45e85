// mbzap: erases members of ID.DAT (one by its ID, or those a list names) and
// removes erased members from its end (the last record, or all of them).
#include <csignal>
#include <cstdio>

#include "kx/front/mbzap/options.h"
#include "kx/sys/platform.h"

int main(int argc, char** argv) {
#ifdef SIGXFSZ
  // Past a file-size limit a write fails instead of ending the program, so a
  // record cut short is put back and the failure reported.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
#ifdef SIGPIPE
  // Standard output into a pipe whose reader left: the write fails and is
  // told, and the erases of a batch go on, instead of the program ending
  // between two of them.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  kx::setProgramArgv0(argc > 0 ? argv[0] : "");
  const int status = kx::runProgram(argc, argv, kx::programPath(), kx::Console{});
  std::fflush(stdout);
  return status;
}
