// The time zone rule: TZ as the C library reads it when it has the DOS form,
// otherwise Japan Standard Time.
#pragma once

#include "kx/requirements.h"

namespace kx {

// The zone used when TZ is unset or not of the DOS form.
inline constexpr const char* kDefaultTimeZone = "JST-9";

// True for the DOS form of TZ: three letters, an hour offset (optionally
// signed, one or two digits), optionally three more letters. "JST-9",
// "EST5EDT" and "GMT0" have it; "UTC", "Europe/Paris" and "" do not.
bool hasDosTimeZoneForm(const char* tz);

// The zone to set in place of `tz` (the value of TZ, null when unset): null
// when `tz` has the DOS form and stands, else kDefaultTimeZone.
const char* replacedTimeZone(const char* tz);

}  // namespace kx
