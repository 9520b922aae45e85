// A test of the level change on a disk that fails: every call the change
// makes on the member file fails in turn, the first, the second, and so on
// until the change goes through, through the library's FailingPlatform.
// Each failure must be told as a failure and leave ID.DAT as it was, byte
// for byte; the run that goes through must have changed the level alone.
// Ends with 0 when all of that holds.
#include <kx/config/host_config.h>
#include <kx/member/member_id.h>
#include <kx/member/member_record.h>
#include <kx/member/member_store.h>
#include <kx/sys/platform_fakes.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "level_change.h"

namespace {

using Bytes = std::vector<char>;

constexpr std::uint16_t kKey = 0x1234;

Bytes contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int fail(const std::string& what) {
  std::fprintf(stderr, "level_change_test: %s\n", what.c_str());
  return 1;
}

// A member file of the SYSOP and three members, all level 2, made through
// the library itself.
bool makeMembers(const std::string& path, const kx::HostConfig& config) {
  kx::MemberStore store(kx::nativePlatform(), kKey);
  if (!store.bind(path.c_str(), kx::MemberIdNames::of(config), kx::IfMissing::kCreate))
    return false;
  const char* handles[] = {"The Sysop", "Ann", "Bob", "Cy"};
  for (const char* handle : handles) {
    kx::MemberRecord record;
    record.reset(&config);
    record.handle.assign(handle);
    record.setLevel(2);
    if (!store.append(record, &config).done()) return false;
  }
  return true;
}

int run(const std::filesystem::path& folder) {
  kx::HostConfig config(kx::HostFolder{folder.string()});
  config.sysopId.assign("SYSOP");
  config.guestId.assign("GUEST");
  config.idPrefix.assign("AB");
  const std::string path = (folder / "ID.DAT").string();
  if (!makeMembers(path, config)) return fail("the member file cannot be made");
  const Bytes before = contentOf(path);

  int failures = 0;
  for (int n = 1;; ++n) {
    if (n > 100) return fail("the change never goes through");
    kx::FailingPlatform disk;
    disk.failCall = n;
    kx::StoreResult result = kx::StoreResult::kDone;
    kx::MemberRecord record;
    std::int16_t was = -1;
    {
      kx::MemberStore store(disk, kKey);
      if (!store.bind(path.c_str(), kx::MemberIdNames::of(config))) return fail("bind");
      result = changeLevel(store, config, "AB000002", 5, record, &was);
    }  // the store's file closed before the platform goes
    if (disk.failed == 0) {
      // Past the last call: the change went through, and changed the level alone.
      if (!result.done() || was != 2 || record.level != 5) return fail("the change is not done");
      kx::MemberStore check(kx::nativePlatform(), kKey);
      if (!check.bind(path.c_str(), kx::MemberIdNames::of(config))) return fail("bind");
      kx::MemberRecord back;
      if (!check.read(back, 2, kx::kNoRollover).done() || back.level != 5) {
        return fail("the file does not hold level 5");
      }
      break;
    }
    ++failures;
    if (result.done()) return fail("call " + std::to_string(n) + " failed, and it was told done");
    if (contentOf(path) != before) return fail("call " + std::to_string(n) + " changed ID.DAT");
  }
  std::printf("level change: %d failing calls, each told and each left ID.DAT as it was\n",
              failures);
  return failures > 0 ? 0 : fail("no call failed");
}

}  // namespace

int main() {
  std::string folder = (std::filesystem::temp_directory_path() / "kx-level-change-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) return fail("no temporary folder");
  const int status = run(folder);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return status;
}
