// The three console streams the front end talks through.
//
// Every text goes out through the platform's console writer, which keeps the
// Shift-JIS bytes as they stand in files and pipes and converts them for a
// terminal that reads another codeset.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "kx/member/keep_file.h"
#include "kx/member/store_result.h"

#if defined(__MINGW_PRINTF_FORMAT)
// The C library's own printf forms under mingw-w64 (the C99 ones, %zu too).
#define KX_PRINTF_FORMAT(f, a) __attribute__((format(__MINGW_PRINTF_FORMAT, f, a)))
#elif defined(__GNUC__)
#define KX_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define KX_PRINTF_FORMAT(f, a)
#endif

namespace kx {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 255;

struct Console {
  std::FILE* in = stdin;
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  const char* program = "mbzap";  // the name that begins an error line
};

// Writes `text` as it stands. 0, or the errno value of a write that failed.
int put(std::FILE* stream, const char* text);

// Writes to `stream`, formatted as printf does. 0, or the errno value of a
// write that failed.
int say(std::FILE* stream, const char* format, ...) KX_PRINTF_FORMAT(2, 3);

// Appends to *out, formatted as printf does, whatever the length.
void appendFormatted(std::string* out, const char* format, ...) KX_PRINTF_FORMAT(2, 3);

// Flushes standard output: 0 when everything written to it so far is out,
// else the errno value of the failure (EIO when none is known).
int outputError(const Console& console);
// The end of a run: a run that would end with `status` 0 but whose standard
// output could not be written says so ("PROGRAM: standard output: REASON"
// on standard error) and ends with 255, as the GNU tools do. Gives the
// status to end with.
int finishOutput(const Console& console, int status);

// Writes a refusal or error to standard error, formatted as printf does.
// What standard output holds is written first, so the two keep their order.
void report(const Console& console, const char* format, ...) KX_PRINTF_FORMAT(2, 3);

// Writes the refusal `text` as it stands, as report does, and gives the exit
// status of a refusal, so that a refusal is one statement:
// `return refuse(console, messages::kUsage);`.
int refuse(const Console& console, const char* text);

// A field of a record (an ID, a handle) as `stream` shows it inside a line:
// in text made for a terminal its control bytes, newline and tab too, are
// escaped, so that no handle can begin a line or steer the terminal; files
// and pipes get it as it stands.
std::string shownField(std::FILE* stream, std::string_view field);

// The line that says where and why a file refusal happened, in the Unix
// form "mbzap: PATH: REASON", on standard error. The path and the reason
// are shown in the system's codeset, as they are named.
void reportWhere(const Console& console, std::string_view path, std::string_view reason);

// Writes `line` of the system's codeset (one that names a path or a
// setting's value) and its newline to standard error, as reportWhere does.
void reportSystemLine(const Console& console, std::string_view line);

// The line after a refused line of a list, "mbzap: FILE:LINE: "TEXT" REASON"
// on standard error: the place as the system names it, then the line's text
// and the reason as console text (Shift-JIS), the text as a field is shown.
void reportLine(const Console& console, std::string_view where, std::string_view text,
                std::string_view reason);

// Writes `text` of the system's codeset (a path) to `stream` as such; 0, or
// the errno value of a write that failed, as put gives it.
int putSystemText(std::FILE* stream, std::string_view text);
// The reason of a system error number (an errno value) as such a line gives
// it: "is a folder", "is not a regular file", else as the system words it.
std::string reasonOf(int error);
// The reason of a failed store operation: "is in use" when another program
// held the file past the wait, else that of its system error.
std::string reasonOf(StoreResult result);
// The reason of a failed operation on a keep file: "is no keep file", "ends
// in an entry cut short", "is in use", ..., else that of its system error.
std::string reasonOf(KeepResult result);

}  // namespace kx
