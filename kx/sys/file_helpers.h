// Helpers for files and folders: copying a file with its date and time,
// existence tests, making a folder path, setting a file's time, trimming a
// folder text, and reading line-oriented text files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "kx/sys/path_rules.h"

namespace kx {

// A null path names nothing: the helpers give their failure results for it.

// Block size of copyFile; the buffer is taken from the heap for one copy.
inline constexpr std::size_t kCopyBufferSize = 8192;

// Copies `source` to `dest` (created, or emptied first) and gives `dest` the
// modification time of `source`. 0 when the whole file was copied; -1 when a
// file cannot be opened (a source or destination that is no file, or a
// destination that is the source itself, by any name, is refused before
// anything is written), the copy buffer cannot be had, or a read, write or
// flush fails. After a failed read, write or flush `dest` exists but is
// incomplete, and it keeps its own time so that it does not pass for a copy.
int copyFile(const char* dest, const char* source);

// 1 when `path` names an existing folder, else 0. A trailing separator does
// not matter; the empty text names the root. Paths longer than the platform's
// limit give 0.
int dirExists(const char* path);

// 1 when `path` names a file that can be opened for reading, else 0; a
// folder, a FIFO or a device gives 0.
int fileExists(const char* path);

// Creates the folder `path` and every missing folder above it. 0 when it
// exists afterwards (or did already), -1 when it could not be made or the path
// is longer than the platform's limit.
int makeDirPath(const char* path);

// Sets the modification time of the existing file `path` to `seconds` (the
// value of a time stamp, seconds since 1970), the second rounded down to an
// even number in local time, as the host's files carry their times. The full
// date is kept: unlike a DOS directory entry the file system is not limited
// to the years 1980 to 2107. 0 set, -1 not.
int setFileTime(const char* path, std::int32_t seconds);

// Copies the folder text `source` into `dest` of `destSize` bytes without its
// trailing separator; the root ("/", or under DOS "\" and a drive root such as
// "C:\") stays whole. 0, or -1 when it does not fit: `dest` then holds the
// empty text (when `destSize` allows) and nothing past it is written.
int copyDirPath(char* dest, std::size_t destSize, const char* source);
int copyDirPathWith(PathStyle style, char* dest, std::size_t destSize, const char* source);

// The folder `path` as the file system is asked about it: without its
// trailing separator, except that a root keeps or gets its separator ("" and
// "/" give "/"; under DOS "" gives "\", "C:" and "C:\" give "C:\"). Null when
// it does not fit `size` bytes (nothing past `out` is written).
char* folderPathWith(PathStyle style, char* out, std::size_t size, const char* path);

// The next non-empty line of `stream` into `buffer` of `size` bytes, without
// its line feed; of a longer line the first size - 1 bytes, the rest being
// passed over. Returns `buffer`, or null at the end of the stream. A size
// below 2 holds no character: null, nothing is read, and the buffer gets at
// most its terminator.
char* readLine(char* buffer, std::int16_t size, std::FILE* stream);

// The first word of the next non-empty line: the line cut at its first blank,
// tab or ';' (a line beginning with one gives the empty text). Returns
// `buffer`, or null at the end of the stream; sizes below 2 as readLine.
char* readFirstWord(char* buffer, std::int16_t size, std::FILE* stream);

}  // namespace kx
