// A test of the level change on a disk that fails: every call the change
// makes on the member file fails in turn, the first, the second, and so on
// until the change goes through, through the library's FailingPlatform.
// Each failure must be told as a failure and leave ID.DAT as it was, byte
// for byte; the run that goes through must have changed the level alone.
// And a node that changes the member's level between the read and the
// update: the level told as the one before is the one the update replaced.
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
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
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

// The level change through a store of its own on `platform`, its file
// closed before the platform goes; false when the store cannot be bound.
bool changeThrough(kx::Platform& platform, const std::string& path, const kx::HostConfig& config,
                   const char* id, std::int16_t level, kx::MemberRecord& record,
                   kx::StoreResult* result, std::int16_t* was) {
  kx::MemberStore store(platform, kKey);
  if (!store.bind(path.c_str(), kx::MemberIdNames::of(config))) return false;
  *result = changeLevel(store, config, id, level, record, was);
  return true;
}

// The built-in platform, but for a node's change made once, just before the
// first exclusive lock taken on a file it opened: between the read of a
// record and its update.
class NodeBetween final : public kx::PlatformWrapper {
 public:
  explicit NodeBetween(std::function<void()> node)
      : PlatformWrapper(kx::nativePlatform()), node_(std::move(node)) {}

  std::unique_ptr<kx::File> open(const char* path, kx::FileMode mode) override {
    std::unique_ptr<kx::File> file = PlatformWrapper::open(path, mode);
    if (file == nullptr) return nullptr;
    return std::make_unique<Locks>(*this, std::move(file));
  }

 private:
  class Locks final : public kx::FileWrapper {
   public:
    Locks(NodeBetween& platform, std::unique_ptr<kx::File> file)
        : FileWrapper(std::move(file)), platform_(platform) {}
    kx::LockTry tryLock(kx::LockKind kind, std::int64_t offset, std::int64_t length) override {
      if (kind == kx::LockKind::kExclusive && platform_.node_) {
        const std::function<void()> node = std::move(platform_.node_);
        platform_.node_ = nullptr;
        node();
      }
      return target().tryLock(kind, offset, length);
    }

   private:
    NodeBetween& platform_;
  };

  std::function<void()> node_;
};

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
    if (!changeThrough(disk, path, config, "AB000002", 5, record, &result, &was)) {
      return fail("bind");
    }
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
  if (failures == 0) return fail("no call failed");
  std::printf("level change: %d failing calls, each told and each left ID.DAT as it was\n",
              failures);

  // A node sets AB000003's level to 3 after the change has read it (at 2).
  NodeBetween node([&] {
    kx::MemberStore other(kx::nativePlatform(), kKey);
    kx::MemberRecord r;
    if (!other.bind(path.c_str(), kx::MemberIdNames::of(config)) ||
        !other
             .update(
                 r, 3, [](kx::MemberRecord& m) { return m.setLevel(3); }, kx::kCommit)
             .done()) {
      std::fprintf(stderr, "level_change_test: the node's change failed\n");
    }
  });
  kx::StoreResult result = kx::StoreResult::kDone;
  kx::MemberRecord record;
  std::int16_t was = -1;
  if (!changeThrough(node, path, config, "AB000003", 6, record, &result, &was)) return fail("bind");
  if (!result.done() || record.level != 6) return fail("the change beside a node is not done");
  if (was != 3) {
    return fail("the level before is told as " + std::to_string(was) +
                ", not the 3 the change replaced");
  }
  std::printf("level change: the level before is the one replaced under the lock\n");
  return 0;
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
