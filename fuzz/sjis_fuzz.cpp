// The Shift-JIS helpers on arbitrary bytes, each destination exactly as large
// as the contract asks (the source's length plus one).
//
// Input: the text, a zero byte, then a second text (the part searched for).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "kx/text/sjis.h"

namespace {

// A heap copy of exactly the text and its terminator.
std::unique_ptr<char[]> exactCopy(const std::string& text) {
  std::unique_ptr<char[]> copy(new char[text.size() + 1]);
  std::memcpy(copy.get(), text.c_str(), text.size() + 1);
  return copy;
}

std::unique_ptr<char[]> exactRoom(const std::string& text) {
  return std::unique_ptr<char[]>(new char[text.size() + 1]);
}

bool isHalfWidthForm(std::uint16_t form) {
  return (form >= 0x20 && form <= 0x7E) || (form >= 0xA1 && form <= 0xDF);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = kx::fuzz::textOf(data, size);
  const std::string part =
      text.size() < size ? kx::fuzz::textOf(data + text.size() + 1, size - text.size() - 1) : "";
  const auto src = exactCopy(text);

  // Half-width forms: never longer, the same in place, and a second pass changes nothing.
  const auto half = exactRoom(text);
  KX_FUZZ_CHECK(kx::toHalfWidth(half.get(), src.get()) == half.get());
  const std::string halfText(half.get());
  KX_FUZZ_CHECK(halfText.size() <= text.size());
  const auto inPlace = exactCopy(text);
  kx::toHalfWidth(inPlace.get(), inPlace.get());
  KX_FUZZ_CHECK(halfText == inPlace.get());
  const auto again = exactCopy(halfText);
  kx::toHalfWidth(again.get(), again.get());
  KX_FUZZ_CHECK(halfText == again.get());

  // Case copies keep the length and undo each other up to case.
  const auto upper = exactRoom(text);
  const auto lower = exactRoom(text);
  kx::upperCopy(upper.get(), src.get());
  kx::lowerCopy(lower.get(), src.get());
  KX_FUZZ_CHECK(std::strlen(upper.get()) == text.size());
  KX_FUZZ_CHECK(std::strlen(lower.get()) == text.size());
  const auto lowerOfUpper = exactRoom(text);
  kx::lowerCopy(lowerOfUpper.get(), upper.get());
  KX_FUZZ_CHECK(std::strcmp(lowerOfUpper.get(), lower.get()) == 0);

  // Comparison keys at every position, the terminator included.
  for (std::size_t i = 0; i <= text.size(); ++i) kx::foldChar(src.get() + i);
  if (text.size() >= 2) {
    const auto code = static_cast<std::uint16_t>(static_cast<unsigned char>(text[0]) << 8 |
                                                 static_cast<unsigned char>(text[1]));
    const std::uint16_t form = kx::halfWidthOf(code);
    KX_FUZZ_CHECK(form == code || isHalfWidthForm(form));
  }

  const std::int16_t marker = kx::commentMarkerLength(src.get());
  KX_FUZZ_CHECK(marker == 0 || marker == 1 || marker == 2);
  KX_FUZZ_CHECK((marker == 1) == (!text.empty() && text[0] == ';'));

  // A match is found exactly when the part stands at a character start: a
  // lead byte with a trail byte behind it begins a pair, every other byte a
  // character.
  const auto needle = exactCopy(part);
  const std::int16_t found = kx::containsText(src.get(), needle.get());
  KX_FUZZ_CHECK(found == 0 || found == 1);
  bool atStart = part.empty();
  for (std::size_t at = 0; !atStart && at + part.size() <= text.size();) {
    atStart = text.compare(at, part.size(), part) == 0;
    const bool pair = kx::isLeadByte(static_cast<unsigned char>(text[at])) &&
                      at + 1 < text.size() &&
                      kx::isTrailByte(static_cast<unsigned char>(text[at + 1]));
    at += pair ? 2 : 1;
  }
  KX_FUZZ_CHECK(found == (atStart ? 1 : 0));
  KX_FUZZ_CHECK(kx::containsText(src.get(), src.get()) == 1);

  // The byte search is a plain one: the first occurrence, or the length for the zero byte.
  const char c = part.empty() ? '\0' : part[0];
  const std::int16_t index = kx::indexOfChar(src.get(), c);
  const std::size_t expected = c == '\0' ? text.size() : text.find(c);
  if (expected == std::string::npos || expected > INT16_MAX) {
    KX_FUZZ_CHECK(index == -1);
  } else {
    KX_FUZZ_CHECK(index == static_cast<std::int16_t>(expected));
  }
  return 0;
}
