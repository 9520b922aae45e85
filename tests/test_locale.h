#ifndef KX_TESTS_TEST_LOCALE_H
#define KX_TESTS_TEST_LOCALE_H

#include <stdlib.h>

namespace kx::testing {

// The locale of a test or fuzz process, settled before it starts: console
// text follows the locale's codeset (and MBZAP_CONSOLE), so that of the
// machine the tests run on would decide what every check reads. The C
// locale's: the host's Shift-JIS bytes, unless a check names another.
inline bool settleTestLocale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "MBZAP_CONSOLE"}) ::unsetenv(name);
  ::setenv("LANG", "C", 1);
  return true;
}

}  // namespace kx::testing

#endif  // KX_TESTS_TEST_LOCALE_H
