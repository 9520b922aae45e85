// A program built on the installed library alone: it makes a member file in
// a folder of its own, appends two members and reads the second one back,
// then copies the SYSOP into a second member file through a store of its own.
// Ends with 0 when everything read back is what was written.
#include <kx/member/member_file.h>
#include <kx/member/member_id.h>
#include <kx/member/member_record.h>
#include <kx/member/member_store.h>
#include <kx/member/scramble.h>
#include <kx/sys/platform.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "consumer: %s\n", what);
  return 1;
}

// Appends a member with this handle; true when the store says done.
bool appendMember(const char* handle) {
  kx::MemberRecord record;
  record.handle.assign(handle);
  return record.append(nullptr).done();
}

int run(const std::filesystem::path& folder) {
  const std::string path = (folder / "ID.DAT").string();
  kx::DefaultStore& store = kx::DefaultStore::instance();
  if (!store.bind(path.c_str(), kx::MemberIdNames::from("SYSOP", "GUEST", "AB"))) {
    return fail("bind refused the path");
  }
  // The first record of an empty file is the SYSOP's, the second AB000001.
  if (!appendMember("The Sysop") || !appendMember("First Member")) return fail("append failed");

  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error || size != 2 * kx::kRecordSize) return fail("ID.DAT is not two records long");

  kx::MemberRecord record;
  if (record.count() != 2) return fail("the store does not count two records");
  if (record.read(1, kx::kNoRollover).code() != 0) return fail("record 1 cannot be read");
  if (record.handle.view() != std::string_view("First Member"))
    return fail("wrong handle in record 1");
  if (record.idText.view() != std::string_view("AB000001")) return fail("record 1 is not AB000001");
  std::printf("%s %s\n", record.idText.chars(), record.handle.chars());

  if (!record.read(0, kx::kNoRollover).done()) return fail("record 0 cannot be read");
  if (record.idText.view() != std::string_view("SYSOP")) return fail("record 0 is not the SYSOP");

  // A second member file beside the first, in a store of the program's own.
  const std::string other = (folder / "NODE2.DAT").string();
  kx::MemberStore node2(kx::platform(), kx::scrambleKeyFromEnvironment().key);
  if (!node2.bind(other.c_str(), kx::MemberIdNames::from("ROOT", "VISITOR", "N2"),
                  kx::IfMissing::kCreate)) {
    return fail("the second store refused its path");
  }
  if (!node2.append(record, nullptr).done()) return fail("the SYSOP cannot be copied");
  if (!node2.read(record, 0, kx::kNoRollover).done()) return fail("node 2 has no record 0");
  if (record.idText.view() != std::string_view("ROOT"))
    return fail("record 0 of node 2 is not ROOT");
  std::int32_t records = 0;
  if (!node2.count(&records).done() || records != 1) return fail("node 2 does not hold one record");
  if (record.count() != 2) return fail("the first file changed");
  return 0;
}

}  // namespace

int main() {
  std::string folder = (std::filesystem::temp_directory_path() / "kx-consumer-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) return fail("no temporary folder");
  const int status = run(folder);
  kx::DefaultStore::instance().unbind();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return status;
}
