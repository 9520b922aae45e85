#include "kx/text/bit_set.h"

#include "kx/text/ascii.h"
#include "kx/text/null_text.h"

namespace kx {
namespace {

bool isSeparator(char c) { return c == ',' || c == ' ' || c == '\t'; }

std::uint8_t maskOf(std::int16_t n) { return static_cast<std::uint8_t>(1u << (n % 8)); }

// Reads the run of digits at `*at` and steps past it. False when there is no
// digit there or the value does not fit in 16 bits.
bool readNumber(const char** at, std::int16_t* value) {
  const char* p = *at;
  if (!isAsciiDigit(*p)) return false;
  std::int32_t n = 0;
  bool fits = true;
  for (; isAsciiDigit(*p); ++p) {
    n = n * 10 + (*p - '0');
    if (n > INT16_MAX) {
      fits = false;
      n = INT16_MAX;  // keeps the sum small over a long run of digits
    }
  }
  *at = p;
  *value = static_cast<std::int16_t>(n);
  return fits;
}

}  // namespace

std::int16_t testBit(const std::uint8_t* bits, std::int16_t n) {
  return (bits[n / 8] & maskOf(n)) != 0 ? 1 : 0;
}

void setBit(std::uint8_t* bits, std::int16_t n) { bits[n / 8] |= maskOf(n); }

void clearBit(std::uint8_t* bits, std::int16_t n) {
  bits[n / 8] &= static_cast<std::uint8_t>(~maskOf(n));
}

void toggleBit(std::uint8_t* bits, std::int16_t n) { bits[n / 8] ^= maskOf(n); }

std::int16_t applyRangeList(std::uint8_t* bits, std::int16_t low, std::int16_t high,
                            const char* text, std::int16_t mode) {
  // A null list is the empty list: nothing to read.
  const char* at = textOrEmpty(text);
  for (;;) {
    while (isSeparator(*at)) ++at;
    if (*at == '\0') return 0;

    // Every check of the item comes before its first change.
    std::int16_t first;
    if (!readNumber(&at, &first) || first < low || first > high) return -1;
    std::int16_t last = first;
    if (*at == '-') {
      ++at;
      if (!readNumber(&at, &last) || last < low || last > high || last < first) return -1;
    }
    if (*at != '\0' && !isSeparator(*at)) return -1;

    // A 32-bit counter, so that a range up to 32767 ends.
    for (std::int32_t n = first; n <= last; ++n) {
      const auto bit = static_cast<std::int16_t>(n);
      switch (mode) {
        case kRangeSet:
          setBit(bits, bit);
          break;
        case kRangeClear:
          clearBit(bits, bit);
          break;
        case kRangeToggle:
          toggleBit(bits, bit);
          break;
        default:
          break;
      }
    }
  }
}

std::int16_t setRangeList(std::uint8_t* bits, std::int16_t low, std::int16_t high,
                          const char* text) {
  return applyRangeList(bits, low, high, text, kRangeSet);
}

std::int16_t clearRangeList(std::uint8_t* bits, std::int16_t low, std::int16_t high,
                            const char* text) {
  return applyRangeList(bits, low, high, text, kRangeClear);
}

std::int16_t toggleRangeList(std::uint8_t* bits, std::int16_t low, std::int16_t high,
                             const char* text) {
  return applyRangeList(bits, low, high, text, kRangeToggle);
}

}  // namespace kx
