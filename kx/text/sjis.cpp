#include "kx/text/sjis.h"

#include <cstddef>
#include <cstring>

#include "kx/text/null_text.h"

namespace kx {
namespace {

unsigned char byteAt(const char* text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}

// Half-width forms of the symbol rows of the code chart, 0x8140 to 0x8197:
// the full-width ASCII symbols and the eight Japanese marks. 0 means that the
// character has no half-width form (0x817F is no character at all).
// clang-format off
constexpr std::uint16_t kSymbolFirst = 0x8140;
constexpr std::uint16_t kSymbolLast = 0x8197;
constexpr std::uint8_t kSymbolForms[kSymbolLast - kSymbolFirst + 1] = {
//  　    、    。    ，    ．    ・    ：    ；    ？    ！    ゛    ゜    ´     ｀    ¨     ＾
    0x20, 0xA4, 0xA1, 0x2C, 0x2E, 0xA5, 0x3A, 0x3B, 0x3F, 0x21, 0xDE, 0xDF, 0,    0,    0,    0x5E,  // 0x8140
//  ￣    ＿    ヽ    ヾ    ゝ    ゞ    〃    仝    々    〆    〇    ー    ―    ‐    ／    ＼
    0x7E, 0x5F, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0xB0, 0,    0,    0x2F, 0,     // 0x8150
//  ～    ∥    ｜    …    ‥    ‘    ’    “    ”    （    ）    〔    〕    ［    ］    ｛
    0,    0,    0x7C, 0,    0,    0x60, 0x27, 0,    0x22, 0x28, 0x29, 0,    0,    0x5B, 0x5D, 0x7B,  // 0x8160
//  ｝    〈    〉    《    》    「    」    『    』    【    】    ＋    －    ±    ×    (none)
    0x7D, 0,    0,    0,    0,    0xA2, 0xA3, 0,    0,    0,    0,    0x2B, 0x2D, 0,    0,    0,     // 0x8170
//  ÷    ＝    ≠    ＜    ＞    ≦    ≧    ∞    ∴    ♂    ♀    °    ′    ″    ℃    ￥
    0,    0x3D, 0,    0x3C, 0x3E, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x5C,  // 0x8180
//  ＄    ￠    ￡    ％    ＃    ＆    ＊    ＠
    0x24, 0,    0,    0x25, 0x23, 0x26, 0x2A, 0x40,                                                  // 0x8190
};

// Half-width forms of the full-width katakana, 0x8340 to 0x8396. A voiced or
// semi-voiced letter gives its plain letter (the mark is dropped); small
// letters give the small half-width letters where there are such: ァ..ォ,
// ャ..ョ and ッ. The exceptions: ヮ gives ﾜ, ヰ ｲ, ヱ ｴ, ヴ ｳ, ヵ ｶ, ヶ ｹ;
// 0x837F is no character.
constexpr std::uint16_t kKatakanaFirst = 0x8340;
constexpr std::uint16_t kKatakanaLast = 0x8396;
constexpr std::uint8_t kKatakanaForms[kKatakanaLast - kKatakanaFirst + 1] = {
//  ァ    ア    ィ    イ    ゥ    ウ    ェ    エ    ォ    オ    カ    ガ    キ    ギ    ク    グ
    0xA7, 0xB1, 0xA8, 0xB2, 0xA9, 0xB3, 0xAA, 0xB4, 0xAB, 0xB5, 0xB6, 0xB6, 0xB7, 0xB7, 0xB8, 0xB8,  // 0x8340
//  ケ    ゲ    コ    ゴ    サ    ザ    シ    ジ    ス    ズ    セ    ゼ    ソ    ゾ    タ    ダ
    0xB9, 0xB9, 0xBA, 0xBA, 0xBB, 0xBB, 0xBC, 0xBC, 0xBD, 0xBD, 0xBE, 0xBE, 0xBF, 0xBF, 0xC0, 0xC0,  // 0x8350
//  チ    ヂ    ッ    ツ    ヅ    テ    デ    ト    ド    ナ    ニ    ヌ    ネ    ノ    ハ    バ
    0xC1, 0xC1, 0xAF, 0xC2, 0xC2, 0xC3, 0xC3, 0xC4, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCA,  // 0x8360
//  パ    ヒ    ビ    ピ    フ    ブ    プ    ヘ    ベ    ペ    ホ    ボ    ポ    マ    ミ    (none)
    0xCA, 0xCB, 0xCB, 0xCB, 0xCC, 0xCC, 0xCC, 0xCD, 0xCD, 0xCD, 0xCE, 0xCE, 0xCE, 0xCF, 0xD0, 0,     // 0x8370
//  ム    メ    モ    ャ    ヤ    ュ    ユ    ョ    ヨ    ラ    リ    ル    レ    ロ    ヮ    ワ
    0xD1, 0xD2, 0xD3, 0xAC, 0xD4, 0xAD, 0xD5, 0xAE, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDC,  // 0x8380
//  ヰ    ヱ    ヲ    ン    ヴ    ヵ    ヶ
    0xB2, 0xB4, 0xA6, 0xDD, 0xB3, 0xB6, 0xB9,                                                        // 0x8390
};
// clang-format on

// Hiragana ぁ to ん; each lies at a fixed distance from the katakana of the
// same sound, one more from む on, where the katakana step over 0x837F.
constexpr std::uint16_t kHiraganaFirst = 0x829F;
constexpr std::uint16_t kHiraganaLast = 0x82F1;
constexpr std::uint16_t kHiraganaLastBeforeGap = 0x82DD;  // み, whose katakana ミ is 0x837E

// The half-width form of `code`, or 0 when it has none.
std::uint8_t formOf(std::uint16_t code) {
  if (code >= kSymbolFirst && code <= kSymbolLast) return kSymbolForms[code - kSymbolFirst];
  if (code >= 0x824F && code <= 0x8258) return static_cast<std::uint8_t>('0' + (code - 0x824F));
  if (code >= 0x8260 && code <= 0x8279) return static_cast<std::uint8_t>('A' + (code - 0x8260));
  if (code >= 0x8281 && code <= 0x829A) return static_cast<std::uint8_t>('a' + (code - 0x8281));
  if (code >= kHiraganaFirst && code <= kHiraganaLast) {
    const std::uint16_t katakana = code <= kHiraganaLastBeforeGap ? code + 0xA1 : code + 0xA2;
    return kKatakanaForms[katakana - kKatakanaFirst];
  }
  if (code >= kKatakanaFirst && code <= kKatakanaLast) return kKatakanaForms[code - kKatakanaFirst];
  return 0;
}

}  // namespace

std::uint16_t halfWidthOf(std::uint16_t code) {
  const std::uint8_t form = formOf(code);
  return form != 0 ? form : code;
}

unsigned char foldChar(const char* at) {
  at = textOrEmpty(at);
  // The character is at most two bytes; the second is read only behind a
  // non-zero first.
  const std::string_view character(at, at[0] == '\0' ? 0 : (at[1] == '\0' ? 1 : 2));
  const unsigned char b = byteAt(at, 0);
  if (charLength(character, 0) == 2) {
    const auto code = static_cast<std::uint16_t>(b << 8 | byteAt(at, 1));
    return static_cast<unsigned char>(halfWidthOf(code) & 0xFF);
  }
  // A lead byte without its trail byte stands for itself.
  return isLeadByte(b) ? b : asciiLower(b);
}

char* toHalfWidth(char* dst, const char* src) {
  // The write position never passes the read position, and both bytes of a
  // pair are read before anything is written, so dst may be src.
  src = textOrEmpty(src);
  const std::string_view text(src);
  std::size_t in = 0;
  std::size_t out = 0;
  while (in < text.size()) {
    const unsigned char b = byteAt(src, in);
    if (charLength(text, in) == 2) {
      const unsigned char trail = byteAt(src, in + 1);
      in += 2;
      const auto code = static_cast<std::uint16_t>(b << 8 | trail);
      const std::uint16_t form = halfWidthOf(code);
      if (form != code) {
        dst[out++] = static_cast<char>(form);
      } else {
        dst[out++] = static_cast<char>(b);
        dst[out++] = static_cast<char>(trail);
      }
      continue;
    }
    dst[out++] = static_cast<char>(b);
    ++in;
  }
  dst[out] = '\0';
  return dst;
}

char* upperCopy(char* dst, const char* src) {
  src = textOrEmpty(src);
  std::size_t i = 0;
  for (; src[i] != '\0'; ++i) {
    dst[i] = static_cast<char>(asciiUpper(byteAt(src, i)));
  }
  dst[i] = '\0';
  return dst;
}

char* lowerCopy(char* dst, const char* src) {
  src = textOrEmpty(src);
  std::size_t i = 0;
  for (; src[i] != '\0'; ++i) {
    dst[i] = static_cast<char>(asciiLower(byteAt(src, i)));
  }
  dst[i] = '\0';
  return dst;
}

std::int16_t commentMarkerLength(const char* text) {
  text = textOrEmpty(text);
  if (text[0] == ';') return 1;
  if (byteAt(text, 0) == 0x81 && byteAt(text, 1) == 0x47) return 2;
  return 0;
}

std::int16_t containsText(const char* text, const char* part) {
  text = textOrEmpty(text);
  part = textOrEmpty(part);
  const std::size_t partLength = std::strlen(part);
  if (partLength == 0) return 1;
  const std::size_t textLength = std::strlen(text);
  if (textLength < partLength) return 0;
  const std::string_view whole(text, textLength);
  std::size_t at = 0;
  while (at <= textLength - partLength) {
    if (std::memcmp(text + at, part, partLength) == 0) return 1;
    // A trail byte is never the start of a match.
    at += charLength(whole, at);
  }
  return 0;
}

std::int16_t indexOfChar(const char* text, char c) {
  text = textOrEmpty(text);
  // Only indexes that the result can carry are searched.
  for (std::int16_t i = 0;; ++i) {
    if (text[i] == c) return i;
    if (text[i] == '\0' || i == INT16_MAX) return -1;
  }
}

namespace {

// Units of the characters a search takes as they are: above every Unicode
// code point, so that they never meet a folded one.
constexpr char32_t kOpaque = 0x110000;

// The half-width katakana and marks A1..DF as NFKC has them: the full-width
// character, and for the voicing marks ﾞ ﾟ the combining marks U+3099 U+309A.
// clang-format off
constexpr char16_t kHalfWidthKana[0xDF - 0xA1 + 1] = {
//  ｡       ｢       ｣       ､       ･       ｦ       ｧ       ｨ       ｩ       ｪ       ｫ
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
//  ｬ       ｭ       ｮ       ｯ       ｰ       ｱ       ｲ       ｳ       ｴ       ｵ
    0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA,
//  ｶ       ｷ       ｸ       ｹ       ｺ       ｻ       ｼ       ｽ       ｾ       ｿ
    0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD,
//  ﾀ       ﾁ       ﾂ       ﾃ       ﾄ       ﾅ       ﾆ       ﾇ       ﾈ       ﾉ
    0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE,
//  ﾊ       ﾋ       ﾌ       ﾍ       ﾎ       ﾏ       ﾐ       ﾑ       ﾒ       ﾓ
    0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2,
//  ﾔ       ﾕ       ﾖ       ﾗ       ﾘ       ﾙ       ﾚ       ﾛ       ﾜ       ﾝ
    0x30E4, 0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3,
//  ﾞ       ﾟ
    0x3099, 0x309A,
};
// clang-format on

constexpr char32_t kVoicing = 0x3099;      // the combining voiced sound mark
constexpr char32_t kSemiVoicing = 0x309A;  // the combining semi-voiced sound mark
constexpr unsigned char kHalfVoicing = 0xDE;
constexpr unsigned char kHalfSemiVoicing = 0xDF;

// The katakana `base` with the combining `mark` as one character, or 0 when
// there is none (Unicode's canonical compositions of the kana). `hiragana`:
// `base` stands for a hiragana, which is composed first; わ ゐ ゑ を have no
// voiced hiragana.
char32_t composed(char32_t base, char32_t mark, bool hiragana) {
  const bool kaToChi = base >= 0x30AB && base <= 0x30C1 && (base - 0x30AB) % 2 == 0;
  const bool tsuToTo = base == 0x30C4 || base == 0x30C6 || base == 0x30C8;
  const bool haToHo = base >= 0x30CF && base <= 0x30DB && (base - 0x30CF) % 3 == 0;
  if (mark == kSemiVoicing) return haToHo ? base + 2 : 0;
  if (kaToChi || tsuToTo || haToHo) return base + 1;
  if (base == 0x30A6) return 0x30F4;                                   // ウ ヴ
  if (base >= 0x30EF && base <= 0x30F2 && !hiragana) return base + 8;  // ヷ ヸ ヹ ヺ
  if (base == 0x30FD) return 0x30FE;                                   // ヽ ヾ
  return 0;
}

// Where code page 932 holds a character twice, the code that stands for it
// here; every other code as it is. The NEC-selected IBM extensions (rows
// 0xED and 0xEE) are the IBM extensions (0xFA to 0xFC) in the same order;
// some symbols of both sets and of NEC's row 13 are characters of JIS X 0208.
std::uint16_t canonical(std::uint16_t code) {
  // A code's place among the 188 trail bytes of its lead byte, and back.
  const auto place = [](std::uint16_t c) {
    const unsigned trail = c & 0xFF;
    return (c >> 8) * 188u + trail - 0x40u - (trail > 0x7F ? 1u : 0u);
  };
  const auto codeAt = [](unsigned at) {
    const unsigned trail = at % 188 + 0x40;
    return static_cast<std::uint16_t>((at / 188) << 8 | (trail >= 0x7F ? trail + 1 : trail));
  };
  if (!isTrailByte(static_cast<unsigned char>(code & 0xFF))) return code;
  if (code >= 0xED40 && code <= 0xEEEC) return codeAt(place(code) - place(0xED40) + place(0xFA5C));
  if (code >= 0xEEEF && code <= 0xEEF8) return code - 0xEEEF + 0xFA40;  // ⅰ..ⅹ
  if (code >= 0xEEFA && code <= 0xEEFC) return code - 0xEEFA + 0xFA55;  // ￤ ＇ ＂
  if (code >= 0xFA4A && code <= 0xFA53) return code - 0xFA4A + 0x8754;  // Ⅰ..Ⅹ
  switch (code) {
    case 0xEEF9:
    case 0xFA54:
      return 0x81CA;  // ￢
    case 0xFA58:
      return 0x878A;  // ㈱
    case 0xFA59:
      return 0x8782;  // №
    case 0xFA5A:
      return 0x8784;  // ℡
    case 0xFA5B:
    case 0x879A:
      return 0x81E6;  // ∵
    case 0x8790:
      return 0x81E0;  // ≒
    case 0x8791:
      return 0x81DF;  // ≡
    case 0x8792:
      return 0x81E7;  // ∫
    case 0x8795:
      return 0x81E3;  // √
    case 0x8796:
      return 0x81DB;  // ⊥
    case 0x8797:
      return 0x81DA;  // ∠
    case 0x879B:
      return 0x81BF;  // ∩
    case 0x879C:
      return 0x81BE;  // ∪
    default:
      return code;
  }
}

// The characters NFKC writes as others that code page 932 holds (and its
// full-width ASCII that the host's table gives no half-width form), each
// with that text in Shift-JIS; a search folds that text in their place.
struct Spelled {
  std::uint16_t code;
  const char* sjis;
};
// clang-format off
constexpr Spelled kSpelled[] = {
    {0x814D, "`"}, {0x815F, "\\"}, {0x8160, "~"},                             // ｀ ＼ ～
    {0x8163, "..."}, {0x8164, ".."},                                          // … ‥
    {0x818D, "\x81\x8C\x81\x8C"}, {0x818E, "\x81\x8B" "C"},                   // ″ ′′, ℃ °C
    {0x81E8, "\x81\xE7\x81\xE7"},                                             // ∬ ∫∫
    {0x8740, "1"}, {0x8741, "2"}, {0x8742, "3"}, {0x8743, "4"}, {0x8744, "5"},  // ①..⑳
    {0x8745, "6"}, {0x8746, "7"}, {0x8747, "8"}, {0x8748, "9"}, {0x8749, "10"},
    {0x874A, "11"}, {0x874B, "12"}, {0x874C, "13"}, {0x874D, "14"}, {0x874E, "15"},
    {0x874F, "16"}, {0x8750, "17"}, {0x8751, "18"}, {0x8752, "19"}, {0x8753, "20"},
    {0x8754, "I"}, {0x8755, "II"}, {0x8756, "III"}, {0x8757, "IV"}, {0x8758, "V"},  // Ⅰ..Ⅹ
    {0x8759, "VI"}, {0x875A, "VII"}, {0x875B, "VIII"}, {0x875C, "IX"}, {0x875D, "X"},
    {0x875F, "\x83\x7E\x83\x8A"},                                          // ㍉ ミリ
    {0x8760, "\x83\x4C\x83\x8D"},                                          // ㌔ キロ
    {0x8761, "\x83\x5A\x83\x93\x83\x60"},                                  // ㌢ センチ
    {0x8762, "\x83\x81\x81\x5B\x83\x67\x83\x8B"},                          // ㍍ メートル
    {0x8763, "\x83\x4F\x83\x89\x83\x80"},                                  // ㌘ グラム
    {0x8764, "\x83\x67\x83\x93"},                                          // ㌧ トン
    {0x8765, "\x83\x41\x81\x5B\x83\x8B"},                                  // ㌃ アール
    {0x8766, "\x83\x77\x83\x4E\x83\x5E\x81\x5B\x83\x8B"},                  // ㌶ ヘクタール
    {0x8767, "\x83\x8A\x83\x62\x83\x67\x83\x8B"},                          // ㍑ リットル
    {0x8768, "\x83\x8F\x83\x62\x83\x67"},                                  // ㍗ ワット
    {0x8769, "\x83\x4A\x83\x8D\x83\x8A\x81\x5B"},                          // ㌍ カロリー
    {0x876A, "\x83\x68\x83\x8B"},                                          // ㌦ ドル
    {0x876B, "\x83\x5A\x83\x93\x83\x67"},                                  // ㌣ セント
    {0x876C, "\x83\x70\x81\x5B\x83\x5A\x83\x93\x83\x67"},                  // ㌫ パーセント
    {0x876D, "\x83\x7E\x83\x8A\x83\x6F\x81\x5B\x83\x8B"},                  // ㍊ ミリバール
    {0x876E, "\x83\x79\x81\x5B\x83\x57"},                                  // ㌻ ページ
    {0x876F, "mm"}, {0x8770, "cm"}, {0x8771, "km"}, {0x8772, "mg"},        // ㎜ ㎝ ㎞ ㎎
    {0x8773, "kg"}, {0x8774, "cc"}, {0x8775, "m2"},                        // ㎏ ㏄ ㎡
    {0x877E, "\x95\xBD\x90\xAC"},                                          // ㍻ 平成
    {0x8782, "No"}, {0x8783, "KK"}, {0x8784, "TEL"},                       // № ㏍ ℡
    {0x8785, "\x8F\xE3"}, {0x8786, "\x92\x86"}, {0x8787, "\x89\xBA"},      // ㊤ 上, ㊥ 中, ㊦ 下
    {0x8788, "\x8D\xB6"}, {0x8789, "\x89\x45"},                            // ㊧ 左, ㊨ 右
    {0x878A, "(\x8A\x94)"}, {0x878B, "(\x97\x4C)"}, {0x878C, "(\x91\xE3)"},  // ㈱ (株), ㈲ (有), ㈹ (代)
    {0x878D, "\x96\xBE\x8E\xA1"}, {0x878E, "\x91\xE5\x90\xB3"},            // ㍾ 明治, ㍽ 大正
    {0x878F, "\x8F\xBA\x98\x61"},                                          // ㍼ 昭和
    {0xFA40, "i"}, {0xFA41, "ii"}, {0xFA42, "iii"}, {0xFA43, "iv"}, {0xFA44, "v"},  // ⅰ..ⅹ
    {0xFA45, "vi"}, {0xFA46, "vii"}, {0xFA47, "viii"}, {0xFA48, "ix"}, {0xFA49, "x"},
    {0xFA56, "'"}, {0xFA57, "\""},                                             // ＇ ＂
    // The IBM extensions' compatibility ideographs, as the JIS kanji.
    {0xFA9C, "\x92\xCB"}, {0xFAD8, "\x90\xB0"}, {0xFAE0, "\x98\x4E"},      // 塚 晴 朗
    {0xFB5E, "\x92\x96"}, {0xFB75, "\x89\x76"}, {0xFB7D, "\x97\xE7"},      // 猪 益 礼
    {0xFB7E, "\x90\x5F"}, {0xFB80, "\x8F\xCB"}, {0xFB82, "\x95\x9F"},      // 神 祥 福
    {0xFB86, "\x96\xF5"}, {0xFB89, "\x90\xB8"}, {0xFB92, "\x89\x48"},      // 靖 精 羽
    {0xFBA9, "\x8F\x94"}, {0xFBB4, "\x88\xED"}, {0xFBB7, "\x93\x73"},      // 諸 逸 都
    {0xFBE9, "\x97\xB2"}, {0xFBF6, "\x94\xD1"}, {0xFBF7, "\x8E\x94"},      // 隆 飯 飼
    {0xFBF9, "\x8A\xD9"}, {0xFC49, "\x92\xDF"},                            // 館 鶴
};
// clang-format on
static_assert(
    [] {
      for (std::size_t i = 1; i < std::size(kSpelled); ++i) {
        if (kSpelled[i - 1].code >= kSpelled[i].code) return false;
      }
      return true;
    }(),
    "kSpelled is searched by halves: keep it sorted by code");

// The spelling of `code` (canonical) from kSpelled, or null.
const char* spellingOf(std::uint16_t code) {
  // Sorted by code, so that a search halves it.
  std::size_t low = 0, high = std::size(kSpelled);
  while (low < high) {
    const std::size_t mid = (low + high) / 2;
    if (kSpelled[mid].code < code) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low < std::size(kSpelled) && kSpelled[low].code == code ? kSpelled[low].sjis : nullptr;
}

// The unit of the double-byte character `code` (canonical) that is one
// unit, or 0 for one of the spelled or the spaced ones.
char32_t unitOfPair(std::uint16_t code) {
  if (code >= kKatakanaFirst && code <= kKatakanaLast && code != 0x837F) {
    return 0x30A1 + (code - kKatakanaFirst) - (code > 0x837F ? 1 : 0);
  }
  if (code >= kHiraganaFirst && code <= kHiraganaLast) return 0x30A1 + (code - kHiraganaFirst);
  switch (code) {
    case 0x8141:
      return 0x3001;  // 、
    case 0x8142:
      return 0x3002;  // 。
    case 0x8145:
      return 0x30FB;  // ・
    case 0x8152:
    case 0x8154:
      return 0x30FD;  // ヽ ゝ
    case 0x8153:
    case 0x8155:
      return 0x30FE;  // ヾ ゞ
    case 0x815B:
      return 0x30FC;  // ー
    case 0x8175:
      return 0x300C;  // 「
    case 0x8176:
      return 0x300D;  // 」
    default:
      break;
  }
  // The full-width forms of ASCII, and the host's own pairs of the same
  // table: ￥ for \, ￣ for ~, ‘ ’ ” for ` ' ".
  const std::uint8_t form = formOf(code);
  if (form != 0 && form < 0x80) return asciiLower(form);
  return kOpaque + code;
}

// A spacing mark that NFKC writes as a blank and the combining mark: ゛ ゜ ´ ¨.
char32_t combiningOfSpaced(std::uint16_t code) {
  switch (code) {
    case 0x814A:
      return kVoicing;
    case 0x814B:
      return kSemiVoicing;
    case 0x814C:
      return 0x0301;
    case 0x814E:
      return 0x0308;
    default:
      return 0;
  }
}

char32_t unitOfByte(unsigned char b) {
  if (b < 0x80) return asciiLower(b);
  if (b >= 0xA1 && b <= 0xDF) return kHalfWidthKana[b - 0xA1];
  return kOpaque + b;  // no character: 80, A0, FD..FF, a lead byte alone
}

// Appends the units of the double-byte character `code` (canonical).
void appendPair(std::uint16_t code, std::u32string* out) {
  if (const char* spelled = spellingOf(code)) {
    const std::string_view text(spelled);
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t length = charLength(text, i);
      const auto b = static_cast<unsigned char>(text[i]);
      out->push_back(length == 2 ? unitOfPair(static_cast<std::uint16_t>(
                                       b << 8 | static_cast<unsigned char>(text[i + 1])))
                                 : unitOfByte(b));
      i += length;
    }
    return;
  }
  if (const char32_t mark = combiningOfSpaced(code)) {
    out->push_back(' ');
    out->push_back(mark);
    return;
  }
  out->push_back(unitOfPair(code));
}

}  // namespace

std::uint16_t canonicalCode(std::uint16_t code) { return canonical(code); }

void foldForSearch(std::string_view sjis, std::u32string* out, std::vector<unsigned char>* starts) {
  out->clear();
  if (starts != nullptr) starts->clear();
  std::size_t i = 0;
  while (i < sjis.size()) {
    const std::size_t length = charLength(sjis, i);
    const auto b = static_cast<unsigned char>(sjis[i]);
    const std::size_t first = out->size();
    bool hiragana = false;
    if (length == 2) {
      const std::uint16_t code =
          canonical(static_cast<std::uint16_t>(b << 8 | static_cast<unsigned char>(sjis[i + 1])));
      hiragana = code >= kHiraganaFirst && code <= kHiraganaLast;
      appendPair(code, out);
    } else {
      out->push_back(unitOfByte(b));
    }
    i += length;
    // A half-width voicing mark after a kana makes one character with it;
    // after the accents of ´ and ¨ it goes before them, as NFKC orders
    // combining marks.
    if (i < sjis.size()) {
      const auto next = static_cast<unsigned char>(sjis[i]);
      if (next == kHalfVoicing || next == kHalfSemiVoicing) {
        const char32_t mark = next == kHalfVoicing ? kVoicing : kSemiVoicing;
        const char32_t last = out->back();
        if (last == 0x0301 || last == 0x0308) {
          out->back() = mark;
          out->push_back(last);
          ++i;
        } else if (const char32_t voiced =
                       composed(last, mark, hiragana && out->size() == first + 1)) {
          out->back() = voiced;
          ++i;
        }
      }
    }
    if (starts != nullptr) {
      starts->resize(out->size(), 0);
      (*starts)[first] = 1;
    }
  }
}

}  // namespace kx
