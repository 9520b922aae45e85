// Sets of small non-negative numbers kept as one bit per number in a byte
// array owned by the caller: bit n is bit (n mod 8) of byte (n div 8), bit 0
// the least significant. Nothing here checks the array's size; the caller keeps
// every index and every bound within the array.
#pragma once

#include <cstdint>

#include "kx/requirements.h"

namespace kx {

// 1 when bit n is set, else 0.
std::int16_t testBit(const std::uint8_t* bits, std::int16_t n);
void setBit(std::uint8_t* bits, std::int16_t n);
void clearBit(std::uint8_t* bits, std::int16_t n);
void toggleBit(std::uint8_t* bits, std::int16_t n);

// What applyRangeList does to each bit that a list names.
inline constexpr std::int16_t kRangeSet = 1;
inline constexpr std::int16_t kRangeClear = 2;
inline constexpr std::int16_t kRangeToggle = 3;

// Reads a list of items such as "1,3-5 8" and changes the bit of every number
// named as `mode` says (any other mode changes nothing but checks all the
// same). An item is a number or two numbers joined by a dash, a range with both
// ends included, with nothing around the dash. Items are separated by commas
// and/or blanks (space, tab), which may also lead and trail the list.
// Returns 0 when the whole text was read; -1 on the first item that has a
// number outside low..high, a range that runs backwards, a number too large
// for 16 bits, or any other byte. A failing item changes nothing; the items
// before it keep their effect.
std::int16_t applyRangeList(std::uint8_t* bits, std::int16_t low, std::int16_t high,
                            const char* text, std::int16_t mode);
std::int16_t setRangeList(std::uint8_t* bits, std::int16_t low, std::int16_t high,
                          const char* text);
std::int16_t clearRangeList(std::uint8_t* bits, std::int16_t low, std::int16_t high,
                            const char* text);
std::int16_t toggleRangeList(std::uint8_t* bits, std::int16_t low, std::int16_t high,
                             const char* text);

}  // namespace kx
