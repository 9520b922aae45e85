#include "kx/sys/file_helpers.h"

#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string_view>

#include "kx/sys/platform.h"
#include "kx/text/null_text.h"
#include "kx/text/sjis.h"

namespace kx {
namespace {

// "C:" and nothing more: under DOS it names the drive's root here.
bool isBareDrive(PathStyle style, const char* text, std::size_t length) {
  return style == PathStyle::kDos && length == 2 && text[1] == ':';
}

// A text that does not fit: the empty text, when there is room for it.
void clearText(char* out, std::size_t size) {
  if (size != 0) out[0] = '\0';
}

}  // namespace

char* folderPathWith(PathStyle style, char* out, std::size_t size, const char* path) {
  path = textOrEmpty(path);
  std::size_t length = std::strlen(path);
  if (endsWithSeparator(style, std::string_view(path, length))) --length;
  const bool root = length == 0 || isBareDrive(style, path, length);
  const std::size_t total = length + (root ? 1 : 0);
  if (total >= size) {
    clearText(out, size);
    return nullptr;
  }
  std::memmove(out, path, length);
  if (root) out[length++] = separatorOf(style);
  out[length] = '\0';
  return out;
}

int copyDirPathWith(PathStyle style, char* dest, std::size_t destSize, const char* source) {
  source = textOrEmpty(source);
  std::size_t length = std::strlen(source);
  // The root alone, and under DOS a drive root, would name another folder without it.
  if (length > 1 && endsWithSeparator(style, std::string_view(source, length)) &&
      !(style == PathStyle::kDos && source[length - 2] == ':')) {
    --length;
  }
  if (length >= destSize) {
    clearText(dest, destSize);
    return -1;
  }
  std::memmove(dest, source, length);
  dest[length] = '\0';
  return 0;
}

int copyDirPath(char* dest, std::size_t destSize, const char* source) {
  return copyDirPathWith(kNativePathStyle, dest, destSize, source);
}

int dirExists(const char* path) {
  if (path == nullptr) return 0;  // names no folder (the empty text names the root)
  char folder[kMaxPath];
  if (folderPathWith(kNativePathStyle, folder, sizeof folder, path) == nullptr) return 0;
  return platform().isDirectory(folder) != 0 ? 1 : 0;
}

int fileExists(const char* path) {
  // Only a file counts: a folder, a FIFO or a device does not.
  std::FILE* file = platform().openFile(path, FileMode::kRead);
  if (file == nullptr) return 0;
  std::fclose(file);
  return 1;
}

int makeDirPath(const char* path) {
  constexpr PathStyle style = kNativePathStyle;
  constexpr char separator = separatorOf(style);
  if (path == nullptr) return -1;
  char folder[kMaxPath];
  if (folderPathWith(style, folder, sizeof folder, path) == nullptr) return -1;
  if (platform().isDirectory(folder) != 0) return 0;
  if (platform().makeDirectory(folder) == 0) return 0;
  // Each level in turn. Failures on the way (a drive, the empty name before a
  // leading separator, a level that exists) do not matter: the last one decides.
  const std::size_t length = std::strlen(folder);
  const std::string_view whole(folder, length);
  for (std::size_t i = 0; i < length;) {
    // A 0x5C second byte is not a separator.
    const std::size_t step = style == PathStyle::kDos ? charLength(whole, i) : 1;
    if (step == 1 && folder[i] == separator) {
      folder[i] = '\0';
      platform().makeDirectory(folder);
      folder[i] = separator;
    }
    i += step;
  }
  return platform().makeDirectory(folder) == 0 ? 0 : -1;
}

int setFileTime(const char* path, std::int32_t seconds) {
  std::tm local{};
  if (!platform().toLocalTime(seconds, &local)) return -1;
  local.tm_sec -= local.tm_sec % 2;
  const std::int64_t time = platform().fromLocalTime(&local);
  if (time == -1) return -1;
  std::FILE* file = platform().openFile(path, FileMode::kReadWrite);
  if (file == nullptr) return -1;
  const int set = platform().setModificationTime(file, time);
  // Nothing was written, so the close leaves the time as set.
  std::fclose(file);
  return set == 0 ? 0 : -1;
}

int copyFile(const char* dest, const char* source) {
  // A source that is no file (a folder, a FIFO, a device) is refused here,
  // before the destination is touched.
  std::FILE* in = platform().openFile(source, FileMode::kRead);
  if (in == nullptr) return -1;
  const std::int64_t time = platform().modificationTime(in);
  // Taken before the destination is opened, so that a copy that cannot be
  // made leaves an existing destination as it was.
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kCopyBufferSize]);
  if (buffer == nullptr) {
    std::fclose(in);
    return -1;
  }
  // Onto itself the copy would empty the file it reads.
  if (dest == nullptr || platform().isSameFile(in, dest) != 0) {
    std::fclose(in);
    return -1;
  }
  std::FILE* out = platform().openFile(dest, FileMode::kWrite);
  if (out == nullptr) {
    std::fclose(in);
    return -1;
  }
  bool whole = true;
  for (;;) {
    const std::size_t n = std::fread(buffer.get(), 1, kCopyBufferSize, in);
    if (n == 0) break;
    if (std::fwrite(buffer.get(), 1, n, out) != n) {
      whole = false;
      break;
    }
  }
  if (std::ferror(in) != 0) whole = false;
  buffer.reset();
  if (std::fflush(out) != 0) whole = false;
  // An incomplete copy must not carry the source's time. A time that cannot
  // be set does not undo a whole copy.
  if (whole && time != -1) platform().setModificationTime(out, time);
  if (std::fclose(out) != 0) whole = false;
  std::fclose(in);
  return whole ? 0 : -1;
}

char* readLine(char* buffer, std::int16_t size, std::FILE* stream) {
  if (size < 2) {
    clearText(buffer, size == 1 ? 1 : 0);
    return nullptr;
  }
  const std::size_t room = static_cast<std::size_t>(size) - 1;
  for (;;) {
    std::size_t length = 0;
    bool end = false;
    while (length < room) {
      const int c = std::getc(stream);
      if (c == EOF) {
        end = true;
        break;
      }
      if (c == '\n') break;
      buffer[length++] = static_cast<char>(c);
    }
    buffer[length] = '\0';
    if (length == 0 && end) return nullptr;
    if (length == room) {
      // The rest of a line too long for the buffer is passed over.
      int c;
      do {
        c = std::getc(stream);
      } while (c != EOF && c != '\n');
    }
    if (length != 0) return buffer;
  }
}

char* readFirstWord(char* buffer, std::int16_t size, std::FILE* stream) {
  if (readLine(buffer, size, stream) == nullptr) return nullptr;
  buffer[std::strcspn(buffer, " \t;")] = '\0';
  return buffer;
}

}  // namespace kx
