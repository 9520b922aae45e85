// Console text for terminals: conversion to UTF-8 and the escape of bytes
// that could steer a terminal.
#include "kx/sys/console_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace kx {
namespace {

using testing::sjis;

// Appends the UTF-8 form of one CP932 unit to `out` and returns true, or returns false with `out`
// untouched. The tables below rely on that refusal to reach the paths for bytes that are no
// character, such as the unassigned pair 85 40.
bool iconvConverter(std::string_view unit, std::string& out) {
  const std::optional<std::string> utf8 = testing::convertText(std::string(unit), "UTF-8", "CP932");
  if (!utf8) return false;
  out += *utf8;
  return true;
}

// Refuses every unit and leaves `out` alone, so a test sees what the caller does by itself:
// terminalText escapes all that is not ASCII, while utf8FromShiftJis still decodes half-width
// katakana such as B1.
bool refuseAll(std::string_view, std::string&) { return false; }

using testing::hex;

// Gives the C1 control NEL (U+0085) for the byte 0xA0: what a careless table could do.
bool c1ForA0(std::string_view unit, std::string& out) {
  // Only the lone byte A0 is diverted. Everything else goes to iconv, so a difference in the
  // result can come only from the control that the converter produced.
  if (unit == "\xA0") {
    out += "\xC2\x85";
    return true;
  }
  return iconvConverter(unit, out);
}

// One row for both terminalText and utf8FromShiftJis. A null `convert` means that there is no
// converter. The texts are std::string because one row holds a NUL, which would end a plain C
// string early.
struct TextCase {
  const char* what;
  std::string input;
  CharConverter convert;
  std::string expected;
};

// With a converter, a byte that yields no printable character appears as \xHH with upper-case
// digits, and scanning resumes at the very next byte: in 82 20 78 only 82 is escaped, and the
// space and the x pass. What the converter returns is checked too, and a control in it brings back
// the source byte, not the converted bytes.
TEST(TerminalText, ConvertsCharactersAndEscapesEverythingElse) {
  using namespace std::string_literals;
  // Some literals are split in two because a hex escape takes every hex digit that follows:
  // "\x40a" would be a single escape, while "\x40" "a" is two bytes. Keep the splits when editing
  // rows.
  const std::vector<TextCase> cases = {
      {"japanese and ascii", sjis("AB000001 やまだ のＩＤ (y/[n])>\n"), iconvConverter,
       "AB000001 やまだ のＩＤ (y/[n])>\n"},
      {"half-width katakana and dots", sjis("ｶﾀｶﾅ ･･･"), iconvConverter, "ｶﾀｶﾅ ･･･"},
      {"a trail byte 0x5C is part of its character", sjis("ソ表\\"), iconvConverter, "ソ表\\"},
      {"newline and tab pass", "a\tb\n", iconvConverter, "a\tb\n"},
      {"escape sequences are shown, not sent", "A\x1b[2J\x1b]0;x\x07", iconvConverter,
       "A\\x1B[2J\\x1B]0;x\\x07"},
      {"carriage return, DEL, NUL", "a\rb\x7f"s + '\0' + "c", iconvConverter, "a\\x0Db\\x7F\\x00c"},
      {"a lead byte at the end", sjis("や") + "\x82", iconvConverter, "や\\x82"},
      {"a lead byte before a byte that is no trail byte", "\x82 x", iconvConverter, "\\x82 x"},
      {"single bytes that are no character", "\x80\xA0\xFD\xFF", iconvConverter,
       "\\x80\\xA0\\xFD\\xFF"},
      {"an unassigned double-byte code",
       "\x85\x40"
       "a",
       iconvConverter, "\\x85\\x40a"},
      {"a converted control is shown as the byte it came from", "\xA0!", c1ForA0, "\\xA0!"},
      {"without a converter the text stays Shift-JIS", sjis("やまだ") + "\x1b[0mA", nullptr,
       sjis("やまだ") + "\\x1B[0mA"},
      // To an 8-bit terminal 80..9F are the C1 controls, 9B a control introducer.
      {"without a converter, a byte 80..9F that begins no character is escaped",
       "\x9B"
       "2J\x80\x85 \x82",
       nullptr, "\\x9B2J\\x80\\x85 \\x82"},
      {"without a converter, a lead byte before a newline", "\x81\n", nullptr, "\\x81\n"},
      {"without a converter, a pair whose trail byte is 80..9F passes", "\x81\x9B\x88\x9F", nullptr,
       "\x81\x9B\x88\x9F"},
      {"without a converter, bytes above 9F that begin no character pass", "\xA0\xB1\xE0\xFD\xFF",
       nullptr, "\xA0\xB1\xE0\xFD\xFF"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(terminalText(c.input, c.convert), c.expected) << c.what;
  }
}

TEST(TerminalText, AConverterThatRefusesLeavesEveryByteVisible) {
  const std::string yamada = sjis("や");
  // The formatting below indexes both bytes, so a wrong size has to stop the test here.
  ASSERT_EQ(yamada.size(), 2u);
  // Two escapes of four characters and the terminating NUL need 9 bytes.
  char escaped[16];
  // Without the casts a signed char such as 0x82 would be sign-extended and print as FFFFFF82.
  std::snprintf(escaped, sizeof escaped, "\\x%02X\\x%02X", static_cast<unsigned char>(yamada[0]),
                static_cast<unsigned char>(yamada[1]));
  // The single byte B1 is escaped as well: a converter that refuses is not treated like a null
  // one, which lets B1 pass.
  EXPECT_EQ(terminalText(yamada + "a" + sjis("ｱ"), refuseAll),
            std::string(escaped) + "a\\x" + "B1");
}

// Here the result is text to be processed further, not shown: controls stay as they are, and each
// byte that belongs to no character becomes one U+FFFD instead of a visible escape.
TEST(Utf8FromShiftJis, CharactersDecodedAndEveryByteThatIsNoneReplaced) {
  const std::string replaced = "\xEF\xBF\xBD";  // U+FFFD
  // A failed pair costs only its lead byte. 85 40 gives U+FFFD and then "@", and 85 A6 gives
  // U+FFFD and then ｦ, so a stray lead byte never swallows the valid byte behind it.
  const TextCase cases[] = {
      {"ascii, backslash and tilde as they stand", "AZ az 09 \\ ~", iconvConverter,
       "AZ az 09 \\ ~"},
      {"double-byte characters, one with the trail byte 0x5C", sjis("やまだ ソ表"), iconvConverter,
       "やまだ ソ表"},
      {"half-width katakana, both ends of the range", "\xA1\xB1\xDF", iconvConverter, "｡ｱﾟ"},
      {"control bytes are kept for the export to escape", "a\x1b[0m\tb", iconvConverter,
       "a\x1b[0m\tb"},
      {"single bytes that are no character", "\x80\xA0\xFD\xFE\xFF", iconvConverter,
       replaced + replaced + replaced + replaced + replaced},
      {"a lead byte at the end", "A\x82", iconvConverter, "A" + replaced},
      {"a lead byte before a byte that is no trail byte: that byte decoded alone", "\x82 x\x82\x7f",
       iconvConverter, replaced + " x" + replaced + "\x7f"},
      {"an unassigned pair: its trail byte decoded alone", "\x85\x40\x85\xA6", iconvConverter,
       replaced + "@" + replaced + "ｦ"},
      {"a converter that knows nothing leaves only the single bytes", sjis("や") + "a\xB1",
       refuseAll, replaced + replaced + "aｱ"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(utf8FromShiftJis(c.input, c.convert), c.expected) << c.what;
  }
}

// The input is already UTF-8, so no converter is involved. A CR passes only directly before LF: in
// "c\r\r\n" the first CR is escaped and the second passes as part of the line end. C1 controls are
// C2 80 to C2 9F, and both of their bytes are escaped; C2 A0 is the first pair to pass.
TEST(TerminalUtf8Text, ControlsOfEveryKindAreEscapedAndCharactersPass) {
  const struct {
    const char* what;
    std::string input;
    std::string expected;
  } cases[] = {
      {"text, newline and tab", "{\"h\":\"やまだ\"}\n\t", "{\"h\":\"やまだ\"}\n\t"},
      {"C0 and DEL", "a\x1b[2J\x07\x7f\r", "a\\x1B[2J\\x07\\x7F\\x0D"},
      {"a CRLF line end passes, a lone carriage return does not", "a\r\nb\rc\r\r\n",
       "a\r\nb\\x0Dc\\x0D\r\n"},
      {"C1 in UTF-8 form, the bytes of its character", "x\xC2\x85y\xC2\x9B",
       "x\\xC2\\x85y\\xC2\\x9B"},
      {"the characters just past C1 pass", "\xC2\xA0\xC2\xA5", "\xC2\xA0\xC2\xA5"},
  };
  for (const auto& c : cases) EXPECT_EQ(terminalUtf8Text(c.input), c.expected) << c.what;
}

// Stricter than terminalText: newline and tab are escaped too, so a field cannot break out of its
// line or column.
TEST(EscapedControls, EveryControlByteOfAFieldIsShown) {
  using namespace std::string_literals;
  EXPECT_EQ(escapedControls("AB\nCD\tEF\r\x1b[2J\x7f"s + '\0' + "x"),
            "AB\\x0ACD\\x09EF\\x0D\\x1B[2J\\x7F\\x00x");
  // Everything else as it stands: Shift-JIS, UTF-8, bytes 80..FF.
  EXPECT_EQ(escapedControls(sjis("やまだ ｶﾞ") + "\x80\x9B\xFF"),
            sjis("やまだ ｶﾞ") + "\x80\x9B\xFF");
  EXPECT_EQ(escapedControls(""), "");
  // A lead byte before an escaped byte is escaped too (bytes worked by hand:
  // iconv reads no character in 81 1B either).
  const struct {
    std::string field;
    std::string shown;
  } leads[] = {
      {"\x81\x1B[2J", "\\x81\\x1B[2J"},
      {"\x83\x1B", "\\x83\\x1B"},
      {"\x89\x07", "\\x89\\x07"},
      {"\xFC\x7F", "\\xFC\\x7F"},
      {"\x81\x40\x1B", "\x81\x40\\x1B"},  // a whole character before it stays
      {"\x83\x5C\x0A", "\x83\x5C\\x0A"},  // ソ, whose trail byte is 5C
      {"\x81", "\x81"},                   // a lead byte at the end: nothing after it
  };
  // The lead byte must go with the control because the escape starts with a backslash, 5C, which
  // is a valid trail byte. If 81 1B became 81 followed by "\x1B", a Shift-JIS reader would join 81
  // 5C into one character and lose the backslash.
  for (const auto& c : leads) {
    EXPECT_EQ(escapedControls(c.field), c.shown) << hex(c.field);
  }
}

// The shape of a pair is not enough: 85 40 has a valid lead and trail byte but fails because the
// converter refuses it. The empty text has no offending byte and is valid.
TEST(IsShiftJisText, EveryByteMustBePartOfACharacter) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {sjis("やまだ ｶﾞ 髙橋 AB"), true},
      {"\x83", false},  // a lone lead byte, at the end
      {"\x83"
       "A",
       true},               // 83 41 is ア
      {"\x83\x20", false},  // a lead byte before a byte that is no trail byte
      {"a\x80", false},
      {"\xA0", false},
      {"\xFD", false},
      {"\x85\x40", false},  // a pair code page 932 leaves empty
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isShiftJisText(c.text, iconvConverter), c.valid) << hex(c.text);
  }
}

