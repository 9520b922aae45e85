/*
 * Scans TZ once from left to right, with no copy and no length, and turns the verdict into either
 * null or the default zone.
 */
#include "kx/sys/time_zone.h"

#include "kx/text/ascii.h"

namespace kx {
namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool hasDosTimeZoneForm(const char* tz) {
  if (tz == nullptr) return false;
  const char* p = tz;
  for (int i = 0; i < 3; ++i, ++p) {
    if (!isLetter(*p)) return false;
  }
  if (*p == '+' || *p == '-') ++p;
  int digits = 0;
  // A third digit is left for the letter check below, which rejects it: "EST123" fails at '3'.
  while (isAsciiDigit(*p) && digits < 2) {
    ++p;
    ++digits;
  }
  if (digits == 0) return false;
  if (*p == '\0') return true;
  for (int i = 0; i < 3; ++i, ++p) {
    if (!isLetter(*p)) return false;
  }
  return *p == '\0';
}

const char* replacedTimeZone(const char* tz) {
  return hasDosTimeZoneForm(tz) ? nullptr : kDefaultTimeZone;
}

}  // namespace kx
