#include "kx/front/mbzap/options.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kx/config/host_config.h"
#include "kx/front/host_setup.h"
#include "kx/front/mbzap/member_ops.h"
#include "kx/front/messages.h"
#include "kx/front/settings.h"
#include "kx/sys/platform.h"
#include "kx/time/time_stamp.h"

namespace kx {

namespace {

// A long option with a FILE, `--NAME FILE` or `--NAME=FILE`, at argv[*i]:
// false when it is not that option. The FILE is never taken for an ID.
bool takeFileOption(const char* name, int argc, const char* const* argv, int* i, bool* given,
                    std::string* file, bool* missing) {
  const char* arg = argv[*i];
  const std::size_t length = std::strlen(name);
  if (std::strncmp(arg, name, length) != 0 || (arg[length] != '\0' && arg[length] != '=')) {
    return false;
  }
  *given = true;
  *missing = false;
  if (arg[length] == '=') {
    *file = arg + length + 1;
  } else if (*i + 1 < argc) {
    *file = argv[++*i];
  } else {
    *missing = true;
  }
  return true;
}

}  // namespace

bool parseArguments(int argc, const char* const* argv, CommandLine* line) {
  line->idArg[0] = '\0';
  line->idArgTooLong = false;
  line->idArgNotShiftJis = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // The long options are whole words; any other "--..." is the DOS
    // option "--", which is ignored.
    if (std::strcmp(arg, "--yes") == 0) {
      line->yes = true;
      continue;
    }
    if (std::strcmp(arg, "--trim") == 0) {
      line->trim = true;
      continue;
    }
    if (takeFileOption("--from", argc, argv, &i, &line->fromGiven, &line->fromFile,
                       &line->fromMissing) ||
        takeFileOption("--keep", argc, argv, &i, &line->keepGiven, &line->keepFile,
                       &line->keepMissing) ||
        takeFileOption("--restore", argc, argv, &i, &line->restoreGiven, &line->restoreFile,
                       &line->restoreMissing)) {
      continue;
    }
    if (arg[0] == '-' || arg[0] == '/') {
      // Only the first two characters of an option count.
      if (arg[1] == '?') return false;
      if (arg[1] == 'l') line->lastRecordMode = true;
      continue;
    }
    // Typed in the terminal's codeset: the ID as the member file holds it,
    // in Shift-JIS, as mblist takes it.
    std::string id;
    line->idArgNotShiftJis = !platform().argumentToShiftJis(arg, &id);
    if (line->idArgNotShiftJis) id = arg;  // given, but it names no member
    line->idArgTooLong = id.size() >= kIdArgSize;
    const std::size_t kept = line->idArgTooLong ? kIdArgSize - 1 : id.size();
    std::memcpy(line->idArg, id.data(), kept);
    line->idArg[kept] = '\0';
  }
  return true;
}

namespace {

// mbzap's one long option with a value, `--host DIR` or `--host=DIR`:
// whole arguments, taken out before the DOS options are read, so that the
// folder is not taken for an ID. The last one given counts.
struct HostOption {
  std::optional<std::string> dir;
  bool missingValue = false;
  std::vector<const char*> rest;  // the program name and the other arguments
};

HostOption takeHostOption(int argc, const char* const* argv) {
  constexpr std::string_view kHost = "--host";
  HostOption option;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i > 0 && arg == kHost) {
      if (i + 1 >= argc) {
        option.missingValue = true;
        break;
      }
      option.dir = argv[++i];
    } else if (i > 0 && arg.substr(0, kHost.size() + 1) == "--host=") {
      option.dir = std::string(arg.substr(kHost.size() + 1));
    } else {
      option.rest.push_back(argv[i]);
    }
  }
  return option;
}

// What a run is asked for: the long options are whole arguments, answered
// before anything is loaded.
enum class Request { kRun, kHelp, kVersion };

Request requestOf(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) return Request::kHelp;
    if (std::strcmp(argv[i], "--version") == 0) return Request::kVersion;
  }
  return Request::kRun;
}

void showHelp(std::string_view programPath, const Console& console) {
  put(console.out, messages::kUsage);
  put(console.out, messages::kHelp);
  sayHomeFolder(console.out, programPath);
}

