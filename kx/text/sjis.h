// Shift-JIS (code page 932) byte classes and text helpers.
//
// Texts are zero-terminated byte strings; bytes are taken as unsigned. A
// double-byte character is a lead byte followed by a trail byte, and its code
// is lead * 256 + trail. Destinations belong to the caller and hold the
// source's length plus one byte; nothing here checks that. A null text is
// taken as the empty text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kx/requirements.h"

namespace kx {

// First byte of a double-byte character.
constexpr bool isLeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
// Second byte of a double-byte character.
constexpr bool isTrailByte(unsigned char b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// Bytes of the character that begins at `at` in `text`: 2 for a lead byte
// followed by a trail byte, else 1; 0 at the end of the text. A lead byte
// before a byte that is no trail byte (a zero, or the end of the text) is a
// character of its own, and the byte after it begins the next one. The one
// rule for every walk through Shift-JIS text.
constexpr std::size_t charLength(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  return isLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() &&
                 isTrailByte(static_cast<unsigned char>(text[at + 1]))
             ? 2
             : 1;
}

// The byte with ASCII A to Z made lower case (upper case); every other byte,
// 0x80 and above included, as it is.
constexpr unsigned char asciiLower(unsigned char b) {
  return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b - 'A' + 'a') : b;
}
constexpr unsigned char asciiUpper(unsigned char b) {
  return b >= 'a' && b <= 'z' ? static_cast<unsigned char>(b - 'a' + 'A') : b;
}

// The half-width form (below 256) of the double-byte character `code`: ASCII
// for the full-width ASCII characters, half-width katakana for katakana and
// hiragana (voicing marks dropped) and for the eight Japanese marks. Any code
// without such a form comes back unchanged.
std::uint16_t halfWidthOf(std::uint16_t code);

// The code under which this system keeps a character that code page 932
// holds under two or three codes (the NEC-selected IBM extensions 0xED40 to
// 0xEEFC, the IBM extensions 0xFA40 to 0xFC4B, NEC's row 13 and the JIS
// symbols they repeat): one code for all of them. Every other code as it is.
std::uint16_t canonicalCode(std::uint16_t code);

// `sjis` as a search compares it, into `out` (emptied first): every
// spelling of a character gives the same units, as Unicode's compatibility
// normalization (NFKC) followed by katakana for hiragana and ASCII lower
// case has them. ASCII letters in lower case; full-width letters, digits
// and ASCII symbols as ASCII; hiragana, full-width and half-width katakana
// as the Unicode code point of the katakana; a kana followed by the
// half-width voicing mark ﾞ or ﾟ as the one voiced or semi-voiced katakana
// where there is one (ｶﾞ = ガ = が, ﾊﾟ = パ = ぱ, ｳﾞ = ヴ); a character NFKC
// writes as others as their units (① 1, Ⅳ iv, ㌔ キロ, ㈱ (株), the
// IBM extensions' 塚 as the JIS 塚). A voiced kana is not its plain kana (ガ is not カ).
// Beyond NFKC, the host's own pairs: ￥ is \, ￣ is ~, ‘ ’ ” are ` ' " (JIS
// X 0201 reads 0x5C and 0x7E as the yen sign and the overline). A character
// stored under two codes (canonicalCode) is one. Every other character
// gives a unit of its own above U+10FFFF. `starts`, when given, gets one
// flag per unit: 1 where the unit begins a character of `sjis`, so that a
// match can be held to begin and end at characters.
void foldForSearch(std::string_view sjis, std::u32string* out,
                   std::vector<unsigned char>* starts = nullptr);

// One-byte comparison key of the character that starts at `at`: the half-width
// form of a double-byte character that has one, else its trail byte; a lead
// byte that is not followed by a trail byte stands for itself; a single byte
// with ASCII A to Z made lower case.
unsigned char foldChar(const char* at);

// Copies `src` to `dst`, each double-byte character that has a half-width form
// replaced by that form. `dst` may be `src` itself. Returns `dst`.
char* toHalfWidth(char* dst, const char* src);

// Copies `src` to `dst` with every byte a to z made upper case (trail bytes of
// double-byte characters too). Returns `dst`.
char* upperCopy(char* dst, const char* src);
// Copies `src` to `dst` with every byte A to Z made lower case (trail bytes of
// double-byte characters too). Returns `dst`.
char* lowerCopy(char* dst, const char* src);

// Length of the comment marker that begins `text`: 1 for ";", 2 for the
// full-width semicolon, 0 when there is none.
std::int16_t commentMarkerLength(const char* text);

// 1 when `part` occurs in `text` at the start of a character (never at a
// trail byte), else 0. The empty part occurs in every text. Exact bytes.
std::int16_t containsText(const char* text, const char* part);

// Index of the first byte `c` in `text`, byte by byte (it can be a trail
// byte); the zero byte is found at the text's length. -1 when there is none
// or when the index would not fit in 16 bits.
std::int16_t indexOfChar(const char* text, char c);

}  // namespace kx
