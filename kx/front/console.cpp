/*
 * Sends the front end's text to its streams and words its errors. Formatted text is first built
 * whole in a string and then handed to the platform's console writer, while text in the system's
 * codeset, such as a path, goes through writeSystemText. For an error line, consoleFormOf decides
 * between one write and separate pieces. The reasonOf overloads for results fall back on the one
 * for errno values.
 */
#include "kx/front/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "kx/front/messages.h"
#include "kx/sys/platform.h"

namespace kx {
namespace {

// The console writer's result as put and say give it.
int written(std::FILE* stream, const char* text, std::size_t size) {
  // Cleared so that an older error is not taken for this write's; a failure that sets no errno is
  // given as EIO.
  errno = 0;
  if (platform().writeConsole(stream, text, size) == 0) return 0;
  return errno != 0 ? errno : EIO;
}

// Formats twice: the first pass only measures, and the second needs the copy because the first
// uses up args. For a text of 2 bytes the string grows by 3, room for the terminator, which the
// last resize drops. An empty text or a format error leaves *out as it was.
void appendList(std::string* out, const char* format, std::va_list args) {
  std::va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  if (n > 0) {
    const std::size_t at = out->size();
    out->resize(at + static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out->data() + at, static_cast<std::size_t>(n) + 1, format, again);
    out->resize(at + static_cast<std::size_t>(n));
  }
  va_end(again);
}

int sayList(std::FILE* stream, const char* format, std::va_list args) {
  std::string text;
  appendList(&text, format, args);
  return text.empty() ? 0 : written(stream, text.data(), text.size());
}

}  // namespace

int put(std::FILE* stream, const char* text) { return written(stream, text, std::strlen(text)); }

void appendFormatted(std::string* out, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  appendList(out, format, args);
  va_end(args);
}

int say(std::FILE* stream, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int error = sayList(stream, format, args);
  va_end(args);
  return error;
}

int outputError(const Console& console) {
  // When the flush succeeds but the stream's error flag is set from an earlier write, errno may
  // still be 0, and the result is then EIO.
  errno = 0;
  // The error flag also tells of a write that failed before: what it held
  // may never have reached the reader.
  if (std::fflush(console.out) == 0 && std::ferror(console.out) == 0) return 0;
  return errno != 0 ? errno : EIO;
}

int finishOutput(const Console& console, int status) {
  const int error = outputError(console);
  // A run that already failed keeps its own status, and the output error is not reported on top of
  // it.
  if (error == 0 || status != kExitSuccess) return status;
  reportWhere(console, messages::kStandardOutput, reasonOf(error));
  return kExitFailure;
}

std::string shownField(std::FILE* stream, std::string_view field) {
  if (platform().consoleFormOf(stream) == ConsoleForm::kBytes) return std::string(field);
  return escapedControls(field);
}

int putSystemText(std::FILE* stream, std::string_view text) {
  errno = 0;
  if (platform().writeSystemText(stream, text.data(), text.size()) == 0) return 0;
  return errno != 0 ? errno : EIO;
}

void reportWhere(const Console& console, std::string_view path, std::string_view reason) {
  std::string line(console.program);
  line.append(": ").append(path).append(": ").append(reason);
  reportSystemLine(console, line);
}

void reportSystemLine(const Console& console, std::string_view text) {
  std::string line(text);
  std::fflush(console.out);
  // The newline is the line's own, never escaped; in one write where the
  // bytes go as they stand.
  if (platform().consoleFormOf(console.err) == ConsoleForm::kBytes) {
    line += '\n';
    platform().writeConsole(console.err, line.data(), line.size());
    return;
  }
  putSystemText(console.err, line);
  put(console.err, "\n");
}

void reportLine(const Console& console, std::string_view where, std::string_view text,
                std::string_view reason) {
  std::string place(console.program);
  place.append(": ").append(where).append(": ");
  std::string rest("\"");
  rest.append(shownField(console.err, text)).append("\" ").append(reason).append("\n");
  std::fflush(console.out);
  // Otherwise the line takes two writes, since its parts differ in codeset: the place is system
  // text, the rest console text.
  if (platform().consoleFormOf(console.err) == ConsoleForm::kBytes) {
    place += rest;  // in one write where the bytes go as they stand
    platform().writeConsole(console.err, place.data(), place.size());
    return;
  }
  putSystemText(console.err, place);
  platform().writeConsole(console.err, rest.data(), rest.size());
}

std::string reasonOf(int error) {
  switch (error) {
    case EISDIR:
      return "is a folder";
    case ENODEV:
      return "is not a regular file";
    // A failure without an error number; strerror would word 0 as a success.
    case 0:
      return "failed";
    default:
      return std::strerror(error);
  }
}

std::string reasonOf(StoreResult result) {
  return result.busy() ? "is in use" : reasonOf(result.error());
}

std::string reasonOf(KeepResult result) {
  switch (result.status()) {
    case KeepResult::kNoKeepFile:
      return messages::kReasonNoKeepFile;
    case KeepResult::kPartialEntry:
      return messages::kReasonPartialEntry;
    case KeepResult::kDamagedEntry:
      return messages::kReasonDamagedEntry;
    case KeepResult::kBusy:
      // Borrows the store's wording, so a busy keep file and a busy store read the same.
      return reasonOf(StoreResult(StoreResult::kBusy));
    case KeepResult::kDone:
    case KeepResult::kFault:
      break;
  }
  return reasonOf(result.error());
}

int refuse(const Console& console, const char* text) {
  // The text goes in as an argument, not as the format, so a percent sign in it is printed as it
  // stands.
  report(console, "%s", text);
  return kExitFailure;
}

void report(const Console& console, const char* format, ...) {
  std::fflush(console.out);
  std::va_list args;
  va_start(args, format);
  sayList(console.err, format, args);
  va_end(args);
}

}  // namespace kx