void showVersion(const Console& console) {
  say(console.out, messages::kVersion, console.program, KX_VERSION);
}

// A usage error of the long options: what is wrong, then where to look.
bool optionError(const Console& console, const char* format, const char* a = "",
                 const char* b = "") {
  report(console, format, a, b);
  put(console.err, messages::kTryHelp);
  return false;
}

// The long options ask for one operation, and --from - for its answer too.
bool longOptionsFit(const CommandLine& line, const Console& console) {
  if (line.fromMissing) return optionError(console, messages::kNeedsFile, "--from");
  if (line.keepMissing) return optionError(console, messages::kNeedsFile, "--keep");
  if (line.restoreMissing) return optionError(console, messages::kNeedsFile, "--restore");
  const bool id = line.idArg[0] != '\0';
  const char* operations[5] = {};
  int given = 0;
  if (line.restoreGiven) operations[given++] = "--restore";
  if (line.fromGiven) operations[given++] = "--from";
  if (line.trim) operations[given++] = "--trim";
  if (line.lastRecordMode) operations[given++] = "/l";
  if (id) operations[given++] = "an ID";
  if (given > 1) return optionError(console, messages::kTogether, operations[0], operations[1]);
  // A restore takes nothing that could be kept.
  if (line.restoreGiven && line.keepGiven) {
    return optionError(console, messages::kTogether, "--restore", "--keep");
  }
  // Nor does the answer come from the keep file, given as standard input.
  if (line.restoreGiven && !line.yes &&
      platform().isSameFile(console.in, line.restoreFile.c_str()) == 1) {
    return optionError(console, messages::kRestoreFileIsStandardInput);
  }
  // The answer cannot come from the stream the IDs come from.
  if (line.fromGiven && line.fromFile == kStandardInputName && !line.yes) {
    return optionError(console, messages::kFromStandardInputNeedsYes);
  }
  // Nor from the list's own file given as standard input under another name
  // (/dev/stdin, /dev/fd/0, a redirect of the list itself).
  if (line.fromGiven && line.fromFile != kStandardInputName && !line.yes &&
      platform().isSameFile(console.in, line.fromFile.c_str()) == 1) {
    return optionError(console, messages::kFromFileIsStandardInput);
  }
  return true;
}

int runRequest(int argc, const char* const* argv, std::string_view programPath,
               const Console& console) {
  // Answered before anything is loaded.
  switch (requestOf(argc, argv)) {
    case Request::kHelp:
      showHelp(programPath, console);
      return kExitSuccess;
    case Request::kVersion:
      showVersion(console);
      return kExitSuccess;
    case Request::kRun:
      break;
  }
  // A run in the same process as an earlier one starts as the first did.
  restartSharedTimeText();
  const HostOption host = takeHostOption(argc, argv);
  std::string hostProgram(programPath);
  const HostSource source = host.dir ? HostSource::kNamed : HostSource::kProgram;
  put(console.out, messages::kBanner);
  warnUnreadableSettings(console);
  if (host.missingValue) return refuse(console, messages::kUsage);
  if (host.dir) {
    if (!hostFolderUsable(*host.dir, console)) return kExitFailure;
    hostProgram = hostProgramPath(*host.dir);
  }
  HostConfig config(hostProgram);
  if (!loadHostConfig(config, argc > 0 ? argv[0] : "", hostProgram, console,
                      ConfigRefusal::kOnOutput, source)) {
    return kExitFailure;
  }
  CommandLine line;
  line.hostSource = source;
  if (!parseArguments(static_cast<int>(host.rest.size()), host.rest.data(), &line)) {
    return refuse(console, messages::kUsage);
  }
  if (line.lastRecordMode && line.idArg[0] != '\0') {
    return refuse(console, messages::kIdWithLastRecord);
  }
  if (!longOptionsFit(line, console)) return kExitFailure;
  return runOperation(config, line, console);
}

}  // namespace

int runProgram(int argc, const char* const* argv, std::string_view programPath,
               const Console& console) {
  // A run that did what it was asked but could not tell it ends as a failure.
  return finishOutput(console, runRequest(argc, argv, programPath, console));
}

}  // namespace kx
