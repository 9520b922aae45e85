/*
 * Finds a piece of text in a Shift-JIS handle whatever its case or width. The needle is folded
 * once, at construction, and each handle in matches(), both by foldForMatch, so that a plain byte
 * comparison is enough. The starts array marks the character boundaries where a hit may begin and
 * end.
 */
#include "kx/front/list_match.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "kx/text/sjis.h"

namespace kx {
namespace {

// Room for the handles compared; a longer text is folded on the heap.
constexpr std::size_t kShortText = 64;

}  // namespace

std::size_t foldForMatch(std::string_view text, char* out, bool* starts) {
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // A lead byte at the end of the text, or before a byte that is no trail byte, is kept as a
    // single byte.
    if (isLeadByte(b) && i + 1 < text.size()) {
      const auto trail = static_cast<unsigned char>(text[i + 1]);
      if (isTrailByte(trail)) {
        const auto code = static_cast<std::uint16_t>(b << 8 | trail);
        const std::uint16_t form = halfWidthOf(code);
        starts[n] = true;
        // Two bytes become one or stay two, so the folded text never outgrows the input.
        if (form != code) {
          out[n++] = static_cast<char>(asciiLower(static_cast<unsigned char>(form)));
        } else {
          out[n++] = static_cast<char>(b);
          starts[n] = false;
          out[n++] = static_cast<char>(trail);
        }
        i += 2;
        continue;
      }
    }
    starts[n] = true;
    out[n++] = static_cast<char>(asciiLower(b));
    ++i;
  }
  return n;
}

HandleMatcher::HandleMatcher(std::string_view needle) {
  std::unique_ptr<char[]> folded(new char[needle.size() + 1]);
  std::unique_ptr<bool[]> starts(new bool[needle.size() + 1]);
  needle_.assign(folded.get(), foldForMatch(needle, folded.get(), starts.get()));
}

bool HandleMatcher::matches(std::string_view handle) const {
  if (needle_.empty()) return true;
  char shortText[kShortText];
  // One extra for the mark at starts[n]: a 64-byte handle may fold to n = 64.
  bool shortStarts[kShortText + 1];
  std::unique_ptr<char[]> longText;
  std::unique_ptr<bool[]> longStarts;
  char* text = shortText;
  bool* starts = shortStarts;
  if (handle.size() > kShortText) {
    longText.reset(new char[handle.size()]);
    longStarts.reset(new bool[handle.size() + 1]);
    text = longText.get();
    starts = longStarts.get();
  }
  const std::size_t n = foldForMatch(handle, text, starts);
  if (n < needle_.size()) return false;
  starts[n] = true;  // the end of the text is a character boundary
  const char first = needle_[0];
  for (std::size_t at = 0; at + needle_.size() <= n; ++at) {
    // The end counts too: a needle of a lone 0x95 must not match half of 0x95 0x5C, where
    // starts[1] is false.
    if (text[at] != first || !starts[at] || !starts[at + needle_.size()]) continue;
    if (std::memcmp(text + at, needle_.data(), needle_.size()) == 0) return true;
  }
  return false;
}

}  // namespace kx
