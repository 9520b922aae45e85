// The pieces of mblist's forms that a run cannot show one by one: that the
// fields shown cover the whole record but the two passwords, and the
// folding of the handle test.
#include "kx/front/mblist/list_forms.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kx/front/mblist/list_match.h"
#include "test_support.h"

namespace kx {
namespace {

using testing::sjis;

// Keeps one int per byte of the record: 0 while no field has claimed it, -1 for a password byte, 1
// once a shown field covers it. An overlap or a touched password fails inside the loop over the
// fields, a gap only in the last pass over the bytes.
TEST(ListFields, EveryByteButThePasswordsIsShownOnce) {
  // Bytes 23..41 and 1053..1071: the two password fields.
  std::vector<int> shown(kRecordSize, 0);
  // The -1 serves both checks: a field reaching into a password finds a byte that is not 0, and
  // the last pass does not take the range for a gap.
  for (std::size_t i = 23; i <= 41; ++i) shown[i] = -1;
  for (std::size_t i = 1053; i <= 1071; ++i) shown[i] = -1;
  std::map<std::string, int> names;
  for (const FieldInfo& f : shownFields()) {
    ++names[f.name];
    // ASSERT, not EXPECT: the loop below indexes `shown` up to this end, so a field past the
    // record must stop the test first.
    ASSERT_LE(f.offset + f.size, kRecordSize) << f.name;
    for (std::size_t i = f.offset; i < f.offset + f.size; ++i) {
      EXPECT_EQ(shown[i], 0) << f.name << " covers byte " << i << ", a password's or another's";
      shown[i] = 1;
    }
    // appendFullRecord steps through an array by `width` while below `size`: 5 bytes of width 2
    // would read a third number from bytes 4 and 5, one past the field.
    if (f.kind == FieldKind::kNumber || f.kind == FieldKind::kNumbers) {
      EXPECT_EQ(f.size % f.width, 0u) << f.name;
    }
  }
  for (std::size_t i = 0; i < kRecordSize; ++i) EXPECT_NE(shown[i], 0) << "byte " << i;
  for (const auto& [name, count] : names) {
    // Without its first letter the word is found whether that letter is a capital or not.
    EXPECT_EQ(name.find("assword"), std::string::npos) << name;
    // A JSON key as it stands: nothing in it to escape.
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos)
        << name;
  }
}

TEST(HandleMatch, FoldedAndOnlyAtCharacterStarts) {
  struct Case {
    const char* what;
    std::string needle, handle;
    bool matches;
  };
  // In Shift-JIS 陰 is 0x89 0x41 and 餌 is 0x89 0x61, so case folding byte by byte would make them
  // equal. Trail bytes begin at 0x40, so the 0x30 after 0x82 stands as a digit of its own.
  const Case cases[] = {
      {"ASCII in either case", "KaTo", "xkatoX", true},
      {"full-width letters and ASCII", sjis("ａｂ"), "xAB", true},
      {"ASCII and full-width letters", "Ab", sjis("ＡＢＣ"), true},
      {"full-width digits", "12", sjis("１２３"), true},
      {"half-width and full-width katakana", sjis("ｶﾀ"), sjis("カタカナ"), true},
      {"full-width and half-width katakana", sjis("カナ"), sjis("ｶﾀｶﾅ"), true},
      {"a backslash is not the trail byte 0x5C of 表", "\\", sjis("表示"), false},
      {"a backslash in the handle", "\\", "a\\b", true},
      {"a needle with a 0x5C trail byte", sjis("表"), sjis("代表者"), true},
      {"a needle with a 0x5C trail byte is no backslash", sjis("表"), "a\\b" + sjis("示"), false},
      {"the trail byte 0x40 of 院 is no @", "@", sjis("院"), false},
      {"the full-width @ is one", "@", sjis("院＠"), true},
      {"a needle longer than the handle", "katokato", "kato", false},
      {"the empty needle", "", "anything", true},
      {"no such text", "NOSUCHTEXT", "NOSUCHTEX", false},
      {"the trail byte of a kanji is not case-folded", sjis("陰"), sjis("餌"), false},
      {"a voiced kana and its half-width spelling", sjis("ガンダム"), sjis("ｶﾞﾝﾀﾞﾑ"), true},
      {"a half-width voiced spelling and the kana", sjis("ﾀﾞｲｽｹ"), sjis("ダイスケ"), true},
      {"half-width katakana and hiragana", sjis("ﾔﾏﾀﾞ"), sjis("やまだ"), true},
      {"a semi-voiced kana and hiragana", sjis("ﾊﾟﾝ"), sjis("ぱん"), true},
      {"a plain kana is not the voiced one", sjis("カ"), sjis("ｶﾞﾝ"), false},
      {"nor is the voiced one the plain one", sjis("ガ"), sjis("カ"), false},
      {"a half-width kana ends only with its mark", sjis("ｶ"), sjis("ｶﾞ"), false},
      {"the digit after a lead byte that has no trail byte", "0", "\x82\x30", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HandleMatcher(c.needle).matches(c.handle), c.matches) << c.what;
  }
}

}  // namespace
}  // namespace kx
