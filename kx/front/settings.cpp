#include "kx/front/settings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kx/member/scramble.h"
#include "kx/sys/console_text.h"
#include "kx/sys/file_lock.h"
#include "kx/sys/platform.h"

namespace kx {
namespace {

// "PROGRAM: NAME: "TEXT" WHAT", a line on standard error; the text is the
// environment's, in the system's codeset, and shown as a path is.
void warn(const Console& console, const char* name, const char* text, const std::string& what) {
  std::string line(console.program);
  line.append(": ").append(name).append(": \"").append(text).append("\" ").append(what);
  reportSystemLine(console, line);
}

// The setting's text, or null when it is not set or empty.
const char* settingText(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? text : nullptr;
}

}  // namespace

void warnUnreadableSettings(const Console& console) {
  // Read as the stores read it (scrambleKeyOf), so that the warning tells
  // exactly the key word they fall back to.
  if (const char* text = settingText(kScrambleKeyVariable)) {
    const ScrambleKey used = scrambleKeyOf(text);
    if (used.setting == ScrambleKeySetting::kInvalid) {
      std::string what = "is not a key word of 1 to 4 hexadecimal digits; the built-in key ";
      appendFormatted(&what, "%04X is used", static_cast<unsigned>(used.key));
      warn(console, kScrambleKeyVariable, text, what);
    }
  }
  if (const char* text = settingText(kLockWaitVariable); text && parseLockWait(text) < 0) {
    warn(console, kLockWaitVariable, text,
         "is not a wait of 0 to 600000 ms; " + std::to_string(kDefaultLockWaitMilliseconds) +
             " is used");
  }
  if (const char* text = settingText(kConsoleSettingVariable); text && !consoleSettingKnown(text)) {
    warn(console, kConsoleSettingVariable, text,
         "is not sjis or utf-8; the text follows the locale's codeset, as without it");
  }
}

}  // namespace kx
