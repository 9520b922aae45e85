// Lists the members of a host, one line a record: its member ID, its level
// and its handle (the handle's bytes as stored, Shift-JIS). The member file
// is read in blocks, each under the host's shared lock, and never written.
//
//   list_members HOST_FOLDER
#include <kx/config/host_config.h>
#include <kx/member/member_id.h>
#include <kx/member/member_scan.h>
#include <kx/sys/platform.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

int fail(const char* what, const char* why) {
  std::fprintf(stderr, "list_members: %s: %s\n", what, why);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: list_members HOST_FOLDER\n");
    return 2;
  }
  kx::HostConfig config(kx::HostFolder{argv[1]});
  if (config.homeState() != kx::HomeState::kKnown) return fail(argv[1], "no host folder");
  int error = 0;
  if (config.load(&error) != 0) {
    return fail("KX.BIN", error != 0 ? std::strerror(error) : "shorter than 2048 bytes");
  }
  char path[kx::kMaxPath];
  if (config.homePath(path, sizeof path, "ID.DAT") == nullptr) return fail(argv[1], "too long");
  const kx::MemberIdNames names = kx::MemberIdNames::of(config);

  kx::MemberScan scan;
  kx::StoreResult result = scan.open(path);
  while (result.done() && (result = scan.next()).done()) {
    for (std::int32_t i = 0; i < scan.count(); ++i) {
      kx::IdText id;
      kx::memberIdOf(scan.first() + i, names, id);
      std::printf("%-8s %d %s\n", id.chars(), scan.plainLevel(i), scan.plainHandle(i).chars());
    }
  }
  // The end of the file is the end of the list; anything else is a fault.
  if (!result.notThere()) {
    return fail(path, result.busy() ? "in use" : std::strerror(result.error()));
  }
  if (scan.partialBytes() != 0) {
    std::fprintf(stderr, "list_members: %s: %zu bytes after the last record\n", path,
                 scan.partialBytes());
  }
  return 0;
}
