// The handle test of mblist --find: a piece of the handle, with ASCII
// letters in either case and the full-width and half-width forms of the same
// letter or katakana taken alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kx {

// `text` (Shift-JIS) as it is compared: each double-byte character that has
// a half-width form (the library's halfWidthOf) replaced by that form, then
// ASCII letters in lower case; the trail byte of a double-byte character is
// left as it is. `out` and `starts` have room for text.size() bytes; starts[i]
// is true where a character begins. Gives the folded length.
std::size_t foldForMatch(std::string_view text, char* out, bool* starts);

class HandleMatcher {
 public:
  // `needle` in Shift-JIS.
  explicit HandleMatcher(std::string_view needle);

  // True when the folded handle holds the folded needle, beginning and
  // ending at character boundaries: the 0x5C trail byte of a character such
  // as 表 (0x95 0x5C) is never taken for a backslash.
  bool matches(std::string_view handle) const;

 private:
  std::string needle_;  // folded
};

}  // namespace kx