// Unlike terminalUtf8Text, this escapes newline and tab and checks that the bytes are well-formed
// UTF-8. Bad bytes are escaped one by one while ASCII among them stays readable: 日本 in Shift-JIS
// is 93 FA 96 7B, and its last byte shows as "{".
TEST(TerminalUtf8SystemText, Utf8PassesAndEverythingElseIsEscaped) {
  const struct {
    const char* what;
    std::string input;
    std::string expected;
  } cases[] = {
      {"a path named in Japanese", "/tmp/日本語/KX.BIN", "/tmp/日本語/KX.BIN"},
      {"four-byte characters", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"newline, tab and the other controls", "a\nb\tc\x1b\x7f", "a\\x0Ab\\x09c\\x1B\\x7F"},
      {"C1 in UTF-8 form",
       "\xC2\x9B"
       "2J",
       "\\xC2\\x9B2J"},
      {"a path in Shift-JIS is no UTF-8", sjis("日本"), "\\x93\\xFA\\x96{"},
      {"a character cut at the end", "a\xE6\x97", "a\\xE6\\x97"},
      {"an overlong form", "\xC0\xAF\xE0\x80\xAF", "\\xC0\\xAF\\xE0\\x80\\xAF"},
      {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"a lone continuation byte, then a character", "\x80é", "\\x80é"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminalUtf8SystemText(c.input), c.expected) << c.what << ": " << hex(c.input);
  }
}

