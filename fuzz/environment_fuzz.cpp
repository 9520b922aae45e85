// The two environment variables the library reads: TZ (is it of the DOS
// form?) and KX_SCRAMBLE_KEY (a 16-bit hexadecimal key word).
//
// Input: the variable's text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "kx/member/scramble.h"
#include "kx/sys/time_zone.h"

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = kx::fuzz::textOf(data, size);

  // Three letters, an offset of one or two digits with a sign perhaps, three letters perhaps.
  if (kx::hasDosTimeZoneForm(text.c_str())) {
    KX_FUZZ_CHECK(text.size() >= 4 && text.size() <= 9);
    KX_FUZZ_CHECK(isLetter(text[0]) && isLetter(text[1]) && isLetter(text[2]));
  }

  // A key word read is the text's hexadecimal value; a text not read leaves the key alone.
  constexpr std::uint16_t kUntouched = 0xBEEF;
  std::uint16_t key = kUntouched;
  const bool read = kx::parseScrambleKey(text.c_str(), &key);
  if (!read) {
    KX_FUZZ_CHECK(key == kUntouched);
    return 0;
  }
  const std::string digits =
      text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? text.substr(2)
                                                                               : text;
  KX_FUZZ_CHECK(!digits.empty());
  for (char c : digits) KX_FUZZ_CHECK(isHexDigit(c));
  KX_FUZZ_CHECK(std::strtoul(digits.c_str(), nullptr, 16) == key);
  char shown[8];
  std::snprintf(shown, sizeof shown, "%X", static_cast<unsigned>(key));
  std::uint16_t again = 0;
  KX_FUZZ_CHECK(kx::parseScrambleKey(shown, &again) && again == key);
  return 0;
}
