// Which streams hold a byte-range lock at this moment, for the seam's rule
// that one open file holds at most one lock at a time. Neither platform's
// own locks nest soundly: on POSIX a second lock through the same open file
// replaces the first over the range they share, and giving it up leaves a
// hole there; on Windows locks through one handle conflict with each other.
// The seam therefore refuses a second one.
#pragma once

#include <cstdio>

namespace kx::held_locks {

// Takes `stream` as holding a lock: false when it holds one already.
bool claim(const std::FILE* stream);
// `stream` holds no lock (any more): given up, never taken, or a new stream.
void drop(const std::FILE* stream);

}  // namespace kx::held_locks
