/*
 * Gives the fuzz targets one temporary folder per process, whole-file reads and writes, input
 * splitting and a plain view of stored member records. The folder is made on first use; a shared
 * pointer to its path lets both a normal exit and a failed check remove it through the same
 * function. The record readers undo the mask by themselves, taking only the layout and the mask
 * constants from the library.
 */
#include "fuzz_support.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "kx/member/member_record.h"
#include "kx/member/scramble.h"
#include "test_locale.h"

namespace kx::fuzz {
namespace {

// Every run in the locale the properties are written for, whatever the
// machine's.
[[maybe_unused]] const bool kLocaleSettled = testing::settleTestLocale();

// The scratch folder once it exists, for a failed check to remove it too.
const std::string* madeFolder = nullptr;

// Clearing the pointer makes a second call do nothing. The error_code overload reports failure
// without a filesystem exception, as this also runs in a destructor and just before an abort.
void removeScratchFolder() {
  if (madeFolder == nullptr) return;
  std::error_code error;
  std::filesystem::remove_all(*madeFolder, error);
  madeFolder = nullptr;
}

class ScratchFolder {
 public:
  ScratchFolder() {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "kx-fuzz-XXXXXX").string();
    if (error) pattern = "/tmp/kx-fuzz-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards. madeFolder is
    // still null here, so a failure removes nothing.
    if (::mkdtemp(pattern.data()) == nullptr) checkFailed("mkdtemp", __FILE__, __LINE__);
    path_ = pattern;
    madeFolder = &path_;
  }
  ~ScratchFolder() { removeScratchFolder(); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

void checkFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, condition);
  std::fflush(stderr);
  // The input is kept by whoever runs the target; its files need not be.
  removeScratchFolder();
  // abort runs no static destructors, so the folder had to be removed by hand above.
  std::abort();
}

const std::string& scratchFolder() {
  // A function-local static: destroyed at exit, which libFuzzer reaches
  // through exit() when its time is up.
  static const ScratchFolder folder;
  return folder.path();
}

void clearScratchFolder() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(scratchFolder(), error)) {
    std::filesystem::remove_all(entry.path(), error);
  }
}

bool folderIsEmpty(const std::string& path) {
  std::error_code error;
  // is_empty is also true for a file of zero bytes, hence the folder test first.
  return std::filesystem::is_directory(path, error) && std::filesystem::is_empty(path, error) &&
         !error;
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  KX_FUZZ_CHECK(f != nullptr);
  KX_FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, f) == size);
  // Buffered bytes may reach the disk only at the close, so a failed write can first show here.
  KX_FUZZ_CHECK(std::fclose(f) == 0);
}

std::optional<Bytes> readFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // An absent file gives nullopt, an empty one an empty Bytes, so comparing before and after tells
  // them apart.
  if (f == nullptr) return std::nullopt;
  Bytes bytes;
  std::uint8_t block[4096];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0)
    bytes.insert(bytes.end(), block, block + n);
  std::fclose(f);
  return bytes;
}

std::string textOf(const std::uint8_t* data, std::size_t size) {
  std::size_t n = 0;
  while (n < size && data[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(data), n);
}

std::vector<std::string_view> splitInput(const std::uint8_t* data, std::size_t size,
                                         std::string_view separator, std::size_t maxParts) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  // The last part is pushed after the loop, so even empty input gives one part. The views point
  // into data, which must outlive them.
  while (parts.size() + 1 < maxParts) {
    const std::size_t at = rest.find(separator);
    if (at == std::string_view::npos) break;
    parts.push_back(rest.substr(0, at));
    rest.remove_prefix(at + separator.size());
  }
  parts.push_back(rest);
  return parts;
}

std::uint8_t plainByte(const std::uint8_t* stored, std::size_t i) {
  // The flag is read as stored, and any nonzero value counts as set.
  const bool masked = stored[offsetof(StoredMemberRecord, scrambled)] != 0;
  return masked && i < kMaskedSize ? static_cast<std::uint8_t>(stored[i] ^ kRecordMask) : stored[i];
}

std::int16_t plainLevel(const std::uint8_t* stored) {
  constexpr std::size_t kLevel = offsetof(StoredMemberRecord, level);
  // Low byte first: plain bytes FE FF make 0xFFFE, which the cast turns into -2.
  return static_cast<std::int16_t>(plainByte(stored, kLevel) | plainByte(stored, kLevel + 1) << 8);
}

}  // namespace kx::fuzz
