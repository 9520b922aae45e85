// The two scrambles of ID.DAT: the record mask over bytes 0..1023 of a stored
// record, and the field scramble of the two password fields.
//
// Both are obfuscation, not protection: anyone with this code can undo them.
// They stay because the file format depends on them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kx/text/fixed_text.h"

namespace kx {

// The constants of the file format. Every program that shares a member file
// must use the same values: changing any of them makes every existing ID.DAT
// unreadable (masked records) and every stored password unmatchable.
inline constexpr std::uint8_t kRecordMask = 0xA5;
inline constexpr std::uint16_t kFieldMask1 = 0x3C5A;
inline constexpr std::uint16_t kFieldMask2 = 0x96E1;
inline constexpr std::uint16_t kFieldMask3 = 0x4B27;
// The key word of the password scramble unless the environment names another.
inline constexpr std::uint16_t kBuiltInScrambleKey = 0x7D31;
// Environment variable that overrides the key word: 16-bit hexadecimal.
inline constexpr const char* kScrambleKeyVariable = "KX_SCRAMBLE_KEY";

// XORs `size` bytes with the record mask: bytes of the masked part of a
// record, from its start or from within it (the mask is the same byte for
// every position); applying it twice restores them. The whole masked part of
// a record is maskRecord (member_record.h).
void maskBytes(std::uint8_t* bytes, std::size_t size);

// Stores the scrambled form of `text` (cut at 18 bytes) in `target`, salted
// by `salt`, the record's passwordSalt() (member_record.h). Byte 18 of
// `target` is 0.
void scrambleField(std::uint16_t salt, PasswordText& target, const char* text, std::uint16_t key);
// Turns a scrambled field back into its text, in place; byte 18 is left alone.
void unscrambleField(std::uint16_t salt, PasswordText& field, std::uint16_t key);

// Reads a key word: hexadecimal digits with an optional "0x" or "0X" in front,
// nothing else, value at most FFFF. False (and *key unchanged) otherwise.
bool parseScrambleKey(const char* text, std::uint16_t* key);

// Where a key word came from.
enum class ScrambleKeySetting {
  kBuiltIn,          // the environment names none
  kFromEnvironment,  // KX_SCRAMBLE_KEY, a valid key word
  kInvalid,          // KX_SCRAMBLE_KEY is not a 16-bit hexadecimal number: built-in key used
};

struct ScrambleKey {
  std::uint16_t key = kBuiltInScrambleKey;
  ScrambleKeySetting setting = ScrambleKeySetting::kBuiltIn;
};

// The key word that a value of KX_SCRAMBLE_KEY gives; null stands for a
// variable that is not set.
ScrambleKey scrambleKeyOf(const char* text);
// The key word the environment gives now. Read by the program that makes a
// store, when it makes it.
ScrambleKey scrambleKeyFromEnvironment();

}  // namespace kx
