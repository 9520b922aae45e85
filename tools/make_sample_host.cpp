// Makes a sample host folder: KX.BIN with a SYSOP name, a guest name and an
// ID prefix, and ID.DAT with the SYSOP and a few members, written through
// the library as the host's own tools would.
#include <cstdio>
#include <string>

#include "kx/config/host_config.h"
#include "kx/member/member_file.h"
#include "kx/member/member_record.h"
#include "kx/sys/platform.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_host FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  // The configuration of a program file in that folder.
  kx::HostConfig config(folder + "/mbzap");
  config.sysopId.assign("SYSOP");
  config.guestId.assign("GUEST");
  config.idPrefix.assign("AB");
  config.newMemberCode.assign("welcome");
  if (config.save() != 0) {
    std::fprintf(stderr, "make_sample_host: cannot write %s/KX.BIN\n", folder.c_str());
    return 1;
  }

  char path[kx::kMaxPath];
  if (config.homePath(path, sizeof path, "ID.DAT") == nullptr) return 1;
  std::remove(path);
  kx::MemberFile::instance().bind(path, kx::MemberIdNames::of(config));
  // Handles in Shift-JIS: the SYSOP, then yamada, suzuki, tanaka (hiragana) and KATO.
  const char* handles[] = {
      "\x83\x56\x83\x58\x83\x65\x83\x80",  // システム (system)
      "\x82\xE2\x82\xDC\x82\xBE",          // やまだ
      "\x82\xB7\x82\xB8\x82\xAB",          // すずき
      "\x82\xBD\x82\xC8\x82\xA9",          // たなか
      "KATO",
  };
  for (const char* handle : handles) {
    kx::MemberRecord record;
    record.reset(&config);
    record.handle.assign(handle);
    record.setLevel(2);
    if (record.append(&config) != 0) {
      std::fprintf(stderr, "make_sample_host: cannot append to %s\n", path);
      return 1;
    }
  }
  std::printf("sample host: %s (KX.BIN, ID.DAT with %zu records)\n", folder.c_str(),
              sizeof handles / sizeof handles[0]);
  return 0;
}
