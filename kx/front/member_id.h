// Resolution of a typed member ID to the record number it names.
#pragma once

#include <cstdint>

#include "kx/config/host_config.h"

namespace kx {

inline constexpr std::int32_t kSysopRecord = 0;
inline constexpr std::int32_t kGuestRecord = -1;
inline constexpr std::int32_t kNoRecord = -2;

// The record number `text` names: 0 for the SYSOP's name, -1 for the guest's,
// 1..recordCount-1 for the prefix and the zero-padded number (8 characters in
// all) or, where the configuration allows it, a bare number; -2 otherwise.
// Names compare with ASCII letters folded; the SYSOP is tested first.
std::int32_t resolveMemberId(const char* text, const HostConfig& config, std::int32_t recordCount);

}  // namespace kx
