// The two scrambles, on bytes and password fields: they know nothing of the
// record's layout (member_record.h applies them to a record). The password
// operations of MemberRecord are in member_record.cpp (a key word passed in)
// and member_file.cpp (the default store's key word).
#include "kx/member/scramble.h"

#include <cstddef>
#include <cstdlib>

namespace kx {
namespace {

constexpr std::size_t kFieldBytes = 18;

using Word = std::uint16_t;

// The shift is done in int, so the cast is what drops the bit shifted out: 0x8000 gives 0, not
// 0x10000.
Word shiftLeft(Word w) { return static_cast<Word>(w << 1); }
Word shiftRight(Word w) { return static_cast<Word>(w >> 1); }
Word complement(Word w) { return static_cast<Word>(~w); }

// Exchanges bytes 0, 2, 4, 6 and 8 with the bytes nine places on. The pairs share no byte, so a
// second call restores the field.
void swapPairs(std::uint8_t* f) {
  for (std::size_t i = 0; i <= 8; i += 2) {
    const std::uint8_t t = f[i];
    f[i] = f[i + 9];
    f[i + 9] = t;
  }
}

// XORs the nine little-endian words of the field; its own inverse.
void xorWords(std::uint8_t* f, Word k, Word s) {
  const Word masks[9] = {
      static_cast<Word>(k ^ s),
      static_cast<Word>(k ^ s ^ kFieldMask1),
      static_cast<Word>(k ^ s ^ kFieldMask2),
      static_cast<Word>(k ^ shiftLeft(s)),
      static_cast<Word>(k ^ s ^ kFieldMask3),
      static_cast<Word>(k ^ s ^ shiftRight(s)),
      static_cast<Word>(k ^ s ^ shiftLeft(s)),
      static_cast<Word>(k ^ shiftRight(s)),
      static_cast<Word>(k ^ complement(s)),
  };
  for (std::size_t i = 0; i < 9; ++i) {
    f[2 * i] = static_cast<std::uint8_t>(f[2 * i] ^ (masks[i] & 0xFFu));
    f[2 * i + 1] = static_cast<std::uint8_t>(f[2 * i + 1] ^ (masks[i] >> 8));
  }
}

// Key and salt count alike here: 0x0011 with 0x0000 gives 17, and so does 0x1234 with 0x1225.
// Equal words give 0.
std::size_t rotationOf(Word k, Word s) { return static_cast<Word>(s ^ k) % kFieldBytes; }

std::uint8_t* fieldBytes(PasswordText& field) {
  return reinterpret_cast<std::uint8_t*>(field.bytes);
}

}  // namespace

void maskBytes(std::uint8_t* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(bytes[i] ^ kRecordMask);
}

// Swap, XOR and rotation run in this order, and unscrambleField must undo them from last to first.
// An odd rotation splits the words that xorWords works on, so the steps cannot change places.
void scrambleField(std::uint16_t salt, PasswordText& target, const char* text, std::uint16_t key) {
  target.assign(text);
  const Word s = salt;
  std::uint8_t* f = fieldBytes(target);
  swapPairs(f);
  xorWords(f, key, s);
  const std::size_t r = rotationOf(key, s);
  std::uint8_t g[kFieldBytes];
  for (std::size_t i = 0; i < kFieldBytes; ++i) g[i] = f[i];
  for (std::size_t i = 0; i < kFieldBytes; ++i) f[i] = g[(i + r) % kFieldBytes];
}

void unscrambleField(std::uint16_t salt, PasswordText& field, std::uint16_t key) {
  const Word s = salt;
  std::uint8_t* f = fieldBytes(field);
  const std::size_t r = rotationOf(key, s);
  std::uint8_t g[kFieldBytes];
  for (std::size_t i = 0; i < kFieldBytes; ++i) g[i] = f[i];
  // The rotation stands on the writing side here: with r = 17, byte 0 goes back to byte 17, from
  // which scrambleField took it.
  for (std::size_t i = 0; i < kFieldBytes; ++i) f[(i + r) % kFieldBytes] = g[i];
  xorWords(f, key, s);
  swapPairs(f);
}

bool parseScrambleKey(const char* text, std::uint16_t* key) {
  if (text == nullptr) return false;
  const char* p = text;
  // p[1] is read only once p[0] is known not to be the terminator. A bare "0x" leaves no digits
  // and fails at the next test.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  if (*p == '\0') return false;
  std::uint32_t value = 0;
  for (; *p != '\0'; ++p) {
    int digit;
    if (*p >= '0' && *p <= '9') {
      digit = *p - '0';
    } else if (*p >= 'a' && *p <= 'f') {
      digit = *p - 'a' + 10;
    } else if (*p >= 'A' && *p <= 'F') {
      digit = *p - 'A' + 10;
    } else {
      return false;
    }
    value = value * 16 + static_cast<std::uint32_t>(digit);
    // Tested after each digit, so value is at most 0xFFFF before the next multiplication and
    // cannot wrap, however many leading zeros the text has.
    if (value > 0xFFFFu) return false;
  }
  *key = static_cast<std::uint16_t>(value);
  return true;
}

ScrambleKey scrambleKeyOf(const char* text) {
  ScrambleKey key;
  if (text == nullptr) return key;
  // A failed parse leaves key.key as it was, so kInvalid goes with the built-in key word.
  key.setting = parseScrambleKey(text, &key.key) ? ScrambleKeySetting::kFromEnvironment
                                                 : ScrambleKeySetting::kInvalid;
  return key;
}

ScrambleKey scrambleKeyFromEnvironment() {
  return scrambleKeyOf(std::getenv(kScrambleKeyVariable));
}

}  // namespace kx
