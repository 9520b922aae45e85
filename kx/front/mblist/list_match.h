// The handle test of mblist --find: a piece of the handle, every spelling of
// the same character taken alike (the library's foldForSearch): ASCII
// letters in either case, full-width and half-width forms, hiragana and
// katakana, a voiced kana as one character or as a half-width kana and ﾞ,
// NFKC's compatibility characters as what they stand for, a character of
// code page 932 under either of its codes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kx {

class HandleMatcher {
 public:
  // `needle` in Shift-JIS.
  explicit HandleMatcher(std::string_view needle);

  // True when the folded handle holds the folded needle beginning and
  // ending at characters of the handle: the 0x5C trail byte of a character
  // such as 表 (0x95 0x5C) is never taken for a backslash, nor ｶ for the ｶﾞ
  // of ｶﾞﾝ, nor 1 for the first half of ⑩.
  bool matches(std::string_view handle) const;

 private:
  std::u32string needle_;                      // folded
  mutable std::u32string handle_;              // the folded handle, kept for the next one
  mutable std::vector<unsigned char> starts_;  // where its characters begin
};

}  // namespace kx
