/*
 * Flushes the stream before syncing: a sync misses bytes still buffered in it.
 */
#include "kx/sys/commit.h"

#include "kx/sys/platform.h"

namespace kx {

int commitFile(std::FILE* stream) {
  if (stream == nullptr) return -1;
  if (std::fflush(stream) != 0) return -1;
  return platform().syncFile(stream) == 0 ? 0 : -1;
}

}  // namespace kx
