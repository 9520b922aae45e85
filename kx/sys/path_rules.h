// Path rules: how a folder and a file name are joined and how the home folder
// is taken from the program's own path. Both sets are built everywhere so that
// each can be tested on any machine; the running platform's set is native.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "kx/requirements.h"

namespace kx {

enum class PathStyle {
  kDos,    // drive prefix, backslash; a program in the root gives "C:"
  kPosix,  // slash; the root stays "/"
};

#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::kDos;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::kPosix;
#endif

constexpr char separatorOf(PathStyle style) { return style == PathStyle::kDos ? '\\' : '/'; }

// True when `dir` ends in a separator. Under the DOS rules a trailing 0x5C
// that is the second byte of a double-byte character (such as the katakana
// "so", 0x83 0x5C) is part of that character, not a separator.
bool endsWithSeparator(PathStyle style, std::string_view dir);

// The folder of a program file, without its trailing separator, except that
// the POSIX root stays "/". A path without any folder gives the empty text.
std::string folderOf(PathStyle style, std::string_view programPath);

// Writes `dir`, one separator unless `dir` is empty or already ends in one,
// and `name` into `out` (room for `size` bytes, terminator included). Returns
// `out`, or null when the path does not fit; `out` then holds the empty text
// (when `size` allows) and nothing past it is written. Null is the empty
// text; `dir` and `name` may lie in `out`.
char* joinPathWith(PathStyle style, char* out, std::size_t size, const char* dir, const char* name);

}  // namespace kx
