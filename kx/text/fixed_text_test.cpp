#include "kx/text/fixed_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kx {
namespace {

template <typename Field>
std::string bytesOf(const Field& f) {
  return std::string(f.bytes, sizeof f.bytes);
}

TEST(FixedText, NewFieldIsAllZero) {
  HandleText handle;
  EXPECT_EQ(bytesOf(handle), std::string(19, '\0'));
  MemberText1 entries[3];
  for (const auto& e : entries) EXPECT_EQ(bytesOf(e), std::string(35, '\0'));
}

TEST(FixedText, AssignCutsAtTheWidthAndZeroFills) {
  struct Case {
    std::string source;
    std::string bytes;  // all 9 bytes of an IdText
  };
  const Case cases[] = {
      {"", std::string(9, '\0')},
      {"AB12", std::string("AB12\0\0\0\0\0", 9)},
      {"--------", std::string("--------\0", 9)},
      {"AB0000123", std::string("AB000012\0", 9)},
      // The cut ignores character boundaries: a lone lead byte may end the field.
      {"ABCDEFG\x83\x5C", std::string("ABCDEFG\x83\0", 9)},
  };
  for (const Case& c : cases) {
    IdText id;
    std::memset(id.bytes, 'X', sizeof id.bytes);
    id.assign(c.source.c_str());
    EXPECT_EQ(bytesOf(id), c.bytes) << c.source;
    EXPECT_STREQ(id.chars(), c.bytes.c_str());
  }
}

TEST(FixedText, ShorterTextAfterLongerLeavesNothingBehind) {
  HandleText handle;
  handle.assign("a long handle name");
  handle.assign("ab");
  EXPECT_EQ(bytesOf(handle), std::string("ab") + std::string(17, '\0'));
}

TEST(FixedText, ReadsNoFurtherThanTheWidth) {
  // The source has no terminator within reach: only its first N bytes may be read.
  char source[8];
  std::memset(source, 'q', sizeof source);
  FixedText<8, struct ProbeTag> field;
  field.assign(source);
  EXPECT_EQ(bytesOf(field), std::string("qqqqqqqq\0", 9));
}

}  // namespace
}  // namespace kx
