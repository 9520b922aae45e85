#include "kx/front/host_setup.h"

#include <cerrno>
#include <string>

#include "kx/front/messages.h"
#include "kx/sys/path_rules.h"
#include "kx/sys/platform.h"

namespace kx {

bool loadHostConfig(HostConfig& config, std::string_view argv0, std::string_view programPath,
                    const Console& console, ConfigRefusal refusal) {
  switch (config.homeState()) {
    case HomeState::kKnown:
      break;
    case HomeState::kUnknown:
      refuse(console, messages::kHomeUnknown);
      reportWhere(console, argv0, "cannot find the program file");
      return false;
    case HomeState::kTooLong:
      refuse(console, messages::kHomeTooLong);
      reportWhere(console, folderOf(kNativePathStyle, programPath), reasonOf(ENAMETOOLONG));
      return false;
  }
  int why = 0;
  if (config.load(&why) != 0) {
    if (refusal == ConfigRefusal::kOnOutput) {
      put(console.out, messages::kConfigFaulty);
    } else {
      refuse(console, messages::kConfigFaulty);
    }
    char path[kMaxPath];
    if (config.configPath(path, sizeof path) == nullptr) path[0] = '\0';
    reportWhere(console, path, why == 0 ? "shorter than 2048 bytes" : reasonOf(why));
    return false;
  }
  return true;
}

int refuseMemberPathTooLong(const HostConfig& config, const Console& console) {
  refuse(console, messages::kHomeTooLong);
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
  const HostConfig config(programPath);
  if (config.homeState() == HomeState::kKnown) {
    put(stream, messages::kHelpFolder);
    putSystemText(stream, config.homeDir.chars());
    put(stream, "\n");
  } else {
    put(stream, messages::kHelpNoFolder);
  }
}

int refuseInvalidId(const Console& console, const MemberIdNames& names, std::int32_t recordCount) {
  IdText first, last;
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
