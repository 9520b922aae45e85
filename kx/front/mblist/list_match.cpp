/*
 * Folds the needle once, then each handle into reused buffers, so one matcher must not be shared
 * between threads.
 */
#include "kx/front/mblist/list_match.h"

#include "kx/text/sjis.h"

namespace kx {

HandleMatcher::HandleMatcher(std::string_view needle) { foldForSearch(needle, &needle_); }

bool HandleMatcher::matches(std::string_view handle) const {
  if (needle_.empty()) return true;
  foldForSearch(handle, &handle_, &starts_);
  const std::size_t n = needle_.size();
  for (std::size_t at = handle_.find(needle_); at != std::u32string::npos;
       at = handle_.find(needle_, at + 1)) {
    // Testing for the handle's end first keeps `at + n` within `starts_` when the match is the
    // last thing in it.
    if (starts_[at] != 0 && (at + n == handle_.size() || starts_[at + n] != 0)) return true;
  }
  return false;
}

}  // namespace kx