#ifndef _WIN32
TEST(TerminalUtf8SystemText, PassesExactlyWhatIconvTakesForUtf8) {
  // Every pair of bytes from a byte that is no ASCII, and every three-byte
  // start: unchanged exactly when iconv reads it as UTF-8 that holds no control.
  std::vector<std::string> texts;
  for (int a = 0x80; a <= 0xFF; ++a) {
    for (int b = 0x20; b <= 0xFF; ++b) {
      if (b != 0x7F) texts.push_back({static_cast<char>(a), static_cast<char>(b)});
    }
  }
  for (int a = 0xE0; a <= 0xF4; ++a) {
    // The range reaches past both ends of the continuation bytes 80..BF and covers the narrower
    // limits of some leads: E0 needs A0 or more, ED at most 9F, F0 at least 90, F4 at most 8F.
    for (int b = 0x70; b <= 0xCF; ++b) {
      texts.push_back({static_cast<char>(a), static_cast<char>(b), '\x80'});
      // For leads from F0 the three-byte text above is a character cut short; this adds the full
      // length.
      if (a >= 0xF0) texts.push_back({static_cast<char>(a), static_cast<char>(b), '\x80', '\x80'});
    }
  }
  for (const std::string& text : texts) {
    // iconv accepts C1 controls as valid characters, so they are taken out by hand. A pair such as
    // C2 20 also matches this test, harmlessly, since iconv refuses it anyway.
    const bool isC1 =
        text.size() == 2 && text[0] == '\xC2' && static_cast<unsigned char>(text[1]) <= 0x9F;
    const bool valid = testing::convertText(text, "UTF-16LE", "UTF-8").has_value() && !isC1;
    // ASSERT stops at the first mismatch, so one fault does not print thousands of failures.
    ASSERT_EQ(terminalUtf8SystemText(text) == text, valid) << hex(text);
  }
}
#endif

