#include "kx/text/sjis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cp932_fold_table.h"
#include "nfkc_kana_table.h"
#include "test_support.h"

namespace kx {
namespace {

using kx::testing::sjis;

unsigned char u(char c) { return static_cast<unsigned char>(c); }

using kx::testing::hex;

// Full-width characters as the code chart shows them, beside the half-width
// forms they are to give. Both sides are made Shift-JIS by iconv, so the codes
// do not come from the code under test.
struct ChartRow {
  const char* fullWidth;
  const char* halfWidth;
};

const std::vector<ChartRow> kKatakanaRows = {
    {"ァアィイゥウェエォオ", "ｧｱｨｲｩｳｪｴｫｵ"},
    {"カガキギクグケゲコゴ", "ｶｶｷｷｸｸｹｹｺｺ"},
    {"サザシジスズセゼソゾ", "ｻｻｼｼｽｽｾｾｿｿ"},
    {"タダチヂッツヅテデトド", "ﾀﾀﾁﾁｯﾂﾂﾃﾃﾄﾄ"},
    {"ナニヌネノ", "ﾅﾆﾇﾈﾉ"},
    {"ハバパヒビピフブプヘベペホボポ", "ﾊﾊﾊﾋﾋﾋﾌﾌﾌﾍﾍﾍﾎﾎﾎ"},
    {"マミムメモ", "ﾏﾐﾑﾒﾓ"},
    {"ャヤュユョヨ", "ｬﾔｭﾕｮﾖ"},
    {"ラリルレロ", "ﾗﾘﾙﾚﾛ"},
    {"ヮワヰヱヲン", "ﾜﾜｲｴｦﾝ"},
    {"ヴヵヶ", "ｳｶｹ"},
};

const std::vector<ChartRow> kHiraganaRows = {
    {"ぁあぃいぅうぇえぉお", "ｧｱｨｲｩｳｪｴｫｵ"},
    {"かがきぎくぐけげこご", "ｶｶｷｷｸｸｹｹｺｺ"},
    {"さざしじすずせぜそぞ", "ｻｻｼｼｽｽｾｾｿｿ"},
    {"ただちぢっつづてでとど", "ﾀﾀﾁﾁｯﾂﾂﾃﾃﾄﾄ"},
    {"なにぬねの", "ﾅﾆﾇﾈﾉ"},
    {"はばぱひびぴふぶぷへべぺほぼぽ", "ﾊﾊﾊﾋﾋﾋﾌﾌﾌﾍﾍﾍﾎﾎﾎ"},
    {"まみむめも", "ﾏﾐﾑﾒﾓ"},
    {"ゃやゅゆょよ", "ｬﾔｭﾕｮﾖ"},
    {"らりるれろ", "ﾗﾘﾙﾚﾛ"},
    {"ゎわゐゑをん", "ﾜﾜｲｴｦﾝ"},
};

// The ASCII characters in the forms the code chart has for them (the yen sign
// for the backslash, the overline for the tilde, quotes for the quote marks).
const std::vector<ChartRow> kAsciiRows = {
    {"　！”＃＄％＆’（）＊＋，－．／", " !\"#$%&'()*+,-./"},
    {"０１２３４５６７８９：；＜＝＞？", "0123456789:;<=>?"},
    {"＠ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ［￥］＾＿",
     "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"},
    {"‘ａｂｃｄｅｆｇｈｉｊｋｌｍｎｏｐｑｒｓｔｕｖｗｘｙｚ｛｜｝￣",
     "`abcdefghijklmnopqrstuvwxyz{|}~"},
};

const std::vector<ChartRow> kMarkRows = {
    {"。「」、・ー゛゜", "｡｢｣､･ｰﾞﾟ"},
};

// Adds the rows to `forms` as code -> half-width byte.
void addRows(const std::vector<ChartRow>& rows, std::map<std::uint16_t, std::uint16_t>* forms) {
  for (const ChartRow& row : rows) {
    const std::string full = sjis(row.fullWidth);
    const std::string half = sjis(row.halfWidth);
    ASSERT_EQ(full.size(), 2 * half.size()) << row.fullWidth;
    for (std::size_t i = 0; i < half.size(); ++i) {
      const auto code = static_cast<std::uint16_t>(u(full[2 * i]) << 8 | u(full[2 * i + 1]));
      ASSERT_TRUE(forms->emplace(code, u(half[i])).second) << "twice: " << std::hex << code;
    }
  }
}

std::size_t countIn(const std::map<std::uint16_t, std::uint16_t>& forms, std::uint16_t first,
                    std::uint16_t last) {
  return static_cast<std::size_t>(std::distance(forms.lower_bound(first), forms.upper_bound(last)));
}

TEST(SjisHalfWidth, EveryCodeAgreesWithTheCodeChart) {
  std::map<std::uint16_t, std::uint16_t> forms;
  ASSERT_NO_FATAL_FAILURE(addRows(kKatakanaRows, &forms));
  ASSERT_NO_FATAL_FAILURE(addRows(kHiraganaRows, &forms));
  ASSERT_NO_FATAL_FAILURE(addRows(kAsciiRows, &forms));
  ASSERT_NO_FATAL_FAILURE(addRows(kMarkRows, &forms));
  // The rows above name every katakana but 0x837F and every hiragana.
  ASSERT_EQ(countIn(forms, 0x8340, 0x8396), 0x8396 - 0x8340 + 1 - 1u);
  ASSERT_EQ(forms.count(0x837F), 0u);
  ASSERT_EQ(countIn(forms, 0x829F, 0x82F1), 0x82F1 - 0x829F + 1u);
  ASSERT_EQ(countIn(forms, 0x8140, 0x82FF), 95u + 8u + (0x82F1 - 0x829F + 1u));

  for (std::uint32_t code = 0; code <= 0xFFFF; ++code) {
    const auto found = forms.find(static_cast<std::uint16_t>(code));
    const std::uint16_t expected =
        found != forms.end() ? found->second : static_cast<std::uint16_t>(code);
    ASSERT_EQ(halfWidthOf(static_cast<std::uint16_t>(code)), expected)
        << "code " << std::hex << code;
  }
}

TEST(SjisHalfWidth, Examples) {
  const struct {
    std::uint16_t code;
    std::uint16_t form;
  } cases[] = {
      {0x824F, 0x30}, {0x8281, 0x61}, {0x8140, 0x20},   {0x834B, 0xB6},   {0x82A0, 0xB1},
      {0x8370, 0xCA}, {0x8394, 0xB3}, {0x837F, 0x837F}, {0x889F, 0x889F}, {0x8397, 0x8397},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(halfWidthOf(c.code), c.form) << std::hex << c.code;
  }
}

struct ConversionCase {
  std::string in;
  std::string out;
};

const std::vector<ConversionCase> kToHalfWidthCases = {
    {"", ""},
    {"\x82\x50\x82\x51\x82\x52", "123"},
    {"A\x82\x60\x88\x9F\xB1z", "AA\x88\x9F\xB1z"},  // kanji and half-width kept
    {"\x83\x4B\x82\xA0\x81\x5B", "\xB6\xB1\xB0"},   // ガ あ ー
    {"ab\x82", "ab\x82"},                           // lone lead byte at the end
    {"\x81\x30", "\x81\x30"},                       // lead byte, then no trail byte
    {"\x83\x7F\x82\x50",
     "\x83\x7F"
     "1"},  // 0x7F is no trail byte
    {"\x81\x40\x81\x40", "  "},
};

TEST(SjisToHalfWidth, CopiesWithHalfWidthForms) {
  for (const ConversionCase& c : kToHalfWidthCases) {
    std::string dst(c.in.size() + 1, '\x55');
    EXPECT_EQ(toHalfWidth(dst.data(), c.in.c_str()), dst.data());
    EXPECT_EQ(hex(dst.c_str()), hex(c.out)) << hex(c.in);
  }
}

TEST(SjisToHalfWidth, ConvertsInPlace) {
  for (const ConversionCase& c : kToHalfWidthCases) {
    std::string buffer = c.in;
    toHalfWidth(buffer.data(), buffer.data());
    EXPECT_EQ(hex(buffer.c_str()), hex(c.out)) << hex(c.in);
  }
}

TEST(SjisFoldChar, GivesOneByteKey) {
  const struct {
    const char* at;
    unsigned char key;
  } cases[] = {
      {"Q", 'q'},
      {"q", 'q'},
      {"@", '@'},
      {"[", '['},
      {"\x82\x70", 'Q'},  // full-width Q: its form, not folded further
      {"\x82\x81", 'a'},
      {"\x88\x9F", 0x9F},  // kanji: its trail byte
      {"\xB1", 0xB1},
      {"\x80", 0x80},
      {"\x83\x4B", 0xB6},
      {"\x82", 0x82},      // lead byte before the terminator
      {"\x82\x30", 0x82},  // lead byte before a byte that is no trail byte
      {"", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(foldChar(c.at), c.key) << hex(c.at);
  }
}

TEST(SjisCaseCopy, ChangesAsciiLettersByteByByte) {
  const struct {
    const char* in;
    const char* upper;
    const char* lower;
  } cases[] = {
      {"", "", ""},
      {"abcXYZ09", "ABCXYZ09", "abcxyz09"},
      {"@[`{", "@[`{", "@[`{"},
      {"\x83\x41", "\x83\x41", "\x83\x61"},  // trail bytes are letters too
      {"\x83\x61", "\x83\x41", "\x83\x61"},
      {"\x82\x81\xB1", "\x82\x81\xB1", "\x82\x81\xB1"},
  };
  for (const auto& c : cases) {
    std::string dst(std::char_traits<char>::length(c.in) + 1, '\x55');
    EXPECT_EQ(upperCopy(dst.data(), c.in), dst.data());
    EXPECT_EQ(hex(dst.c_str()), hex(c.upper)) << hex(c.in);
    std::fill(dst.begin(), dst.end(), '\x55');
    EXPECT_EQ(lowerCopy(dst.data(), c.in), dst.data());
    EXPECT_EQ(hex(dst.c_str()), hex(c.lower)) << hex(c.in);
  }
}

TEST(SjisCommentMarker, MeasuresTheMarker) {
  const struct {
    const char* text;
    std::int16_t length;
  } cases[] = {
      {";", 1}, {";comment", 1}, {"\x81\x47x", 2}, {" ;", 0},
      {"", 0},  {"\x81", 0},     {"\x81\x48", 0},  {"\x47;", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(commentMarkerLength(c.text), c.length) << hex(c.text);
  }
}

TEST(SjisContainsText, MatchesOnlyAtCharacterStarts) {
  const struct {
    const char* text;
    const char* part;
    std::int16_t found;
  } cases[] = {
      {"", "", 1},
      {"abc", "", 1},
      {"", "a", 0},
      {"ab", "abc", 0},
      {"abc", "abc", 1},
      {"xabc", "bc", 1},
      {"abc", "c", 1},
      {"abc", "ac", 0},
      {"ABC", "abc", 0},        // no case folding
      {"\x82\x60", "A", 0},     // no width folding
      {"\x83\x5C", "\x5C", 0},  // ソ: its trail byte is no start
      {"a\x83\x5C", "\x5C", 0},
      {"\x83\x5C\x5C", "\x5C", 1},
      {"\x83\x83\x5C", "\x83\x5C", 0},  // ャ then backslash: the trail 0x83 is no start
      {"x\x83\x5C", "\x83\x5C", 1},
      {"a\x83", "\x83", 1},  // lone lead byte at the end
      {"\x82\x30", "0", 1},  // a lead byte before no trail byte stands alone
      {"\x82\x30", "\x82\x30", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(containsText(c.text, c.part), c.found) << hex(c.text) << "/ " << hex(c.part);
  }
}

TEST(SjisCharLength, OneRuleForEveryLeadByte) {
  const struct {
    std::string_view text;
    std::size_t at;
    std::size_t length;
  } cases[] = {
      {"", 0, 0},                                 // the end of the text
      {"ab", 2, 0},                               // past its last byte
      {"a", 0, 1},                                // ASCII
      {"\xB1", 0, 1},                             // half-width katakana
      {"\x80", 0, 1},                             // no character, no lead byte
      {"\xA0", 0, 1},                             // between the lead byte ranges
      {"\xFD\x40", 0, 1},                         // past the last lead byte
      {"\x81\x40", 0, 2},                         // first lead byte, first trail byte
      {"\x9F\xFC", 0, 2},                         // last of the first range, last trail byte
      {"\xE0\x7E", 0, 2},                         // first of the second range
      {"\xFC\x80", 0, 2},                         // last lead byte; 0x80 is a trail byte
      {"\x82\x3F", 0, 1},                         // below the trail bytes
      {"\x82\x7F", 0, 1},                         // the gap in the trail bytes
      {"\x82\xFD", 0, 1},                         // above them
      {std::string_view("\x82\0\x40", 3), 0, 1},  // a zero is no trail byte
      {"\x82", 0, 1},                             // a lead byte at the end of the text
      {"a\x83\x5C", 1, 2},                        // in the middle of a text
      {"\x83\x5C", 1, 1},                         // at a trail byte, it is a byte of its own
  };
  for (const auto& c : cases) {
    EXPECT_EQ(charLength(c.text, c.at), c.length) << hex(std::string(c.text)) << " at " << c.at;
  }
  // Every pair of bytes, against the byte classes written out.
  for (int lead = 0; lead < 256; ++lead) {
    for (int trail = 0; trail < 256; ++trail) {
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      const bool isLead = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
      const bool isTrail = (trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC);
      ASSERT_EQ(charLength(std::string_view(pair, 2), 0), isLead && isTrail ? 2u : 1u)
          << lead << " " << trail;
    }
  }
}

// Code points as text, for a readable failure.
std::string codePoints(const std::u32string& units) {
  std::string out;
  char one[16];
  for (const char32_t u : units) {
    std::snprintf(one, sizeof one, "U+%04X ", static_cast<unsigned>(u));
    out += one;
  }
  return out;
}

TEST(SjisFoldForSearch, EveryKanaLetterAndDigitAsNfkcHasIt) {
  // The table comes from Python's cp932 codec and unicodedata.
  std::u32string folded;
  for (const NfkcKanaCase& c : kNfkcKanaCases) {
    foldForSearch(c.sjis, &folded);
    EXPECT_EQ(codePoints(folded), codePoints(c.folded)) << hex(c.sjis);
  }
}

TEST(SjisFoldForSearch, SpellingsOfOneWordFoldAlike) {
  const auto fold = [](const std::string& sjisText) {
    std::u32string units;
    foldForSearch(sjisText, &units);
    return units;
  };
  const std::vector<std::vector<std::string>> alike = {
      {"ガンダム", "ｶﾞﾝﾀﾞﾑ", "がんだむ", "ガンﾀﾞム", "かﾞんたﾞむ"},
      {"パン", "ﾊﾟﾝ", "ぱん"},
      {"ヴァイオリン", "ｳﾞｧｲｵﾘﾝ", "ヴぁいおりん"},
      {"ABC", "abc", "ＡＢＣ", "ａｂｃ"},
      {"゛", " ﾞ"},  // NFKC writes the spacing mark as a blank and the voicing mark
  };
  for (const auto& words : alike) {
    for (const std::string& word : words) {
      EXPECT_EQ(codePoints(fold(sjis(word))), codePoints(fold(sjis(words[0])))) << word;
    }
  }
  // A voiced kana is not its plain kana, in any spelling.
  for (const char* plain : {"カ", "ｶ", "か"}) {
    for (const char* voiced : {"ガ", "ｶﾞ", "が"}) {
      EXPECT_NE(fold(sjis(plain)), fold(sjis(voiced))) << plain << voiced;
    }
  }
  EXPECT_NE(fold(sjis("ハ")), fold(sjis("ﾊﾟ")));
  EXPECT_NE(fold(sjis("バ")), fold(sjis("ﾊﾟ")));
  // A kanji, and a byte that is no character, are units of their own.
  EXPECT_EQ(fold(sjis("表")).size(), 1u);
  EXPECT_EQ(fold("\x82\x30").size(), 2u);
  EXPECT_EQ(fold("\x82\x30")[1], U'0');
  EXPECT_NE(fold("\x80")[0], fold("\xA0")[0]);
  EXPECT_EQ(fold(""), U"");
}

TEST(SjisFoldForSearch, TwoTextsFoldAlikeJustWhenNfkcAndTheHostsPairsMakeThemOne) {
  // Every character of code page 932, what NFKC writes for it, and the kana
  // with the half-width voicing marks, from Python's codec and unicodedata:
  // two texts fold alike exactly when the oracle gives them one form.
  std::map<std::u32string, std::u32string> foldOfForm;
  std::map<std::u32string, std::pair<std::u32string, std::string>> formOfFold;
  std::u32string folded;
  int faults = 0;
  for (const Cp932FoldCase& c : kCp932FoldCases) {
    foldForSearch(c.sjis, &folded);
    const auto [form, newForm] = foldOfForm.emplace(c.folded, folded);
    const auto [fold, newFold] =
        formOfFold.emplace(folded, std::pair(std::u32string(c.folded), c.sjis));
    if ((!newForm && form->second != folded) || (!newFold && fold->second.first != c.folded)) {
      if (++faults <= 20) {
        ADD_FAILURE() << hex(c.sjis) << " folds to " << codePoints(folded) << "; NFKC "
                      << codePoints(c.folded) << " which another text folds to "
                      << codePoints(form->second) << ", or this fold is that of "
                      << hex(fold->second.second);
      }
    }
  }
  EXPECT_EQ(faults, 0);
  EXPECT_GT(std::size(kCp932FoldCases), 9604u);  // every character is there
}

TEST(SjisCanonicalCode, OneCodeForEachCharacterCodePage932HoldsTwice) {
  // The duplicates from Python's cp932 codec: each code and the code the
  // codec writes for its character.
  std::map<std::uint16_t, std::uint16_t> preferred;
  for (const Cp932Duplicate& d : kCp932Duplicates) preferred[d.code] = d.preferred;
  EXPECT_EQ(preferred.size(), 398u);
  const auto classOf = [&](std::uint16_t code) {
    const auto it = preferred.find(code);
    return it == preferred.end() ? code : it->second;
  };
  for (const Cp932Duplicate& d : kCp932Duplicates) {
    EXPECT_EQ(canonicalCode(d.code), canonicalCode(d.preferred))
        << std::hex << d.code << " " << d.preferred;
  }
  // No code is made another character's.
  for (unsigned code = 0x8140; code <= 0xFCFC; ++code) {
    const auto c = static_cast<std::uint16_t>(code);
    EXPECT_EQ(classOf(canonicalCode(c)), classOf(c)) << std::hex << code;
  }
}

TEST(SjisFoldForSearch, EveryUnitIsMarkedWhereACharacterBegins) {
  const struct {
    std::string text;
    std::vector<unsigned char> starts;
  } cases[] = {
      {"", {}},
      {sjis("ab"), {1, 1}},
      {sjis("表a"), {1, 1}},
      {sjis("⑩x"), {1, 0, 1}},            // 1 0, x
      {sjis("ｶﾞﾝ"), {1, 1}},              // the voicing mark is one with its kana
      {sjis("㈱"), {1, 0, 0}},            // ( 株 )
      {sjis("゛"), {1, 0}},               // a blank and the voicing mark
      {std::string("\x82\x30"), {1, 1}},  // a lead byte alone, then 0
  };
  std::u32string units;
  std::vector<unsigned char> starts;
  for (const auto& c : cases) {
    foldForSearch(c.text, &units, &starts);
    EXPECT_EQ(starts, c.starts) << hex(c.text);
    EXPECT_EQ(units.size(), starts.size()) << hex(c.text);
  }
}

TEST(SjisIndexOfChar, FindsTheFirstByte) {
  const struct {
    const char* text;
    char c;
    std::int16_t index;
  } cases[] = {
      {"abc", 'b', 1},         {"aXa", 'a', 0}, {"abc", 'x', -1},        {"abc", '\0', 3},
      {"", '\0', 0},           {"", 'a', -1},   {"\x83\x5C", '\x5C', 1},  // stops at a trail byte
      {"\xB1\xFF", '\xFF', 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(indexOfChar(c.text, c.c), c.index) << hex(c.text);
  }
}

TEST(SjisIndexOfChar, IndexesBeyondSixteenBitsAreNotFound) {
  std::string text(INT16_MAX, 'a');
  text += "b";
  EXPECT_EQ(indexOfChar(text.c_str(), 'b'), INT16_MAX);
  text.insert(0, "a");
  EXPECT_EQ(indexOfChar(text.c_str(), 'b'), -1);
  EXPECT_EQ(indexOfChar(text.c_str(), '\0'), -1);
  EXPECT_EQ(indexOfChar(text.c_str(), 'a'), 0);
}

}  // namespace
}  // namespace kx
