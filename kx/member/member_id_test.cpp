#include "kx/member/member_id.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cp932_fold_table.h"
#include "kx/config/host_config.h"

namespace kx {
namespace {

struct IdCase {
  std::string text;
  std::int32_t expected;
};

HostConfig configWith(const char* prefix, std::uint8_t numeric) {
  HostConfig c("/h/mbzap");
  c.sysopId.assign("Sysop");
  c.guestId.assign("guest");
  c.idPrefix.assign(prefix);
  c.numericIdAllowed = numeric;
  return c;
}

void expectAll(const HostConfig& c, std::int32_t count, const std::vector<IdCase>& cases) {
  for (const IdCase& k : cases) {
    EXPECT_EQ(resolveMemberId(k.text.c_str(), c, count), k.expected)
        << "'" << k.text << "' prefix '" << c.idPrefix.chars() << "' numeric "
        << int(c.numericIdAllowed) << " count " << count;
  }
}

TEST(ResolveMemberId, PrefixedIdsWithoutBareNumbers) {
  expectAll(
      configWith("AB", 0), 100,
      {
          {"SYSOP", 0},     {"sysop", 0},      {"sYsOp", 0},     {"GUEST", -1},    {"Guest", -1},
          {"AB000012", 12}, {"ab000012", 12},  {"aB000099", 99}, {"AB000100", -2}, {"AB000000", -2},
          {"AB00012", -2},  {"AB0000012", -2}, {"AB 00012", 12}, {"AB00012X", 12}, {"AB-00001", -2},
          {"AB+00012", 12}, {"AB\t00012", 12}, {"12", -2},       {"ABCDEFGH", -2}, {"AB", -2},
          {"A", -2},        {"", -2},          {"SYSOPX", -2},   {"AC000012", -2},
      });
}

TEST(ResolveMemberId, BareNumbersWhereAllowed) {
  expectAll(configWith("AB", 1), 100,
            {
                {"12", 12},
                {" 12", 12},
                {"12abc", 12},
                {"+12", 12},
                {"abc", -2},
                {"0", -2},
                {"-5", -2},
                {"99", 99},
                {"100", -2},
                // Beginning with the prefix, it never falls back to a bare number.
                {"AB12", -2},
                {"ab12", -2},
                {"sysop", 0},
            });
}

TEST(ResolveMemberId, EachBlankBeforeTheNumberIsSkippedAndNothingElse) {
  // The blanks of the C library: space, tab, newline, vertical tab, form
  // feed, carriage return; their neighbours are no blanks.
  const std::string blanks[] = {" ", "\t", "\n", "\v", "\f", "\r", "\t\n\v\f\r "};
  const std::string others[] = {"\x08", "\x0E", "\x1F", "\x7F", "\x85", "\xA0", "_"};
  std::vector<IdCase> bare, prefixed;
  for (const std::string& b : blanks) {
    bare.push_back({b + "12", 12});
    if (b.size() == 1) prefixed.push_back({"AB" + b + "00012", 12});
  }
  for (const std::string& o : others) {
    bare.push_back({o + "12", -2});
    prefixed.push_back({"AB" + o + "00012", -2});
  }
  expectAll(configWith("AB", 1), 100, bare);
  expectAll(configWith("AB", 0), 100, prefixed);
}

TEST(ResolveMemberId, EmptyPrefixReadsEveryEightCharacterText) {
  for (std::uint8_t numeric : {0, 1}) {
    expectAll(configWith("", numeric), 100,
              {{"00000012", 12}, {"     12x", 12}, {"12", -2}, {"0000012", -2}, {"guest", -1}});
  }
}

TEST(ResolveMemberId, RecordCountBoundsEveryMemberForm) {
  for (std::int32_t count : {0, 1}) {
    expectAll(configWith("AB", 1), count, {{"AB000001", -2}, {"1", -2}, {"SYSOP", 0}});
  }
  expectAll(configWith("AB", 1), 2, {{"AB000001", 1}, {"AB000002", -2}});
}

TEST(ResolveMemberId, NumberTooLargeFor32BitsNamesNoMember) {
  // 4294967308 = 2^32 + 12 would wrap to 12, -4294967284 to 12 as well.
  expectAll(configWith("AB", 1), 100,
            {{"4294967308", -2},
             {"-4294967284", -2},
             {"2147483648", -2},
             {"99999999999999999999", -2},
             {"0000000000000000000012", 12}});
  // The largest number that fits is still a number.
  expectAll(configWith("AB", 1), 0x7FFFFFFF, {{"2147483646", 2147483646}, {"2147483647", -2}});
  expectAll(configWith("", 0), 0x7FFFFFFF, {{"99999999", 99999999}});
}

TEST(ResolveMemberId, NamesCompareByBytesWithOnlyAsciiFolded) {
  HostConfig c = configWith("AB", 0);
  // Full-width letters (0x82 0x60..) and the katakana so (0x83 0x5C) are not folded.
  c.sysopId.assign(
      "\x83\x5C"
      "a");
  expectAll(c, 100,
            {{"\x83\x5C"
              "A",
              0},
             {"\x83\x7C"
              "a",
              -2}});
  // An empty SYSOP name equals the empty text.
  c.sysopId.assign("");
  expectAll(c, 100, {{"", 0}});
  // Equal names: the SYSOP is tested first.
  c.sysopId.assign("GUEST");
  expectAll(c, 100, {{"guest", 0}});
}

TEST(ResolveMemberId, ACharacterHeldUnderTwoCodesIsOneInEveryName) {
  // Code page 932's duplicates, from Python's cp932 codec: a name stored
  // under one code is typed under the other (髙 stored as EE E0, typed FB FC).
  const auto bytes = [](std::uint16_t code) {
    return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  };
  for (const Cp932Duplicate& d : kCp932Duplicates) {
    for (const auto& [stored, typed] :
         {std::pair(d.code, d.preferred), std::pair(d.preferred, d.code)}) {
      HostConfig c = configWith((bytes(stored) + "p").c_str(), 0);
      c.sysopId.assign((bytes(stored) + "Op").c_str());
      expectAll(c, 100,
                {{bytes(typed) + "P00012", 12},
                 {bytes(typed) + "oP", 0},
                 {"\x88\x9F"
                  "P00012",
                  -2}});  // 亜, another character
    }
  }
}

TEST(ResolveMemberId, ConfigurationTextsAreReadWithinTheirWidth) {
  HostConfig c = configWith("AB", 0);
  // A loaded image may hold a name without its terminator.
  std::memset(c.sysopId.bytes, 'S', sizeof c.sysopId.bytes);
  expectAll(c, 100, {{"SSSSSSSS", 0}, {"SSSSSSSSS", -2}});
}

}  // namespace
}  // namespace kx
