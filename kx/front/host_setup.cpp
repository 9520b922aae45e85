/*
 * Turns a host folder into a loaded configuration, or into a refusal that names the path and the
 * reason. A named folder is tested by hostFolderUsable, then hostProgramPath gives it the shape of
 * a program path, so that HostConfig finds its home the same way for both sources. loadHostConfig
 * follows and leaves the caller one bool to test. The functions that only refuse print their lines
 * and hand back kExitFailure, so a caller can return their result directly.
 */
#include "kx/front/host_setup.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "kx/front/messages.h"
#include "kx/sys/file_helpers.h"
#include "kx/sys/path_rules.h"
#include "kx/sys/platform.h"

namespace kx {

namespace {

// The refusal of a host folder too long for the paths of its files.
const char* tooLongText(HostSource source) {
  return source == HostSource::kNamed ? messages::kHostTooLong : messages::kHomeTooLong;
}

}  // namespace

bool hostFolderUsable(const std::string& dir, const Console& console) {
  if (platform().isDirectory(dir.c_str()) != 0) return true;
  // Cleared so that an errno value left by isDirectory is not taken for the reason fileExists
  // failed; when none is set, ENOENT stands in.
  errno = 0;
  // Looked at read-only, never made; a file there is no folder.
  const int why = fileExists(dir.c_str()) != 0 ? ENOTDIR : (errno != 0 ? errno : ENOENT);
  reportWhere(console, dir, reasonOf(why));
  return false;
}

std::string hostProgramPath(const std::string& dir) {
  std::string path = dir;
  // A folder that already ends in a separator gets no second one, and an empty one gives the bare
  // file name, not a path at the root.
  if (!path.empty() && !endsWithSeparator(kNativePathStyle, path)) {
    path += separatorOf(kNativePathStyle);
  }
  return path + kConfigFileName;
}

bool loadHostConfig(HostConfig& config, std::string_view argv0, std::string_view programPath,
                    const Console& console, ConfigRefusal refusal, HostSource source) {
  switch (config.homeState()) {
    case HomeState::kKnown:
      break;
    case HomeState::kUnknown:
      refuse(console, messages::kHomeUnknown);
      reportWhere(console, argv0, "cannot find the program file");
      return false;
    case HomeState::kTooLong:
      refuse(console, tooLongText(source));
      reportWhere(console, folderOf(kNativePathStyle, programPath), reasonOf(ENAMETOOLONG));
      return false;
  }
  int why = 0;
  // Reached only with a known home. A failure that leaves why at 0 has no errno value to tell and
  // is worded below as a file that is too short.
  if (config.load(&why) != 0) {
    if (refusal == ConfigRefusal::kOnOutput) {
      put(console.out, messages::kConfigFaulty);
    } else {
      refuse(console, messages::kConfigFaulty);
    }
    char path[kMaxPath];
    // When the path does not fit, an empty string is reported instead of unset bytes.
    if (config.configPath(path, sizeof path) == nullptr) path[0] = '\0';
    std::string reason = why == 0 ? "shorter than 2048 bytes" : reasonOf(why);
    // Not there at all: most often the wrong folder, not a faulty file.
    if (why == ENOENT) {
      reason += source == HostSource::kNamed ? " (the --host folder)"
                                             : " (the program's folder; --host DIR names another)";
    }
    reportWhere(console, path, reason);
    return false;
  }
  return true;
}

int refuseMemberPathTooLong(const HostConfig& config, const Console& console, HostSource source) {
  refuse(console, tooLongText(source));
  // Built in a std::string so that the path can be told in full, whatever its length.
  const std::string tooLong =
      std::string(config.homeDir.chars()) + separatorOf(kNativePathStyle) + kMemberFileName;
  reportWhere(console, tooLong, reasonOf(ENAMETOOLONG));
  return kExitFailure;
}

int refuseUnreadable(const Console& console, const char* path, StoreResult result) {
  refuse(console, result.busy() ? messages::kMemberFileBusy : messages::kMemberFileUnreadable);
  reportWhere(console, path, reasonOf(result));
  return kExitFailure;
}

void sayHomeFolder(std::FILE* stream, std::string_view programPath) {
  // Only the home state is asked for and load is not called, so the folder can be told without a
  // readable KX.BIN.
  const HostConfig config(programPath);
  switch (config.homeState()) {
    case HomeState::kKnown:
      put(stream, messages::kHelpFolder);
      putSystemText(stream, config.homeDir.chars());
      put(stream, "\n");
      break;
    case HomeState::kTooLong:
      put(stream, messages::kHelpFolderTooLong);
      putSystemText(stream, folderOf(kNativePathStyle, programPath).c_str());
      put(stream, "\n");
      break;
    case HomeState::kUnknown:
      put(stream, messages::kHelpNoFolder);
      break;
  }
}

int refuseInvalidId(const Console& console, const MemberIdNames& names, std::int32_t recordCount) {
  IdText first, last;
  // Record 0 is not counted as a member: 5 records give the IDs of records 1 and 4, while 1 or 0
  // records leave no range to show.
  if (recordCount > 1) {
    memberIdOf(1, names, first);
    memberIdOf(recordCount - 1, names, last);
  } else {
    first.assign(messages::kNoMembers);
    last.assign(messages::kNoMembers);
  }
  report(console, messages::kInvalidId, shownField(console.err, first.view()).c_str(),
         shownField(console.err, last.view()).c_str());
  return kExitFailure;
}

}  // namespace kx
