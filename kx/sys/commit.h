// Committing a stream: what was written through it reaches the disk while the
// stream stays open for further use.
#pragma once

#include <cstdio>

#include "kx/requirements.h"

namespace kx {

// Flushes the stream, then makes its data and size durable. The stream, its
// descriptor and its position are left as they were. 0, or -1 when either step fails.
int commitFile(std::FILE* stream);

}  // namespace kx
