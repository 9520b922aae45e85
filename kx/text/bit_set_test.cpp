/*
 * Checks the single-bit operations against expected bytes, then the list reader against a table of
 * texts. Each table row compares the whole array as well as the result, so a change to a
 * neighbouring bit shows up. Rows with a mode from 1 to 3 run a second time through the function
 * fixed to that mode. The last tests cover overlapping items and the top of the 16-bit range.
 */
#include "kx/text/bit_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kx {
namespace {

using Bits = std::vector<std::uint8_t>;

TEST(BitSetBits, EachOperationTouchesOneBit) {
  for (std::int16_t n = 0; n < 32; ++n) {
    Bits bits(4, 0x00);
    setBit(bits.data(), n);
    Bits expected(4, 0x00);
    expected[static_cast<std::size_t>(n / 8)] = static_cast<std::uint8_t>(1u << (n % 8));
    EXPECT_EQ(bits, expected) << n;
    for (std::int16_t m = 0; m < 32; ++m) {
      EXPECT_EQ(testBit(bits.data(), m), m == n ? 1 : 0) << n << " " << m;
    }
    toggleBit(bits.data(), n);
    EXPECT_EQ(bits, Bits(4, 0x00)) << n;
    toggleBit(bits.data(), n);
    EXPECT_EQ(bits, expected) << n;

    Bits full(4, 0xFF);
    clearBit(full.data(), n);
    for (std::size_t i = 0; i < full.size(); ++i) {
      // The operator ~ works on int, so the cast back to a byte is needed: for n = 9, ~0x02 is -3,
      // while the byte in `full` is 0xFD.
      EXPECT_EQ(full[i], static_cast<std::uint8_t>(~expected[i])) << n;
    }
    EXPECT_EQ(testBit(full.data(), n), 0);
  }
}

TEST(BitSetBits, NumberNineIsTheSecondBitOfByteOne) {
  Bits bits(2, 0x00);
  setBit(bits.data(), 9);
  EXPECT_EQ(testBit(bits.data(), 9), 1);
  EXPECT_EQ(bits, (Bits{0x00, 0x02}));
}

// `after` matters even when `result` is -1: "3 - 5" sets bit 3 (0x08) as an item of its own, then
// fails at the lone dash.
struct RangeCase {
  const char* text;
  std::int16_t mode;
  Bits before;
  std::int16_t result;
  Bits after;
};

// Bounds 1 to 10 throughout; bit 0 and bits 11 to 15 lie outside them.
const std::vector<RangeCase> kRangeCases = {
    {"", 1, {0x00, 0x00}, 0, {0x00, 0x00}},
    {"7", 1, {0x00, 0x00}, 0, {0x80, 0x00}},
    {"3-5", 1, {0x00, 0x00}, 0, {0x38, 0x00}},
    {"5-5", 1, {0x00, 0x00}, 0, {0x20, 0x00}},
    {"1-10", 1, {0x00, 0x00}, 0, {0xFE, 0x07}},
    {"00007", 1, {0x00, 0x00}, 0, {0x80, 0x00}},
    {"5-3", 1, {0x00, 0x00}, -1, {0x00, 0x00}},
    {"0", 1, {0x00, 0x00}, -1, {0x00, 0x00}},
    {"11", 1, {0x00, 0x00}, -1, {0x00, 0x00}},
    {"3-12", 1, {0x00, 0x00}, -1, {0x00, 0x00}},
    {"0-3", 1, {0x00, 0x00}, -1, {0x00, 0x00}},
    // Separators.
    {"1,3-5 8", 1, {0x00, 0x00}, 0, {0x3A, 0x01}},
    {" 1, ,2\t,", 1, {0x00, 0x00}, 0, {0x06, 0x00}},
    {" ,\t", 1, {0x00, 0x00}, 0, {0x00, 0x00}},
    // Junk ends the reading; the item it belongs to changes nothing.
    {"1,x", 1, {0x00, 0x00}, -1, {0x02, 0x00}},
    {"1;2", 1, {0x00, 0x00}, -1, {0x00, 0x00}},
    {"2x", 1, {0x00, 0x00}, -1, {0x00, 0x00}},
    {"+3", 1, {0x00, 0x00}, -1, {0x00, 0x00}},
    {"-3", 1, {0x00, 0x00}, -1, {0x00, 0x00}},
    {"3-", 1, {0x00, 0x00}, -1, {0x00, 0x00}},
    {"3--5", 1, {0x00, 0x00}, -1, {0x00, 0x00}},
    {"3-5-7", 1, {0x00, 0x00}, -1, {0x00, 0x00}},
    {"3 - 5", 1, {0x00, 0x00}, -1, {0x08, 0x00}},
    {"2,\x82\x51", 1, {0x00, 0x00}, -1, {0x04, 0x00}},  // full-width digit
    // Numbers too large for 16 bits, one of them 7 when cut to 16 bits.
    {"65543", 1, {0x00, 0x00}, -1, {0x00, 0x00}},
    {"2-65543", 1, {0x00, 0x00}, -1, {0x00, 0x00}},
    {"99999999999999999999", 1, {0x00, 0x00}, -1, {0x00, 0x00}},
    // Clearing and inverting.
    {"3-5", 2, {0xFF, 0xFF}, 0, {0xC7, 0xFF}},
    {"3-12", 2, {0xFF, 0xFF}, -1, {0xFF, 0xFF}},
    {"2-5", 3, {0x0F, 0x00}, 0, {0x33, 0x00}},
    {"1-3,2-4", 3, {0x00, 0x00}, 0, {0x12, 0x00}},
    // Other modes read and check, and change nothing.
    {"3-5", 0, {0x0F, 0x00}, 0, {0x0F, 0x00}},
    {"3-5", 4, {0x0F, 0x00}, 0, {0x0F, 0x00}},
    {"3-5", -1, {0x0F, 0x00}, 0, {0x0F, 0x00}},
    {"3-12", 0, {0x0F, 0x00}, -1, {0x0F, 0x00}},
    {"3,x", 4, {0x0F, 0x00}, -1, {0x0F, 0x00}},
};

// Indexed by mode, so the order must follow kRangeSet, kRangeClear and kRangeToggle (1, 2, 3).
// Slot 0 is only a filler and must not be called.
std::int16_t (*const kEntryPoints[])(std::uint8_t*, std::int16_t, std::int16_t, const char*) = {
    nullptr, setRangeList, clearRangeList, toggleRangeList};

TEST(BitSetRangeList, ReadsChecksAndChanges) {
  for (const RangeCase& c : kRangeCases) {
    Bits bits = c.before;
    EXPECT_EQ(applyRangeList(bits.data(), 1, 10, c.text, c.mode), c.result) << c.text;
    EXPECT_EQ(bits, c.after) << c.text << " mode " << c.mode;
    // The other modes in the table have no function of their own, and -1 and 4 would index outside
    // kEntryPoints.
    if (c.mode >= 1 && c.mode <= 3) {
      // Starts from `before` again, since a second toggle of `bits` would undo the first.
      Bits again = c.before;
      EXPECT_EQ(kEntryPoints[c.mode](again.data(), 1, 10, c.text), c.result) << c.text;
      EXPECT_EQ(again, c.after) << c.text;
    }
  }
}

TEST(BitSetRangeList, ToggleTwiceRestores) {
  const Bits before = {0x5A, 0xC3};
  Bits bits = before;
  // The ranges overlap at 2 and 3, which flip twice within one call and end unchanged. The net
  // flips are 1, 4, 5, 6, 9 and 10, which turn 0x5A, 0xC3 into 0x28, 0xC5.
  const char* text = "1-3, 2-6 9,10";
  ASSERT_EQ(toggleRangeList(bits.data(), 1, 10, text), 0);
  // Without this check, a toggle that did nothing would pass the test.
  EXPECT_NE(bits, before);
  ASSERT_EQ(toggleRangeList(bits.data(), 1, 10, text), 0);
  EXPECT_EQ(bits, before);
}

TEST(BitSetRangeList, WholeSixteenBitRange) {
  // 4096 bytes hold 32768 bits, exactly the numbers 0 to 32767.
  Bits bits(4096, 0x00);
  EXPECT_EQ(setRangeList(bits.data(), 0, INT16_MAX, "0-32767"), 0);
  EXPECT_EQ(bits, Bits(4096, 0xFF));
  EXPECT_EQ(clearRangeList(bits.data(), 0, INT16_MAX, "32767"), 0);
  // 32767 is bit 7 of byte 4095, so clearing it turns 0xFF into 0x7F.
  EXPECT_EQ(bits[4095], 0x7F);
  // One past the largest 16-bit value is refused while the number is read, so the cleared top bit
  // stays clear.
  EXPECT_EQ(setRangeList(bits.data(), 0, INT16_MAX, "32768"), -1);
  EXPECT_EQ(bits[4095], 0x7F);
}

}  // namespace
}  // namespace kx
