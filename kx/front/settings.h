// The settings the programs take from the environment, and the warning for
// one that cannot be read.
#pragma once

#include "kx/front/console.h"

namespace kx {

// Tells on standard error, one line each in the Unix form, every setting
// (KX_SCRAMBLE_KEY, KX_LOCK_WAIT_MS, MBZAP_CONSOLE) whose text cannot be read,
// and what is used instead, as the library then uses it. An empty text is as
// none and is not told. Called once per run.
void warnUnreadableSettings(const Console& console);

}  // namespace kx
