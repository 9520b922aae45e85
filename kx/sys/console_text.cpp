#include "kx/sys/console_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "kx/text/sjis.h"

namespace kx {
namespace {

void appendEscape(std::string& out, unsigned char b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[b >> 4];
  out += kHex[b & 0x0F];
}

bool isControl(unsigned char b) { return (b < 0x20 && b != '\n' && b != '\t') || b == 0x7F; }

// True when a C1 control, in its UTF-8 form C2 80..C2 9F, begins at `i`.
bool isC1At(std::string_view utf8, std::size_t i) {
  return static_cast<unsigned char>(utf8[i]) == 0xC2 && i + 1 < utf8.size() &&
         static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(utf8[i + 1]) <= 0x9F;
}

// A converted character that still holds a control (C0, DEL, or C1) would
// steer the terminal as much as the raw byte.
bool holdsControl(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x20 || b == 0x7F || isC1At(utf8, i)) return true;
  }
  return false;
}

// Equal but for the case of ASCII letters.
bool sameName(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (asciiLower(static_cast<unsigned char>(*a)) != static_cast<unsigned char>(*b)) return false;
  }
  return *a == *b;
}

}  // namespace

namespace {

// The setting `value` names, or none.
std::optional<ConsoleSetting> namedSetting(const char* value) {
  for (const char* name : {"sjis", "shift_jis", "cp932"}) {
    if (sameName(value, name)) return ConsoleSetting::kShiftJis;
  }
  for (const char* name : {"utf-8", "utf8"}) {
    if (sameName(value, name)) return ConsoleSetting::kUtf8;
  }
  return std::nullopt;
}

}  // namespace

ConsoleSetting consoleSetting(const char* value) {
  if (value == nullptr) return ConsoleSetting::kAutomatic;
  return namedSetting(value).value_or(ConsoleSetting::kAutomatic);
}

bool consoleSettingKnown(const char* value) {
  return value == nullptr || namedSetting(value).has_value();
}

ConsoleSetting environmentConsoleSetting() {
  // Read at every write, so that each run in a process follows the environment.
  return consoleSetting(std::getenv(kConsoleSettingVariable));
}

ConsoleForm consoleForm(ConsoleSetting setting, bool terminal, bool (*readsUtf8)()) {
  switch (setting) {
    case ConsoleSetting::kUtf8:
      return ConsoleForm::kUtf8;
    case ConsoleSetting::kShiftJis:
      return terminal ? ConsoleForm::kEscaped : ConsoleForm::kBytes;
    case ConsoleSetting::kAutomatic:
      break;
  }
  if (readsUtf8()) return ConsoleForm::kUtf8;
  return terminal ? ConsoleForm::kEscaped : ConsoleForm::kBytes;
}

std::string terminalText(std::string_view sjis, CharConverter convert) {
  std::string out;
  out.reserve(sjis.size() * 3 / 2);
  std::string unitText;
  std::size_t i = 0;
  while (i < sjis.size()) {
    const auto b = static_cast<unsigned char>(sjis[i]);
    if (b < 0x80) {
      if (isControl(b)) {
        appendEscape(out, b);
      } else {
        out += static_cast<char>(b);
      }
      ++i;
      continue;
    }
    const std::size_t size = charLength(sjis, i);
    if (convert == nullptr) {
      // A byte 80..9F that begins no character would be a C1 control to an
      // 8-bit terminal (9B introduces a control sequence).
      if (size == 1 && b <= 0x9F) {
        appendEscape(out, b);
      } else {
        out.append(sjis.substr(i, size));
      }
      i += size;
      continue;
    }
    const std::string_view unit = sjis.substr(i, size);
    unitText.clear();
    if (convert(unit, unitText) && !unitText.empty() && !holdsControl(unitText)) {
      out += unitText;
    } else {
      for (const char c : unit) appendEscape(out, static_cast<unsigned char>(c));
    }
    i += size;
  }
  return out;
}

std::string terminalUtf8Text(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    // A carriage return before a newline only ends the line.
    if (b == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') {
      out += "\r\n";
      ++i;
      continue;
    }
    if (isControl(b)) {
      appendEscape(out, b);
      continue;
    }
    if (isC1At(utf8, i)) {
      appendEscape(out, b);
      appendEscape(out, static_cast<unsigned char>(utf8[++i]));
      continue;
    }
    out += static_cast<char>(b);
  }
  return out;
}

std::string escapedControls(std::string_view text) {
  const auto escaped = [](unsigned char b) { return b < 0x20 || b == 0x7F; };
  // Most fields hold no control byte at all: nothing to walk.
  if (std::none_of(text.begin(), text.end(),
                   [&](char c) { return escaped(static_cast<unsigned char>(c)); })) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = charLength(text, i);
    const auto b = static_cast<unsigned char>(text[i]);
    if (escaped(b) || (length == 1 && isLeadByte(b) && i + 1 < text.size() &&
                       escaped(static_cast<unsigned char>(text[i + 1])))) {
      appendEscape(out, b);
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

bool isShiftJisText(std::string_view sjis, CharConverter convert) {
  std::string unused;
  for (std::size_t i = 0; i < sjis.size();) {
    const auto b = static_cast<unsigned char>(sjis[i]);
    const std::size_t length = charLength(sjis, i);
    if (length == 2) {
      unused.clear();
      if (!convert(sjis.substr(i, 2), unused)) return false;
    } else if (b >= 0x80 && !(b >= 0xA1 && b <= 0xDF)) {
      return false;
    }
    i += length;
  }
  return true;
}

namespace {

// Bytes of the well-formed UTF-8 character at `i`, or 0 when none begins
// there (no overlong form, no surrogate, nothing beyond U+10FFFF).
std::size_t utf8LengthAt(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return 0;
  }
  return length;
}

}  // namespace

std::string terminalUtf8SystemText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8LengthAt(text, i);
    const auto b = static_cast<unsigned char>(text[i]);
    if (length == 0 || b < 0x20 || b == 0x7F || isC1At(text, i)) {
      // One escape per byte: a C1 control shows both of its bytes.
      const std::size_t shown = length == 0 ? 1 : length;
      for (std::size_t k = 0; k < shown; ++k)
        appendEscape(out, static_cast<unsigned char>(text[i + k]));
      i += shown;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

namespace {

// U+FFFD, the replacement character, in UTF-8.
constexpr const char kReplacement[] = "\xEF\xBF\xBD";

bool isHalfWidthKatakana(unsigned char b) { return b >= 0xA1 && b <= 0xDF; }

// U+FF61 + (b - A1) in UTF-8: EF BD A1..BF, then EF BE 80..9F.
void appendHalfWidthKatakana(std::string& out, unsigned char b) {
  const unsigned code = 0xFF61u + (b - 0xA1u);
  out += static_cast<char>(0xE0 | (code >> 12));
  out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (code & 0x3F));
}

}  // namespace

std::string utf8FromShiftJis(std::string_view sjis, CharConverter convert) {
  std::string out;
  out.reserve(sjis.size() * 3 / 2);
  std::size_t i = 0;
  while (i < sjis.size()) {
    const auto b = static_cast<unsigned char>(sjis[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    if (isHalfWidthKatakana(b)) {
      appendHalfWidthKatakana(out, b);
      ++i;
      continue;
    }
    if (charLength(sjis, i) == 2) {
      const std::size_t before = out.size();
      if (convert(sjis.substr(i, 2), out) && out.size() > before) {
        i += 2;
        continue;
      }
      out.resize(before);
    }
    out += kReplacement;
    ++i;
  }
  return out;
}

}  // namespace kx
