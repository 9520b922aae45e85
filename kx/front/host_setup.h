// The host folder and its KX.BIN, taken the same way by every program of
// the front end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "kx/config/host_config.h"
#include "kx/front/console.h"
#include "kx/member/member_id.h"
#include "kx/member/store_result.h"

namespace kx {

// Where the refusal of a missing or faulty KX.BIN goes: standard output, as
// the host system defines it for mbzap, or standard error, for a program
// whose standard output holds only what was asked for.
enum class ConfigRefusal { kOnOutput, kOnError };

// Where the host folder comes from: the program file's own folder, or the
// folder that --host names.
enum class HostSource { kProgram, kNamed };

// The folder --host names, when it is one; else refused on standard error
// with the line that says why. Nothing is made.
bool hostFolderUsable(const std::string& dir, const Console& console);
// A program path in `dir` whose folder a HostConfig takes for its home:
// the folder's KX.BIN.
std::string hostProgramPath(const std::string& dir);

// Loads `config`, whose home folder was taken from `programPath`. A home
// folder that cannot be found or is too long is refused on standard error,
// a missing or faulty KX.BIN where `refusal` says, each with the line that
// says where and why (`argv0` names the program that could not be found; a
// KX.BIN that is not there is told with the folder it was looked for in).
// True when the configuration is loaded.
bool loadHostConfig(HostConfig& config, std::string_view argv0, std::string_view programPath,
                    const Console& console, ConfigRefusal refusal = ConfigRefusal::kOnOutput,
                    HostSource source = HostSource::kProgram);

// The member file's name in the home folder.
inline constexpr const char* kMemberFileName = "ID.DAT";

// Refuses a home folder too long for the path of the member file, with the
// line that gives that path. The exit status of a refusal.
int refuseMemberPathTooLong(const HostConfig& config, const Console& console,
                            HostSource source = HostSource::kProgram);

// Refuses a member file that could not be read (another program holds it, or
// it fails), with the line that says where and why. The exit status of a refusal.
int refuseUnreadable(const Console& console, const char* path, StoreResult result);

// Refuses an ID that names no record of a file of `recordCount` records,
// with the range of member IDs the file holds (records 1 to the last, under
// `names`), or none. The exit status of a refusal.
int refuseInvalidId(const Console& console, const MemberIdNames& names, std::int32_t recordCount);

// Writes for --help the folder that a program file at `programPath` takes its
// files from, or that it cannot be found.
void sayHomeFolder(std::FILE* stream, std::string_view programPath);

}  // namespace kx
