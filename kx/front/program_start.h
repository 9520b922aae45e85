// The start of a run, the same for both programs: what the arguments ask
// before anything is loaded (--help, --version, a long option the program
// does not know), the host (--host or the program file's folder) with its
// KX.BIN, ID.DAT's path in it, and the rule for a member ID typed or listed.
// Each program calls these steps in its own order and reads the rest of its
// arguments itself.
#pragma once

#include <getopt.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kx/config/host_config.h"
#include "kx/front/console.h"
#include "kx/front/host_setup.h"
#include "kx/sys/platform.h"

namespace kx {

// What differs between the programs at their start.
struct ProgramFace {
  // The program's long options in getopt_long's form, ended by a null name;
  // --help and --version are not among them.
  const option* longOptions;
  // getopt_long's rule: a name may be cut to a beginning that only one name
  // has (mblist); else only whole names count (mbzap).
  bool cutNames;
  // "--" ends the options; -h asks for the help, and -? and /? for the help
  // on standard error (mblist). Without it, -? and /? are the program's own.
  bool unixStyle;
  const char* usage;
  const char* help;     // after the usage
  const char* tryHelp;  // the line after a usage error
  // A usage error is followed by the usage too, before tryHelp.
  bool usageAfterErrors;
};

// What a run asks before anything is loaded.
enum class Request {
  kRun,
  kHelp,
  kVersion,
  kHelpOnError,  // -? or /? of a program in the Unix style: the help, status 255
};

// The arguments as the start reads them. The value of a long option (the
// argument after --host or --from) is never taken for a request or an option.
struct StartArguments {
  Request request = Request::kRun;
  // The first argument that looks like a long option of no name the program
  // knows (as typed), or one that gives a value to an option that takes none.
  std::optional<std::string> unknownOption;
  bool valueNotTaken = false;       // unknownOption is a known option given a value
  std::optional<std::string> host;  // --host DIR, --host=DIR: the last one
  bool hostMissing = false;         // --host came last, without its DIR
  // The program name and every argument but --host and its DIR, in order.
  std::vector<const char*> rest;
};

StartArguments readStartArguments(int argc, const char* const* argv, const ProgramFace& face);

// Answers --help, --version and the Unix style's -? (the exit status), or
// nothing for a run.
std::optional<int> answerRequest(const StartArguments& arguments, const ProgramFace& face,
                                 std::string_view programPath, const Console& console);

// Refuses a long option that the program does not know, or a value given to
// one that takes none: "PROGRAM: unknown option --frm". The exit status, or
// nothing when there is none.
std::optional<int> refuseUnknownOption(const StartArguments& arguments, const ProgramFace& face,
                                       const Console& console);

// The host of a run: the folder --host names, else the program file's own,
// and its KX.BIN loaded. A folder that is not there, a home folder that
// cannot be found or is too long, and a missing or faulty KX.BIN are
// refused (the last where `refusal` says); nothing is made.
class RunHost {
 public:
  RunHost(const StartArguments& arguments, ConfigRefusal refusal, std::string_view argv0,
          std::string_view programPath, const Console& console);
  RunHost(const RunHost&) = delete;
  RunHost& operator=(const RunHost&) = delete;

  bool loaded() const { return loaded_; }
  const HostConfig& config() const { return config_; }
  HostSource source() const { return source_; }

 private:
  HostSource source_;
  std::string programPath_;  // a program path whose folder is the host's
  HostConfig config_;
  bool loaded_ = false;
};

// ID.DAT's path in the home folder of `config`, into `path`; a folder too
// long for it is refused (false).
bool memberFilePath(const HostConfig& config, HostSource source, const Console& console,
                    char (&path)[kMaxPath]);

// The most bytes a member ID may have, typed or on a line of a list, in its
// Shift-JIS form: a longer text names no member.
inline constexpr std::size_t kTypedIdBytes = 79;
// The most bytes a line of a list may have in another codeset (UTF-8) whose
// Shift-JIS form may still be an ID: a Shift-JIS byte becomes 3 at the most.
inline constexpr std::size_t kListedIdBytes = 3 * kTypedIdBytes;

// The record that a member ID names, typed on the command line or read from
// a list, in its Shift-JIS form, by the one rule of both programs: longer
// than kTypedIdBytes, or with a byte 0, it names none (kNoRecord); else as
// resolveMemberId reads it in a file of `recordCount` records.
std::int32_t typedIdRecord(std::string_view shiftJis, const HostConfig& config,
                           std::int32_t recordCount);

}  // namespace kx
