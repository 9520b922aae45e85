// Range lists such as "1,3-5 8" read into a bit set of exactly the size the
// bounds ask for: no bit outside the bounds moves, the mode decides only what
// happens to the bits named, and a list read whole toggles back.
//
// Input: low and high bound (2 bytes each, little-endian), mode (1 byte,
// signed), the array's first content (1 byte, repeated), then the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kx/text/bit_set.h"

namespace {

constexpr std::size_t kHeaderSize = 6;

std::int16_t int16At(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}

// The bits of byte i whose numbers lie within low..high.
unsigned insideBounds(std::size_t i, std::int16_t low, std::int16_t high) {
  unsigned mask = 0;
  for (unsigned b = 0; b < 8; ++b) {
    const std::size_t n = i * 8 + b;
    if (n >= static_cast<std::size_t>(low) && n <= static_cast<std::size_t>(high)) mask |= 1u << b;
  }
  return mask;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderSize) return 0;
  const std::int16_t low = int16At(data);
  const std::int16_t high = int16At(data + 2);
  // The caller keeps both bounds within the array, and low is not negative.
  if (low < 0 || high < 0) return 0;
  const auto mode = static_cast<std::int16_t>(static_cast<std::int8_t>(data[4]));
  const std::string text = kx::fuzz::textOf(data + kHeaderSize, size - kHeaderSize);

  // Exactly high div 8 + 1 bytes, on the heap, so that a byte past it is caught.
  const std::vector<std::uint8_t> before(static_cast<std::size_t>(high) / 8 + 1, data[5]);
  std::vector<std::uint8_t> bits(before);
  const std::int16_t result = kx::applyRangeList(bits.data(), low, high, text.c_str(), mode);
  KX_FUZZ_CHECK(result == 0 || result == -1);

  const bool changing =
      mode == kx::kRangeSet || mode == kx::kRangeClear || mode == kx::kRangeToggle;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    const auto changed = static_cast<std::uint8_t>(before[i] ^ bits[i]);
    KX_FUZZ_CHECK((changed & ~insideBounds(i, low, high)) == 0);
    if (!changing) KX_FUZZ_CHECK(changed == 0);
    if (mode == kx::kRangeSet) KX_FUZZ_CHECK((changed & ~bits[i]) == 0);
    if (mode == kx::kRangeClear) KX_FUZZ_CHECK((changed & bits[i]) == 0);
  }

  // The reading does not depend on the mode.
  std::vector<std::uint8_t> untouched(before);
  KX_FUZZ_CHECK(kx::applyRangeList(untouched.data(), low, high, text.c_str(), 0) == result);
  KX_FUZZ_CHECK(untouched == before);

  // Toggling twice with a list that reads whole gives the array back.
  if (mode == kx::kRangeToggle && result == 0) {
    KX_FUZZ_CHECK(kx::toggleRangeList(bits.data(), low, high, text.c_str()) == 0);
    KX_FUZZ_CHECK(bits == before);
  }
  return 0;
}
