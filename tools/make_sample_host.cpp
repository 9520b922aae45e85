// Makes a sample host folder: KX.BIN with a SYSOP name, a guest name and an
// ID prefix, and ID.DAT with the SYSOP and a few members, written through
// the library as the host's own tools would. A record count makes a bigger
// host: the members past the first few are written in blocks, records as
// the library makes them, stored masked as the host stores them.
//
//   make_sample_host FOLDER [RECORDS]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "kx/config/host_config.h"
#include "kx/member/member_file.h"
#include "kx/member/member_record.h"
#include "kx/member/scramble.h"
#include "kx/sys/platform.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: make_sample_host FOLDER [RECORDS]\n"
               "  RECORDS: the records of ID.DAT, the SYSOP's included (1 or more, default 5)\n");
  return 2;
}

int fail(const std::string& what, int error) {
  std::fprintf(stderr, "make_sample_host: %s: %s\n", what.c_str(),
               error != 0 ? std::strerror(error) : "failed");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return usage();
  const std::string folder = argv[1];
  long records = 5;
  if (argc == 3) {
    char* end = nullptr;
    errno = 0;
    records = std::strtol(argv[2], &end, 10);
    if (errno != 0 || *end != '\0' || records < 1 || records > 1048576) return usage();
  }
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) return fail(folder, made.value());

  // The configuration of a program file in that folder.
  kx::HostConfig config(folder + "/mbzap");
  config.sysopId.assign("SYSOP");
  config.guestId.assign("GUEST");
  config.idPrefix.assign("AB");
  config.newMemberCode.assign("welcome");
  errno = 0;
  if (config.save() != 0) return fail(folder + "/KX.BIN", errno);

  char path[kx::kMaxPath];
  if (config.homePath(path, sizeof path, "ID.DAT") == nullptr) {
    return fail(folder + "/ID.DAT", ENAMETOOLONG);
  }
  std::remove(path);
  kx::DefaultStore::instance().bind(path, kx::MemberIdNames::of(config));
  // Handles in Shift-JIS: the SYSOP, then yamada, suzuki, tanaka (hiragana) and KATO.
  const char* handles[] = {
      "\x83\x56\x83\x58\x83\x65\x83\x80",  // システム (system)
      "\x82\xE2\x82\xDC\x82\xBE",          // やまだ
      "\x82\xB7\x82\xB8\x82\xAB",          // すずき
      "\x82\xBD\x82\xC8\x82\xA9",          // たなか
      "KATO",
  };
  const long named = static_cast<long>(sizeof handles / sizeof handles[0]);
  for (long n = 0; n < records && n < named; ++n) {
    kx::MemberRecord record;
    record.reset(&config);
    record.handle.assign(handles[n]);
    record.setLevel(2);
    errno = 0;
    if (record.append(&config).code() != 0) return fail(path, errno);
  }
  kx::DefaultStore::instance().unbind();
  if (records > named) {
    // The rest in blocks: MEMBER000005 and on, every tenth an erased member.
    std::FILE* file = kx::platform().openFile(path, kx::FileMode::kUpdate);
    if (file == nullptr || std::fseek(file, 0, SEEK_END) != 0) return fail(path, errno);
    std::vector<unsigned char> block;
    kx::MemberRecord record;
    for (long n = named; n < records; ++n) {
      record.reset(&config);
      char handle[kx::HandleText::kWidth + 1];
      std::snprintf(handle, sizeof handle, "MEMBER%06ld", n % 1000000);
      record.handle.assign(handle);
      record.setLevel(n % 10 == 0 ? 0 : 2);
      record.recordNo = static_cast<std::int32_t>(n);
      kx::StoredMemberRecord stored = record;
      if (stored.scrambled != 0) kx::maskRecord(stored);
      block.insert(block.end(), stored.bytes(), stored.bytes() + kx::kRecordSize);
      if (block.size() >= (std::size_t{1} << 22) || n + 1 == records) {
        if (std::fwrite(block.data(), 1, block.size(), file) != block.size()) {
          const int error = errno;
          std::fclose(file);
          return fail(path, error);
        }
        block.clear();
      }
    }
    if (std::fclose(file) != 0) return fail(path, errno);
  }
  std::printf("sample host: %s (KX.BIN, ID.DAT with %ld records)\n", folder.c_str(), records);
  return 0;
}
