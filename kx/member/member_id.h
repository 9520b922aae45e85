// The member-ID rule, both ways: the ID text that a record number has, and
// the record number that a typed ID names.
//
// A member ID is the SYSOP's name for record 0, the guest's name for the
// guest (who has no record), or the ID prefix followed by the record number,
// zero-padded to 8 characters in all ("AB000012").
#pragma once

#include <cstdint>
#include <string_view>

#include "kx/text/fixed_text.h"

namespace kx {

class HostConfig;

// Record numbers with a meaning of their own.
inline constexpr std::int32_t kSysopRecord = 0;   // the SYSOP's record
inline constexpr std::int32_t kGuestRecord = -1;  // the guest, who has no record
inline constexpr std::int32_t kNoRecord = -2;     // no record is meant

// The three ID names of a host, in the order the configuration keeps them.
struct MemberIdNames {
  IdText sysopId;
  IdText guestId;
  IdText idPrefix;

  // The names of `config`, each read within its 8 characters.
  static MemberIdNames of(const HostConfig& config);
  // The three names given, each cut at 8 characters; null is the empty text.
  static MemberIdNames from(const char* sysopId, const char* guestId, const char* idPrefix);
};

// The member ID of record number `n`: the guest's name for kGuestRecord, the
// SYSOP's for kSysopRecord, else the prefix and the number zero-padded to 8
// characters in all (a number with more digits keeps them, and the whole is
// cut at 8).
void memberIdOf(std::int32_t n, const MemberIdNames& names, IdText& out);

// The record number `text` names: kSysopRecord for the SYSOP's name,
// kGuestRecord for the guest's, 1..recordCount-1 for the prefix and the
// zero-padded number (8 characters in all) or, where `numericIdAllowed`,
// a bare number; kNoRecord otherwise (a number too large for 32 bits too).
// Names compare with ASCII letters folded; the SYSOP is tested first. Null
// is the empty text.
std::int32_t resolveMemberId(const char* text, const MemberIdNames& names, bool numericIdAllowed,
                             std::int32_t recordCount);
// The same with the names and the numeric flag of `config`.
std::int32_t resolveMemberId(const char* text, const HostConfig& config, std::int32_t recordCount);
// True when `text` is the member ID `id`, compared as the names are: with
// ASCII letters folded.
bool isSameMemberId(std::string_view text, std::string_view id);

}  // namespace kx
