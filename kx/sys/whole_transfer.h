// A whole transfer at an offset made of the partial ones a system call gives:
// the loop both platform files run their positional reads and writes in.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "kx/requirements.h"

namespace kx {

// Reads up to `size` bytes at `offset` into `to`: `step(offset, to, size)`
// reads a part of them and gives how many, 0 at the end of the file, or -1
// with errno set (an interrupted call it tries again itself). Gives the
// bytes read, fewer only at the end of the file, or -1.
template <typename Step>
std::int64_t readWhole(std::int64_t offset, char* to, std::size_t size, Step step) {
  std::size_t done = 0;
  while (done < size) {
    const std::int64_t n = step(offset + static_cast<std::int64_t>(done), to + done, size - done);
    if (n < 0) return -1;
    if (n == 0) break;  // the end of the file
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

// Writes `size` bytes at `offset` from `from`: `step(offset, from, size)`
// writes a part of them and gives how many, or -1 with errno set. A step
// that writes nothing fails with EIO rather than loop. 0 when all are
// written, else -1.
template <typename Step>
int writeWhole(std::int64_t offset, const char* from, std::size_t size, Step step) {
  std::size_t done = 0;
  while (done < size) {
    const std::int64_t n = step(offset + static_cast<std::int64_t>(done), from + done, size - done);
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace kx
