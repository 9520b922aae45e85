// Bytes as lowercase hexadecimal digits, two characters a byte: how a
// member list and mblist's export show bytes that are no text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "kx/requirements.h"

namespace kx {

// The two digits of every byte value, so that a byte costs one copy of two
// characters: an export writes some 150 per record.
inline constexpr std::array<char, 512> kHexPairs = [] {
  constexpr char kHex[] = "0123456789abcdef";
  std::array<char, 512> pairs{};
  for (std::size_t b = 0; b < 256; ++b) {
    pairs[2 * b] = kHex[b >> 4];
    pairs[2 * b + 1] = kHex[b & 0x0F];
  }
  return pairs;
}();

// Writes the `size` bytes at `at` as digits at `p` (room for 2 * size);
// gives the end.
inline char* putHex(char* p, const std::uint8_t* at, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i, p += 2) std::memcpy(p, &kHexPairs[2 * at[i]], 2);
  return p;
}

// Appends the digits of the `size` bytes at `at` to *out.
inline void appendHex(std::string* out, const std::uint8_t* at, std::size_t size) {
  const std::size_t from = out->size();
  out->resize(from + 2 * size);
  putHex(out->data() + from, at, size);
}

}  // namespace kx
