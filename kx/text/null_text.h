// The library takes a null text wherever it takes a text: as the empty text.
#pragma once

#include "kx/requirements.h"

namespace kx {

constexpr const char* textOrEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace kx
