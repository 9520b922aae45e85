// Console texts in the codeset of the reader.
//
// The program's texts and the member data it shows are Shift-JIS bytes.
// They follow the codeset of the user's locale wherever they go (a
// terminal, a pipe, a file), as gettext's programs do: converted to UTF-8
// where it reads UTF-8, the bytes as they stand where it is Shift-JIS or
// the C locale's. Any byte that could steer a terminal (a control byte
// smuggled into a handle, a byte that is no character) is shown as a
// visible escape instead.
#pragma once

#include <string>
#include <string_view>

#include "kx/requirements.h"

namespace kx {

// The setting MBZAP_CONSOLE, in any case: "sjis" (or "shift_jis", "cp932")
// keeps the bytes as they stand, "utf-8" (or "utf8") always converts;
// anything else (or unset) leaves the choice to the locale's codeset.
enum class ConsoleSetting { kAutomatic, kShiftJis, kUtf8 };
inline constexpr const char* kConsoleSettingVariable = "MBZAP_CONSOLE";
ConsoleSetting consoleSetting(const char* value);
// True when `value` is one of those names (in any case), or there is none.
bool consoleSettingKnown(const char* value);
// The setting as the environment gives it now.
ConsoleSetting environmentConsoleSetting();

// How console text reaches the reader of a stream.
enum class ConsoleForm {
  kBytes,    // the Shift-JIS bytes as they stand: files and pipes of Shift-JIS
  kEscaped,  // Shift-JIS with control bytes escaped: a terminal that reads it
  kUtf8,     // converted to UTF-8, control bytes escaped
};
// The form for a stream that is a terminal (or console) or not. The setting
// decides when it names a codeset; else `readsUtf8` is asked whether the
// codeset of the user (the locale's, on Windows the console's or the
// system's code page) reads UTF-8, for a terminal, a pipe and a file alike.
ConsoleForm consoleForm(ConsoleSetting setting, bool terminal, bool (*readsUtf8)());

// Appends one Shift-JIS character (one or two bytes) to `out` as UTF-8;
// false when it has no Unicode form.
using CharConverter = bool (*)(std::string_view unit, std::string& out);

// `sjis` for a terminal. Newline and tab pass; every other control byte is
// shown as \xHH (upper-case hex). With a converter the text becomes UTF-8:
// each character goes through `convert`, and a byte that is not part of a
// character `convert` accepts is shown as \xHH too. With none (a terminal
// that reads Shift-JIS) the characters stay as they are, but a byte 80..9F
// that begins no two-byte character is shown as \xHH. No byte is dropped.
std::string terminalText(std::string_view sjis, CharConverter convert);

// UTF-8 text for a terminal: newline, tab and a carriage return right
// before a newline (the CRLF line end of CSV) pass; every other control
// (C0, DEL, and C1 in its UTF-8 form C2 80..C2 9F) is shown as \xHH, one
// escape per byte, as terminalText shows them.
std::string terminalUtf8Text(std::string_view utf8);

// `text` (Shift-JIS) with every control byte (C0 and DEL, newline and tab
// too) shown as \xHH: a field of a record, or a path, inside a line of text
// made for a terminal, where a newline of its own would begin a line that is
// none. A lead byte before such a byte is no character and is shown as \xHH
// too, so that the backslash of the escape never becomes its trail byte
// (81 1B is \x81\x1B, not ― and x1B).
std::string escapedControls(std::string_view text);

// True when every byte of `sjis` is part of a Shift-JIS character: ASCII,
// half-width katakana, or a lead and a trail byte that `convert` accepts.
// A lone lead byte, 80, A0 and FD..FF are not.
bool isShiftJisText(std::string_view sjis, CharConverter convert);

// Text in the system's own codeset (a path) for a terminal that reads UTF-8:
// every control byte (newline and tab too, C1 in its UTF-8 form) and every
// byte that is no part of a UTF-8 character shown as \xHH, one escape per byte.
std::string terminalUtf8SystemText(std::string_view text);

// `sjis` decoded to UTF-8, for exports that must be UTF-8 whatever the
// console: ASCII as it stands, half-width katakana (A1..DF) as U+FF61..U+FF9F,
// a lead and a trail byte through `convert`; a byte that is no part of a
// Shift-JIS character (80, A0, FD..FF, a lead byte without a trail byte, the
// lead byte of a pair `convert` does not know) becomes U+FFFD, and the byte
// after such a lead byte is decoded on its own.
std::string utf8FromShiftJis(std::string_view sjis, CharConverter convert);

}  // namespace kx
