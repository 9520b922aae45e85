// Line-oriented text files of arbitrary bytes through readLine and
// readFirstWord, with a buffer of exactly the size they are told: the lines
// come out as a plain split of the file would give them, and the reading ends.
//
// Input: the buffer size (2 bytes, little-endian, signed), one byte choosing
// readFirstWord (bit 0), then the file's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "kx/sys/file_helpers.h"

namespace {

constexpr std::size_t kHeaderSize = 3;

// The texts a reader gives for `content`: every non-empty line, cut to
// `room` bytes, seen as a zero-terminated text; of a first word, cut at the
// first blank, tab or ';'.
std::vector<std::string> expectedTexts(std::string_view content, std::size_t room, bool firstWord) {
  std::vector<std::string> texts;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    std::string line(content.substr(0, end));
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    if (line.empty()) continue;
    line.resize(std::min(line.size(), room));
    line.resize(std::strlen(line.c_str()));
    if (firstWord)
      line.resize(line.find_first_of(" \t;") == std::string::npos ? line.size()
                                                                  : line.find_first_of(" \t;"));
    texts.push_back(line);
  }
  return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderSize) return 0;
  const auto bufferSize =
      static_cast<std::int16_t>(static_cast<std::uint16_t>(data[0] | data[1] << 8));
  const bool firstWord = (data[2] & 1) != 0;
  const std::string_view content(reinterpret_cast<const char*>(data + kHeaderSize),
                                 size - kHeaderSize);

  std::FILE* stream = std::tmpfile();
  KX_FUZZ_CHECK(stream != nullptr);
  KX_FUZZ_CHECK(std::fwrite(content.data(), 1, content.size(), stream) == content.size());
  std::rewind(stream);

  // Exactly the room the reader is told of, on the heap, so that a byte past it is caught.
  const std::size_t room = bufferSize > 0 ? static_cast<std::size_t>(bufferSize) : 0;
  const std::unique_ptr<char[]> buffer(new char[room]);
  std::vector<std::string> texts;
  // Every text read takes at least one byte of the file: the reading must end by then.
  for (std::size_t calls = 0; calls <= content.size() + 1; ++calls) {
    const char* got = firstWord ? kx::readFirstWord(buffer.get(), bufferSize, stream)
                                : kx::readLine(buffer.get(), bufferSize, stream);
    if (got == nullptr) break;
    KX_FUZZ_CHECK(got == buffer.get());
    KX_FUZZ_CHECK(std::memchr(buffer.get(), '\0', room) != nullptr);
    texts.emplace_back(buffer.get());
    KX_FUZZ_CHECK(texts.size() <= content.size());
  }
  std::fclose(stream);

  if (bufferSize < 2) {
    KX_FUZZ_CHECK(texts.empty());
  } else {
    KX_FUZZ_CHECK(texts == expectedTexts(content, room - 1, firstWord));
  }
  return 0;
}
