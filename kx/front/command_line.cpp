/*
 * Carries one run from the banner through the home folder, the configuration and the arguments to
 * runOperation. A step that fails ends the run with kExitFailure. The configuration is loaded
 * before the arguments are read, so a faulty one is reported even when the usage was asked for.
 */
#include "kx/front/command_line.h"

#include <cstring>

#include "kx/config/host_config.h"
#include "kx/front/member_ops.h"
#include "kx/front/messages.h"
#include "kx/time/time_stamp.h"

namespace kx {

bool parseArguments(int argc, const char* const* argv, CommandLine* line) {
  line->idArg[0] = '\0';
  line->idArgTooLong = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] == '-' || arg[0] == '/') {
      // Only the first two characters of an option count.
      if (arg[1] == '?') return false;
      if (arg[1] == 'l') line->lastRecordMode = true;
      continue;
    }
    const std::size_t length = std::strlen(arg);
    // An ID of 79 bytes fits with its terminator; one of 80 is cut to 79 and flagged. The flag is
    // set anew for each ID, so a short last one clears it.
    line->idArgTooLong = length >= kIdArgSize;
    const std::size_t kept = line->idArgTooLong ? kIdArgSize - 1 : length;
    std::memcpy(line->idArg, arg, kept);
    line->idArg[kept] = '\0';
  }
  return true;
}

int runProgram(int argc, const char* const* argv, std::string_view programPath,
               const Console& console) {
  // A run in the same process as an earlier one starts as the first did.
  restartSharedTimeText();
  HostConfig config(programPath);
  put(console.out, messages::kBanner);
  switch (config.homeState()) {
    case HomeState::kKnown:
      break;
    case HomeState::kUnknown:
      return refuse(console, messages::kHomeUnknown);
    case HomeState::kTooLong:
      return refuse(console, messages::kHomeTooLong);
  }
  if (config.load() != 0) {
    put(console.out, messages::kConfigFaulty);
    return kExitFailure;
  }
  CommandLine line;
  if (!parseArguments(argc, argv, &line)) return refuse(console, messages::kUsage);
  if (line.lastRecordMode && line.idArg[0] != '\0') {
    return refuse(console, messages::kIdWithLastRecord);
  }
  return runOperation(config, line, console);
}

}  // namespace kx
