// ASCII character classes, whatever the locale: the digits and blanks of
// numbers and dates in the host's texts.
#pragma once

#include "kx/requirements.h"

namespace kx {

constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
// A space, tab, newline, vertical tab, form feed or carriage return: the
// white space atol passes over. Bytes above 0x7F are never white space.
constexpr bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace kx
