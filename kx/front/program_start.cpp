// The start of a run both programs share: the steps program_start.h names,
// each program calling them in its own order.
#include "kx/front/program_start.h"

#include <cstring>

#include "kx/front/messages.h"
#include "kx/member/member_id.h"

namespace kx {
namespace {

// The long option that `name` (the part after "--", up to any "=") names,
// by the program's rule; null for none, or for a cut name that more than one
// name begins with, as getopt_long refuses it.
const option* longOptionNamed(std::string_view name, const ProgramFace& face) {
  const option* found = nullptr;
  int matches = 0;
  for (const option* o = face.longOptions; o->name != nullptr; ++o) {
    const std::string_view known = o->name;
    if (known == name) return o;
    if (face.cutNames && !name.empty() && known.substr(0, name.size()) == name) {
      found = o;
      ++matches;
    }
  }
  return matches == 1 ? found : nullptr;
}

bool isHost(const option* o) { return o != nullptr && std::strcmp(o->name, "host") == 0; }

void showHelp(std::FILE* stream, const ProgramFace& face, std::string_view programPath,
              const Console& console) {
  std::fflush(console.out);
  put(stream, face.usage);
  put(stream, face.help);
  sayHomeFolder(stream, programPath);
}

}  // namespace

StartArguments readStartArguments(int argc, const char* const* argv, const ProgramFace& face) {
  StartArguments arguments;
  if (argc > 0) arguments.rest.push_back(argv[0]);
  const auto ask = [&arguments](Request request) {
    if (arguments.request == Request::kRun) arguments.request = request;
  };
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (optionsEnded) {
      arguments.rest.push_back(argv[i]);
      continue;
    }
    if (face.unixStyle) {
      if (arg == "--") {
        optionsEnded = true;
        arguments.rest.push_back(argv[i]);
        continue;
      }
      if (arg == "-h") ask(Request::kHelp);
      if (arg.size() >= 2 && (arg[0] == '-' || arg[0] == '/') && arg[1] == '?') {
        ask(Request::kHelpOnError);
      }
    }
    // A long option: "--NAME" or "--NAME=VALUE" ("--" alone is none).
    if (arg.size() <= 2 || arg.substr(0, 2) != "--") {
      arguments.rest.push_back(argv[i]);
      continue;
    }
    if (arg == "--help") ask(Request::kHelp);
    if (arg == "--version") ask(Request::kVersion);
    if (arg == "--help" || arg == "--version") {
      arguments.rest.push_back(argv[i]);
      continue;
    }
    const std::size_t equals = arg.find('=');
    const bool valueGiven = equals != std::string_view::npos;
    const option* o = longOptionNamed(arg.substr(2, valueGiven ? equals - 2 : arg.npos), face);
    if (!arguments.unknownOption && (o == nullptr || (valueGiven && o->has_arg == no_argument))) {
      arguments.unknownOption = std::string(o == nullptr ? arg : arg.substr(0, equals));
      arguments.valueNotTaken = o != nullptr;
    }
    // The value, "--NAME VALUE": never a request or an option.
    const bool takesNext = o != nullptr && o->has_arg == required_argument && !valueGiven;
    if (isHost(o)) {
      if (valueGiven) {
        arguments.host = std::string(arg.substr(equals + 1));
      } else if (i + 1 < argc) {
        arguments.host = argv[++i];
      } else {
        arguments.hostMissing = true;
      }
      continue;
    }
    arguments.rest.push_back(argv[i]);
    if (takesNext && i + 1 < argc) arguments.rest.push_back(argv[++i]);
  }
  return arguments;
}

std::optional<int> answerRequest(const StartArguments& arguments, const ProgramFace& face,
                                 std::string_view programPath, const Console& console) {
  switch (arguments.request) {
    case Request::kHelp:
      showHelp(console.out, face, programPath, console);
      return kExitSuccess;
    case Request::kHelpOnError:
      showHelp(console.err, face, programPath, console);
      return kExitFailure;
    case Request::kVersion:
      say(console.out, messages::kVersion, console.program, KX_VERSION);
      return kExitSuccess;
    case Request::kRun:
      break;
  }
  return std::nullopt;
}

std::optional<int> refuseUnknownOption(const StartArguments& arguments, const ProgramFace& face,
                                       const Console& console) {
  if (!arguments.unknownOption) return std::nullopt;
  report(console, arguments.valueNotTaken ? messages::kNoValueTaken : messages::kUnknownOption,
         console.program, arguments.unknownOption->c_str());
  if (face.usageAfterErrors) put(console.err, face.usage);
  put(console.err, face.tryHelp);
  return kExitFailure;
}

RunHost::RunHost(const StartArguments& arguments, ConfigRefusal refusal, std::string_view argv0,
                 std::string_view programPath, const Console& console)
    : source_(arguments.host ? HostSource::kNamed : HostSource::kProgram),
      programPath_(arguments.host ? hostProgramPath(*arguments.host) : std::string(programPath)),
      config_(programPath_) {
  if (arguments.host && !hostFolderUsable(*arguments.host, console)) return;
  loaded_ = loadHostConfig(config_, argv0, programPath_, console, refusal, source_);
}

bool memberFilePath(const HostConfig& config, HostSource source, const Console& console,
                    char (&path)[kMaxPath]) {
  if (config.homePath(path, sizeof path, kMemberFileName) != nullptr) return true;
  refuseMemberPathTooLong(config, console, source);
  return false;
}

std::int32_t typedIdRecord(std::string_view shiftJis, const HostConfig& config,
                           std::int32_t recordCount) {
  if (shiftJis.size() > kTypedIdBytes || shiftJis.find('\0') != std::string_view::npos) {
    return kNoRecord;
  }
  return resolveMemberId(std::string(shiftJis).c_str(), config, recordCount);
}

}  // namespace kx
