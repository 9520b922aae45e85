// KX.BIN made of arbitrary bytes: load takes exactly its first 2048 bytes or
// fails, every path builder stays inside its buffer whatever the folders hold,
// and save writes the image back unchanged but for the two header words.
//
// Input: the file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "kx/config/host_config.h"
#include "fuzz_support.h"
#include "kx/sys/platform.h"

namespace {

// A path buffer of the size the front end uses, on the heap so that a byte past it is caught.
constexpr std::size_t kPathRoom = 80;

using Builder = char* (kx::HostConfig::*)(char*, std::size_t, const char*) const;

// The built path fits its buffer, or there is none.
void checkPath(const kx::HostConfig& config, Builder build, std::size_t room, const char* name) {
  const std::unique_ptr<char[]> out(new char[room]);
  const char* path = (config.*build)(out.get(), room, name);
  if (path == nullptr) return;
  KX_FUZZ_CHECK(path == out.get());
  KX_FUZZ_CHECK(std::memchr(out.get(), '\0', room) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string folder = kx::fuzz::scratchFolder();
  const std::string file = folder + "/KX.BIN";
  kx::fuzz::writeFile(file, data, size);

  kx::HostConfig config(folder + "/mbzap");
  KX_FUZZ_CHECK(config.homeState() == kx::HomeState::kKnown);
  const int loaded = config.load();
  KX_FUZZ_CHECK(loaded == (size >= kx::kHostConfigSize ? 0 : -1));
  if (loaded != 0) {
    kx::fuzz::clearScratchFolder();
    return 0;
  }
  KX_FUZZ_CHECK(std::memcmp(&config.image(), data, kx::kHostConfigSize) == 0);

  const Builder builders[] = {&kx::HostConfig::homePath, &kx::HostConfig::dir1Path,
                              &kx::HostConfig::dir2Path, &kx::HostConfig::dir3Path,
                              &kx::HostConfig::dir4Path, &kx::HostConfig::dir5Path,
                              &kx::HostConfig::dir6Path};
  // The names a host asks for, and one as long as a folder field.
  const std::string longName(kx::DirText::kWidth, 'N');
  for (Builder build : builders) {
    for (const char* name : {"ID.DAT", "", longName.c_str()}) {
      checkPath(config, build, kPathRoom, name);
      checkPath(config, build, kx::kMaxPath, name);
    }
  }
  // Temporary names for a number taken from the image's unnamed bytes.
  const auto number = static_cast<std::int16_t>(data[986] | data[987] << 8);
  const std::int16_t numbers[] = {number, -9999, INT16_MIN, INT16_MAX};
  for (std::int16_t n : numbers) {
    for (std::size_t room : {kPathRoom, kx::kMaxPath}) {
      const std::unique_ptr<char[]> out(new char[room]);
      const char* path = config.tempPath(out.get(), room, n);
      if (path != nullptr) KX_FUZZ_CHECK(std::memchr(out.get(), '\0', room) != nullptr);
    }
  }

  // Saved and read back: the same bytes, the header words set.
  KX_FUZZ_CHECK(config.save() == 0);
  const auto saved = kx::fuzz::readFile(file);
  KX_FUZZ_CHECK(saved && saved->size() == kx::kHostConfigSize);
  KX_FUZZ_CHECK((*saved)[0] == (kx::kFormatTag & 0xFF) && (*saved)[1] == kx::kFormatTag >> 8);
  KX_FUZZ_CHECK((*saved)[2] == kx::kFormatRevision && (*saved)[3] == 0);
  KX_FUZZ_CHECK(std::memcmp(saved->data() + 4, data + 4, kx::kHostConfigSize - 4) == 0);

  kx::fuzz::clearScratchFolder();
  return 0;
}
