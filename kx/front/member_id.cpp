#include "kx/front/member_id.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace kx {
namespace {

unsigned char foldAscii(unsigned char b) {
  return b >= 'a' && b <= 'z' ? static_cast<unsigned char>(b - 'a' + 'A') : b;
}

// Equal over `n` bytes, ASCII letters folded; every byte is folded, the
// second byte of a double-byte character too.
bool sameFolded(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (foldAscii(static_cast<unsigned char>(a[i])) != foldAscii(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool equalsFolded(std::string_view text, std::string_view name) {
  return text.size() == name.size() && sameFolded(text.data(), name.data(), name.size());
}

bool isBlank(unsigned char b) { return b == ' ' || (b >= 9 && b <= 13); }

// The decimal value of a text: leading white space, one sign, digits up to
// the first byte that is no digit. A number too large for 32 bits names no
// record (kNoRecord) rather than wrap around to one that exists.
std::int32_t decimalValue(const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (isBlank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  std::int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > std::numeric_limits<std::int32_t>::max()) return kNoRecord;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace

std::int32_t resolveMemberId(const char* text, const HostConfig& config, std::int32_t recordCount) {
  if (text == nullptr) text = "";
  const std::size_t length = std::strlen(text);
  const std::string_view typed(text, length);
  if (equalsFolded(typed, config.sysopId.view())) return kSysopRecord;
  if (equalsFolded(typed, config.guestId.view())) return kGuestRecord;

  const std::string_view prefix = config.idPrefix.view();
  std::int32_t candidate = 0;
  if (length >= prefix.size() && sameFolded(text, prefix.data(), prefix.size())) {
    // A prefixed ID is exactly 8 characters; it never falls back to a bare number.
    if (length == 8) candidate = decimalValue(text + prefix.size());
  } else if (config.numericIdAllowed != 0) {
    candidate = decimalValue(text);
  }
  return candidate > 0 && candidate < recordCount ? candidate : kNoRecord;
}

}  // namespace kx
