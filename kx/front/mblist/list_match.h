// The handle test of mblist --find: a piece of the handle, every spelling of
// the same letter or kana taken alike (the library's foldForSearch): ASCII
// letters in either case, full-width and half-width forms, hiragana and
// katakana, a voiced kana as one character or as a half-width kana and ﾞ.
#pragma once

#include <string>
#include <string_view>

namespace kx {

class HandleMatcher {
 public:
  // `needle` in Shift-JIS.
  explicit HandleMatcher(std::string_view needle);

  // True when the folded handle holds the folded needle. A folded unit
  // stands for whole characters of the handle, so a match begins and ends
  // at character boundaries: the 0x5C trail byte of a character such as 表
  // (0x95 0x5C) is never taken for a backslash, nor ｶ for the ｶﾞ of ｶﾞﾝ.
  bool matches(std::string_view handle) const;

 private:
  std::u32string needle_;          // folded
  mutable std::u32string handle_;  // the folded handle, kept for the next one
};

}  // namespace kx