// The whole value has to match apart from case: "sjis " with a trailing space and "utf" are not
// recognised. An unknown, empty or null value falls back to kAutomatic rather than failing.
TEST(ConsoleSetting, TheNamesOfTheTwoCodesetsInAnyCaseChoose) {
  struct Case {
    const char* value;
    ConsoleSetting expected;
  };
  const std::vector<Case> cases = {
      {nullptr, ConsoleSetting::kAutomatic},     {"sjis", ConsoleSetting::kShiftJis},
      {"SJIS", ConsoleSetting::kShiftJis},       {"Shift_JIS", ConsoleSetting::kShiftJis},
      {"cp932", ConsoleSetting::kShiftJis},      {"CP932", ConsoleSetting::kShiftJis},
      {"utf-8", ConsoleSetting::kUtf8},          {"UTF-8", ConsoleSetting::kUtf8},
      {"utf8", ConsoleSetting::kUtf8},           {"UTF8", ConsoleSetting::kUtf8},
      {"", ConsoleSetting::kAutomatic},          {"latin1", ConsoleSetting::kAutomatic},
      {"sjis ", ConsoleSetting::kAutomatic},     {"utf-16", ConsoleSetting::kAutomatic},
      {"shift-jis", ConsoleSetting::kAutomatic}, {"utf", ConsoleSetting::kAutomatic},
  };
  for (const Case& c : cases) {
    // A null pointer must not be streamed as a C string, so the unset case prints a label instead.
    EXPECT_EQ(consoleSetting(c.value), c.expected) << (c.value ? c.value : "(unset)");
  }
}

bool wantsUtf8() { return true; }
bool readsShiftJis() { return false; }
// countAsked is a plain function without captures, so its count lives here and must be reset
// before it is read.
int asked = 0;
bool countAsked() {
  ++asked;
  return true;
}

// kUtf8 gives UTF-8 everywhere. kShiftJis gives kEscaped on a terminal and kBytes elsewhere.
// kAutomatic calls the query: true acts like kUtf8, false like kShiftJis.
TEST(ConsoleForm, TheSettingDecidesFirstThenTheCodesetWhereverTheTextGoes) {
  struct Case {
    ConsoleSetting setting;
    bool terminal;
    bool (*readsUtf8)();
    ConsoleForm expected;
  };
  const std::vector<Case> cases = {
      {ConsoleSetting::kAutomatic, false, wantsUtf8, ConsoleForm::kUtf8},  // a pipe, a file
      {ConsoleSetting::kAutomatic, false, readsShiftJis, ConsoleForm::kBytes},
      {ConsoleSetting::kAutomatic, true, wantsUtf8, ConsoleForm::kUtf8},
      {ConsoleSetting::kAutomatic, true, readsShiftJis, ConsoleForm::kEscaped},
      {ConsoleSetting::kShiftJis, false, wantsUtf8, ConsoleForm::kBytes},
      {ConsoleSetting::kShiftJis, true, wantsUtf8, ConsoleForm::kEscaped},
      {ConsoleSetting::kUtf8, false, readsShiftJis, ConsoleForm::kUtf8},
      {ConsoleSetting::kUtf8, true, readsShiftJis, ConsoleForm::kUtf8},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(consoleForm(c.setting, c.terminal, c.readsUtf8), c.expected) << "case " << i;
  }
  // The codeset is asked for only when it decides.
  asked = 0;
  // The returned forms are ignored; only the number of queries matters here.
  consoleForm(ConsoleSetting::kShiftJis, true, countAsked);
  consoleForm(ConsoleSetting::kUtf8, false, countAsked);
  EXPECT_EQ(asked, 0);
  // One query for each call, on a terminal or not, brings the count to 2.
  consoleForm(ConsoleSetting::kAutomatic, true, countAsked);
  consoleForm(ConsoleSetting::kAutomatic, false, countAsked);
  EXPECT_EQ(asked, 2);
}

}  // namespace
}  // namespace kx
