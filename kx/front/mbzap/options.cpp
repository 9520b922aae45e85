#include "kx/front/mbzap/options.h"

#include <cstring>
#include <string>

#include "kx/front/mbzap/member_ops.h"
#include "kx/front/messages.h"
#include "kx/front/program_start.h"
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

bool parseArguments(int argc, const char* const* argv, ZapRequest* line) {
  line->idArg.clear();
  line->idArgNotShiftJis = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // The long options are whole words; any other "--NAME" was refused at
    // the start, and "--" alone is a DOS option, ignored.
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
    line->idArg = line->idArgNotShiftJis ? arg : id;  // given, but then it names no member
  }
  return true;
}

namespace {

// mbzap's long options, as the start reads them: whole words only.
const option kLongOptions[] = {
    {"yes", no_argument, nullptr, 0},
    {"trim", no_argument, nullptr, 0},
    {"from", required_argument, nullptr, 0},
    {"keep", required_argument, nullptr, 0},
    {"restore", required_argument, nullptr, 0},
    {"host", required_argument, nullptr, 0},
    {nullptr, 0, nullptr, 0},
};

const ProgramFace kFace = {
    .longOptions = kLongOptions,
    .cutNames = false,
    .unixStyle = false,
    .usage = messages::kUsage,
    .help = messages::kHelp,
    .tryHelp = messages::kTryHelp,
    .usageAfterErrors = false,
};

// A usage error of the long options: what is wrong, then where to look.
bool optionError(const Console& console, const char* format, const char* a = "",
                 const char* b = "") {
  report(console, format, a, b);
  put(console.err, messages::kTryHelp);
  return false;
}

// The long options ask for one operation, and --from - for its answer too.
bool longOptionsFit(const ZapRequest& line, const Console& console) {
  if (line.fromMissing) return optionError(console, messages::kNeedsFile, "--from");
  if (line.keepMissing) return optionError(console, messages::kNeedsFile, "--keep");
  if (line.restoreMissing) return optionError(console, messages::kNeedsFile, "--restore");
  const bool id = !line.idArg.empty();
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
  const StartArguments start = readStartArguments(argc, argv, kFace);
  // Answered before anything is loaded.
  if (const auto answered = answerRequest(start, kFace, programPath, console)) return *answered;
  // A run in the same process as an earlier one starts as the first did.
  restartSharedTimeText();
  put(console.out, messages::kBanner);
  warnUnreadableSettings(console);
  if (const auto refused = refuseUnknownOption(start, kFace, console)) return *refused;
  if (start.hostMissing) return refuse(console, messages::kUsage);
  const RunHost host(start, ConfigRefusal::kOnOutput, argc > 0 ? argv[0] : "", programPath,
                     console);
  if (!host.loaded()) return kExitFailure;
  ZapRequest line;
  line.hostSource = host.source();
  if (!parseArguments(static_cast<int>(start.rest.size()), start.rest.data(), &line)) {
    return refuse(console, messages::kUsage);
  }
  if (line.lastRecordMode && !line.idArg.empty()) {
    return refuse(console, messages::kIdWithLastRecord);
  }
  if (!longOptionsFit(line, console)) return kExitFailure;
  return runOperation(host.config(), line, console);
}

}  // namespace

int runProgram(int argc, const char* const* argv, std::string_view programPath,
               const Console& console) {
  // A run that did what it was asked but could not tell it ends as a failure.
  return finishOutput(console, runRequest(argc, argv, programPath, console));
}

}  // namespace kx
