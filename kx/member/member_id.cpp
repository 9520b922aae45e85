#include "kx/member/member_id.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "kx/config/host_config.h"
#include "kx/text/null_text.h"
#include "kx/text/sjis.h"

namespace kx {
namespace {

// Equal over `n` bytes, ASCII letters folded; every byte is folded, the
// second byte of a double-byte character too. A character that code page
// 932 holds under two codes is one under either (a prefix 髙 stored as
// EE E0 is typed as FB FC).
bool sameFolded(const char* a, const char* b, std::size_t n) {
  const std::string_view left(a, n), right(b, n);
  for (std::size_t i = 0; i < n;) {
    if (charLength(left, i) == 2 && charLength(right, i) == 2) {
      const auto code = [](std::string_view t, std::size_t at) {
        return canonicalCode(static_cast<std::uint16_t>(static_cast<unsigned char>(t[at]) << 8 |
                                                        static_cast<unsigned char>(t[at + 1])));
      };
      if (code(left, i) == code(right, i)) {
        i += 2;
        continue;
      }
    }
    if (asciiLower(static_cast<unsigned char>(a[i])) !=
        asciiLower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
    ++i;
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

MemberIdNames MemberIdNames::of(const HostConfig& config) {
  return from(config.sysopId.chars(), config.guestId.chars(), config.idPrefix.chars());
}

MemberIdNames MemberIdNames::from(const char* sysopId, const char* guestId, const char* idPrefix) {
  MemberIdNames names;
  names.sysopId.assign(sysopId);
  names.guestId.assign(guestId);
  names.idPrefix.assign(idPrefix);
  return names;
}

void memberIdOf(std::int32_t n, const MemberIdNames& names, IdText& out) {
  if (n == kGuestRecord) {
    out.assign(names.guestId.chars());
    return;
  }
  if (n == kSysopRecord) {
    out.assign(names.sysopId.chars());
    return;
  }
  // The prefix, then the number's digits zero-padded to 8 characters in all;
  // a number with more digits keeps them all, and the whole is cut at 8.
  char digits[12];
  std::size_t count = 0;
  std::uint32_t value = static_cast<std::uint32_t>(n < 0 ? -static_cast<std::int64_t>(n) : n);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  const std::string_view prefix = names.idPrefix.view();
  char text[IdText::kWidth + sizeof digits + 2];
  std::size_t at = 0;
  for (const char c : prefix) text[at++] = c;
  if (n < 0) text[at++] = '-';
  for (std::size_t i = prefix.size() + count + (n < 0 ? 1 : 0); i < IdText::kWidth; ++i) {
    text[at++] = '0';
  }
  while (count > 0) text[at++] = digits[--count];
  text[at] = '\0';
  out.assign(text);
}

std::int32_t resolveMemberId(const char* text, const MemberIdNames& names, bool numericIdAllowed,
                             std::int32_t recordCount) {
  text = textOrEmpty(text);
  const std::size_t length = std::strlen(text);
  const std::string_view typed(text, length);
  if (equalsFolded(typed, names.sysopId.view())) return kSysopRecord;
  if (equalsFolded(typed, names.guestId.view())) return kGuestRecord;

  const std::string_view prefix = names.idPrefix.view();
  std::int32_t candidate = 0;
  if (length >= prefix.size() && sameFolded(text, prefix.data(), prefix.size())) {
    // A prefixed ID is exactly 8 characters; it never falls back to a bare number.
    if (length == IdText::kWidth) candidate = decimalValue(text + prefix.size());
  } else if (numericIdAllowed) {
    candidate = decimalValue(text);
  }
  return candidate > 0 && candidate < recordCount ? candidate : kNoRecord;
}

std::int32_t resolveMemberId(const char* text, const HostConfig& config, std::int32_t recordCount) {
  return resolveMemberId(text, MemberIdNames::of(config), config.numericIdAllowed != 0,
                         recordCount);
}

bool isSameMemberId(std::string_view text, std::string_view id) { return equalsFolded(text, id); }

}  // namespace kx
