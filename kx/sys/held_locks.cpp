#include "kx/sys/held_locks.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

namespace kx::held_locks {
namespace {

// A handful of streams at most: a list is enough, each with the error of a
// failed giving up (0: none). Guarded, so that threads that lock their own
// streams do not race on it.
struct Holder {
  const std::FILE* stream;
  int releaseError;
};
std::mutex guard;
std::vector<Holder>& holders() {
  static std::vector<Holder> streams;
  return streams;
}

std::vector<Holder>::iterator find(std::vector<Holder>& streams, const std::FILE* stream) {
  return std::find_if(streams.begin(), streams.end(),
                      [stream](const Holder& h) { return h.stream == stream; });
}

}  // namespace

bool claim(const std::FILE* stream) {
  const std::lock_guard<std::mutex> lock(guard);
  std::vector<Holder>& streams = holders();
  if (find(streams, stream) != streams.end()) return false;
  streams.push_back({stream, 0});
  return true;
}

void drop(const std::FILE* stream) {
  const std::lock_guard<std::mutex> lock(guard);
  std::vector<Holder>& streams = holders();
  streams.erase(std::remove_if(streams.begin(), streams.end(),
                               [stream](const Holder& h) { return h.stream == stream; }),
                streams.end());
}

void releaseFailed(const std::FILE* stream, int error) {
  const std::lock_guard<std::mutex> lock(guard);
  std::vector<Holder>& streams = holders();
  const auto at = find(streams, stream);
  if (at != streams.end()) at->releaseError = error;
}

int refusal(const std::FILE* stream) {
  const std::lock_guard<std::mutex> lock(guard);
  std::vector<Holder>& streams = holders();
  const auto at = find(streams, stream);
  return at != streams.end() && at->releaseError != 0 ? at->releaseError : EDEADLK;
}

}  // namespace kx::held_locks
