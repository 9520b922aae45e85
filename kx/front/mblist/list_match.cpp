#include "kx/front/mblist/list_match.h"

#include "kx/text/sjis.h"

namespace kx {

HandleMatcher::HandleMatcher(std::string_view needle) { foldForSearch(needle, &needle_); }

bool HandleMatcher::matches(std::string_view handle) const {
  if (needle_.empty()) return true;
  foldForSearch(handle, &handle_);
  return handle_.find(needle_) != std::u32string::npos;
}

}  // namespace kx
