/*
 * Copies fields to and from plain byte arrays, so that the checks see the stored bytes themselves,
 * in both directions.
 */
#include "kx/sys/little_endian.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kx {
namespace {

TEST(LittleEndian, StoresTheLowByteFirstWhateverTheHost) {
  SLittle32 n = -2;
  ULittle16 w = 0x0125;
  std::uint8_t bytes[4];
  std::memcpy(bytes, &n, 4);
  EXPECT_EQ(bytes[0], 0xFE);
  EXPECT_EQ(bytes[1], 0xFF);
  EXPECT_EQ(bytes[3], 0xFF);
  std::memcpy(bytes, &w, 2);
  EXPECT_EQ(bytes[0], 0x25);
  EXPECT_EQ(bytes[1], 0x01);

  const std::uint8_t raw[4] = {0x78, 0x56, 0x34, 0x12};
  ULittle32 u;
  std::memcpy(&u, raw, 4);
  EXPECT_EQ(static_cast<std::uint32_t>(u), 0x12345678u);
  SLittle16 s;
  // Low byte 0x00, then 0x80, make 0x8000: only the sign bit is set, hence -32768.
  const std::uint8_t minus[2] = {0x00, 0x80};
  std::memcpy(&s, minus, 2);
  EXPECT_EQ(static_cast<std::int16_t>(s), -32768);
}

}  // namespace
}  // namespace kx
