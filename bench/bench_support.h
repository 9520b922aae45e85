// What the benchmarks share: sample texts and a host folder on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kx::bench {

// A Shift-JIS text of exactly `length` bytes (no split character at the end):
// full-width katakana, hiragana and letters with some ASCII between them, as
// handles and comments typed on the host look.
std::string sjisText(std::size_t length);

// A host folder under the temporary folder, removed with its files at the end.
class HostFolder {
 public:
  // KX.BIN (SYSOP "SYSOP", guest "GUEST", prefix "AB") and an ID.DAT of
  // `records` records: the first few written through the library, the rest
  // of the file a hole (erased members, read back as zeros).
  explicit HostFolder(std::int64_t records);
  ~HostFolder();
  HostFolder(const HostFolder&) = delete;
  HostFolder& operator=(const HostFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const char* name) const { return path_ + "/" + name; }

  // Binds the member file store to this folder's ID.DAT.
  void bindStore() const;

 private:
  std::string path_;
};

}  // namespace kx::bench
