// Changes a member's level beside a running host, and says what it did:
//
//   change_level HOST_FOLDER ID LEVEL
//   AB000002 2 -> 5
//
// Ends with 0 when the level was changed and is on the disk, else 1.
#include <kx/config/host_config.h>
#include <kx/member/member_record.h>
#include <kx/member/member_store.h>
#include <kx/member/scramble.h>
#include <kx/sys/platform.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "level_change.h"

namespace {

int fail(const char* what, const char* why) {
  std::fprintf(stderr, "change_level: %s: %s\n", what, why);
  return 1;
}

const char* reasonOf(const kx::StoreResult& result) {
  if (result.notThere()) return "no such member";
  if (result.declined()) return "not a level (0 to 7)";
  if (result.changed()) return "the record was given to another member meanwhile";
  if (result.replaced()) return "the member file was replaced meanwhile";
  if (result.busy()) return "in use";
  return std::strerror(result.error() != 0 ? result.error() : EIO);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: change_level HOST_FOLDER ID LEVEL\n");
    return 2;
  }
  char* end = nullptr;
  errno = 0;
  const long level = std::strtol(argv[3], &end, 10);
  if (errno != 0 || *end != '\0' || level < INT16_MIN || level > INT16_MAX) {
    return fail(argv[3], "not a number");
  }
  kx::HostConfig config(kx::HostFolder{argv[1]});
  int error = 0;
  if (config.load(&error) != 0) {
    return fail("KX.BIN", error != 0 ? std::strerror(error) : "shorter than 2048 bytes");
  }
  char path[kx::kMaxPath];
  if (config.homePath(path, sizeof path, "ID.DAT") == nullptr) return fail(argv[1], "too long");

  // The host's file as it is: a mistyped folder makes none.
  kx::MemberStore store(kx::platform(), kx::scrambleKeyFromEnvironment().key);
  if (!store.bind(path, kx::MemberIdNames::of(config))) return fail(path, "too long");
  kx::MemberRecord record;
  std::int16_t before = 0;
  const kx::StoreResult changed =
      changeLevel(store, config, argv[2], static_cast<std::int16_t>(level), record, &before);
  if (!changed.done()) return fail(argv[2], reasonOf(changed));
  std::printf("%s %d -> %d\n", record.idText.chars(), before, static_cast<int>(record.level));
  return 0;
}
