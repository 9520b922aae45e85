// Integer fields of stored layouts: little-endian bytes, alignment 1.
//
// A stored struct (a member record, the host configuration image) is made of
// these and of byte arrays only, so its size and offsets are the file's and
// its bytes are the file's on every host, whatever the host's own byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kx/requirements.h"

namespace kx {

template <typename T>
class LittleEndian {
  static_assert(std::is_integral_v<T>, "little-endian fields hold integers");

 public:
  using value_type = T;

  constexpr LittleEndian() = default;
  constexpr LittleEndian(T value) { store(value); }  // NOLINT: converts like the integer

  constexpr operator T() const { return load(); }  // NOLINT: reads like the integer
  constexpr LittleEndian& operator=(T value) {
    store(value);
    return *this;
  }

 private:
  using U = std::make_unsigned_t<T>;

  constexpr T load() const {
    U v = 0;
    for (std::size_t i = sizeof(T); i-- > 0;) v = static_cast<U>((v << 8) | bytes_[i]);
    return static_cast<T>(v);
  }
  constexpr void store(T value) {
    U v = static_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      bytes_[i] = static_cast<std::uint8_t>(v & 0xFFu);
      v = static_cast<U>(v >> 8);
    }
  }

  std::uint8_t bytes_[sizeof(T)] = {};
};

using ULittle16 = LittleEndian<std::uint16_t>;
using SLittle16 = LittleEndian<std::int16_t>;
using ULittle32 = LittleEndian<std::uint32_t>;
using SLittle32 = LittleEndian<std::int32_t>;

static_assert(sizeof(ULittle16) == 2 && alignof(ULittle16) == 1);
static_assert(sizeof(SLittle32) == 4 && alignof(SLittle32) == 1);
static_assert(std::is_trivially_copyable_v<SLittle32>);

}  // namespace kx
