// A member record as ID.DAT holds it, written out by hand byte for byte. It
// pins the record layout, the record mask and the password scramble with the
// built-in key word, so that no change alters the file format by accident.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "expected_texts.h"
#include "kx/member/member_record.h"
#include "kx/member/scramble.h"

namespace kx::golden {

struct Span {
  std::size_t offset;
  const char* hex;
};

// Bytes 0..1023 are masked, so a zero byte there is stored as the mask, A5;
// bytes from 1024 on are stored as they are. The spans are the bytes that differ.
inline constexpr std::uint8_t kMaskedZero = testing::kRecordMask;
inline constexpr Span kSpans[] = {
    {0, "A0"},                                       // recordNo 5
    {4, "341B3DFC"},                                 // handle, Shift-JIS 太郎
    {23, "507BAFE1F5CA4E66E26088BCB2C9D95989F6"},    // password "secret", scrambled
    {42, "F1CACEDCCA"},                              // text1 "Tokyo"
    {275, "9EF9BF8A66170495A4"},                     // createdTime, countersTime, thirdTime
    {286, "95A6"},                                   // thirdTime's top byte, level 3
    {289, "91B7"},                                   // wordTable[0] 1234
    {799, "4A1B25"},                                 // wordTable[255] BEEF, flagSet1[0] 80
    {932, "A4A1A6A7A4"},                             // flagSet4[32] 01, counters[0] 01020304
    {1001, "A2"},                                    // monthCounters[8] 7
    {1007, "B4"},                                    // setting1 11
    {1010, "9687"},                                  // setting4 2233
    {1014, "D2"},                                    // setting7 77
    {1017, "A8A9AEAF"},                              // lastMonthCounters[0] 0A0B0C0D
    {1049, "99"},                                    // lastMonthCounters[8] 99, not masked
    {1053, "21F5B1AF871448B83AD2F6E8948366D3AC0A"},  // secondPassword "code", scrambled
    {1077, "3101317D"},                              // fourthTime's top byte, scrambled 1, keyWord
};

inline std::vector<std::uint8_t> storedBytes() {
  std::vector<std::uint8_t> bytes(kRecordSize, 0);
  for (std::size_t i = 0; i < kMaskedSize; ++i) bytes[i] = kMaskedZero;
  for (const Span& span : kSpans) {
    const std::string hex = span.hex;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes[span.offset + i / 2] =
          static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16));
    }
  }
  return bytes;
}

// The same record, plain, as a program fills it in.
inline void setFields(StoredMemberRecord& r) {
  std::memset(r.bytes(), 0, kRecordSize);
  r.recordNo = 5;
  r.handle.assign("\x91\xBE\x98\x59");
  r.text1.assign("Tokyo");
  r.createdTime.setValue(0x2F1A5C3B);
  r.countersTime.setValue(0x30A1B2C3);
  r.thirdTime.setValue(0x30000001);
  r.level = 3;
  r.wordTable[0] = 0x1234;
  r.wordTable[255] = 0xBEEF;
  r.flagSet1[0] = 0x80;
  r.flagSet4[32] = 0x01;
  r.counters.counter[0] = 0x01020304;
  r.monthCounters.counter[8] = 7;
  r.setting1 = 0x11;
  r.setting4 = 0x2233;
  r.setting7 = 0x77;
  r.lastMonthCounters.counter[0] = 0x0A0B0C0D;
  r.lastMonthCounters.counter[8] = 0x99;
  r.fourthTime.setValue(0x31000000);
  r.scrambled = 1;
  r.keyWord = kBuiltInScrambleKey;
  scrambleField(r.passwordSalt(), r.password, "secret", kBuiltInScrambleKey);
  scrambleField(r.passwordSalt(), r.secondPassword, "code",
                static_cast<std::uint16_t>(~kBuiltInScrambleKey));
}

}  // namespace kx::golden
