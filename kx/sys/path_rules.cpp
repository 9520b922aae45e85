#include "kx/sys/path_rules.h"

#include "kx/text/sjis.h"

namespace kx {
namespace {

bool isSeparatorByte(PathStyle style, unsigned char b) {
  // DOS accepts both; POSIX knows only the slash.
  return b == '/' || (style == PathStyle::kDos && b == '\\');
}

// Index of the last separator in `path`, or npos. Under the DOS rules the
// second byte of a double-byte character is skipped, never taken for one.
std::size_t lastSeparator(PathStyle style, std::string_view path) {
  std::size_t found = std::string_view::npos;
  for (std::size_t i = 0; i < path.size();) {
    const std::size_t length = style == PathStyle::kDos ? charLength(path, i) : 1;
    if (length == 1 && isSeparatorByte(style, static_cast<unsigned char>(path[i]))) found = i;
    i += length;
  }
  return found;
}

}  // namespace

bool endsWithSeparator(PathStyle style, std::string_view dir) {
  if (dir.empty()) return false;
  const std::size_t last = lastSeparator(style, dir);
  return last == dir.size() - 1 &&
         static_cast<unsigned char>(dir.back()) == static_cast<unsigned char>(separatorOf(style));
}

std::string folderOf(PathStyle style, std::string_view programPath) {
  const std::size_t sep = lastSeparator(style, programPath);
  if (style == PathStyle::kDos) {
    // Drive and folder, less the folder's trailing backslash: C:\HOST\MBZAP.EXE
    // gives C:\HOST, C:\MBZAP.EXE gives C:, A:MBZAP.EXE gives A:.
    if (sep == std::string_view::npos) {
      const bool drive = programPath.size() >= 2 && programPath[1] == ':';
      return drive ? std::string(programPath.substr(0, 2)) : std::string();
    }
    return std::string(programPath.substr(0, sep));
  }
  if (sep == std::string_view::npos) return std::string();
  if (sep == 0) return "/";
  return std::string(programPath.substr(0, sep));
}

char* joinPathWith(PathStyle style, char* out, std::size_t size, const char* dir,
                   const char* name) {
  // Either text may lie in `out` itself: the path is made apart and then
  // copied, so that writing one part cannot change the other before it is read.
  const std::string_view folder = dir != nullptr ? std::string_view(dir) : std::string_view();
  const std::string_view file = name != nullptr ? std::string_view(name) : std::string_view();
  std::string path(folder);
  if (!folder.empty() && !endsWithSeparator(style, folder)) path += separatorOf(style);
  path += file;
  if (size == 0) return nullptr;
  if (path.size() >= size) {
    out[0] = '\0';
    return nullptr;
  }
  path.copy(out, path.size());
  out[path.size()] = '\0';
  return out;
}

}  // namespace kx
