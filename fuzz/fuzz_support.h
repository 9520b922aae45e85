// Helpers shared by the fuzz targets: a checked property that stops the run,
// a private scratch folder, and whole-file reads and writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx::fuzz {

using Bytes = std::vector<std::uint8_t>;

// Reports the broken property, removes the scratch folder and aborts, so that
// libFuzzer (or the replay driver's caller) sees a crash and keeps the input.
[[noreturn]] void checkFailed(const char* condition, const char* file, int line);

// A folder of this process's own under the system's temporary folder, made at
// the first call and removed with everything in it when the process ends
// (also after a broken property; not when a sanitizer stops the process).
const std::string& scratchFolder();
// Removes everything inside the scratch folder; the folder itself stays.
void clearScratchFolder();
// True when `path` is a folder with nothing in it.
bool folderIsEmpty(const std::string& path);

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size);
std::optional<Bytes> readFile(const std::string& path);

// The input as a zero-terminated text: its bytes up to the first zero byte.
std::string textOf(const std::uint8_t* data, std::size_t size);

// Splits `data` at each occurrence of `separator`, into at most `maxParts` parts
// (the last one keeps any further separators).
std::vector<std::string_view> splitInput(const std::uint8_t* data, std::size_t size,
                                         std::string_view separator, std::size_t maxParts);

// Byte i of the stored record at `stored` (2048 bytes) as the plain record
// holds it: unmasked when the record's scrambled flag is set.
std::uint8_t plainByte(const std::uint8_t* stored, std::size_t i);
// The plain level of the stored record at `stored`.
std::int16_t plainLevel(const std::uint8_t* stored);

}  // namespace kx::fuzz

#define KX_FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::kx::fuzz::checkFailed(#condition, __FILE__, __LINE__))
