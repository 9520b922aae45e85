#include "kx/sys/held_locks.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace kx::held_locks {
namespace {

// A handful of streams at most: a list is enough. Guarded, so that threads
// that lock their own streams do not race on it.
std::mutex guard;
std::vector<const std::FILE*>& holders() {
  static std::vector<const std::FILE*> streams;
  return streams;
}

}  // namespace

bool claim(const std::FILE* stream) {
  const std::lock_guard<std::mutex> lock(guard);
  std::vector<const std::FILE*>& streams = holders();
  if (std::find(streams.begin(), streams.end(), stream) != streams.end()) return false;
  streams.push_back(stream);
  return true;
}

void drop(const std::FILE* stream) {
  const std::lock_guard<std::mutex> lock(guard);
  std::vector<const std::FILE*>& streams = holders();
  streams.erase(std::remove(streams.begin(), streams.end(), stream), streams.end());
}

}  // namespace kx::held_locks
