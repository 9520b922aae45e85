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

// When a platform reads TZ: before each conversion, so that every run in a
// process follows the environment, or once while a pass keeps the zone
// (KeptTimeZone, platform.h), so that a listing of many stamps reads it once.
class ZoneReading {
 public:
  // Keeping begins or ends: the next conversion reads TZ again either way.
  void keep(bool kept) {
    kept_ = kept;
    settled_ = false;
  }
  // Before a conversion: `settle` (the platform's way to put the zone rule
  // into TZ and have the C library read it), unless the zone is kept and
  // has been read already.
  void settle(void (*settleZone)()) {
    if (kept_ && settled_) return;
    settleZone();
    settled_ = kept_;
  }

 private:
  bool kept_ = false;
  bool settled_ = false;
};

}  // namespace kx
