#include "kx/front/list_command.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kx/config/host_config.h"
#include "kx/front/host_setup.h"
#include "kx/front/list_check.h"
#include "kx/front/list_forms.h"
#include "kx/front/list_match.h"
#include "kx/front/messages.h"
#include "kx/member/member_id.h"
#include "kx/member/member_scan.h"
#include "kx/member/scramble.h"
#include "kx/sys/file_helpers.h"
#include "kx/sys/path_rules.h"
#include "kx/sys/platform.h"

namespace kx {
namespace {

// The listing goes out in pieces of whole lines, so that a file of half a
// million records costs a few hundred writes, not one per line.
class Sink {
 public:
  static constexpr std::size_t kPiece = 64 * 1024;

  // `utf8`: the text is UTF-8 (JSON, CSV), else Shift-JIS console text.
  Sink(std::FILE* stream, bool utf8)
      : stream_(stream),
        utf8_(utf8),
        texts_(platform().consoleFormOf(stream) == ConsoleForm::kBytes ? FieldTexts::kAsStored
                                                                       : FieldTexts::kEscaped) {
    text_.reserve(2 * kPiece);
  }

  std::string* text() { return &text_; }
  // How the texts of a record go into the Shift-JIS forms of this stream.
  FieldTexts texts() const { return texts_; }
  // After each record: writes what has gathered once it is a piece.
  void recordDone() {
    if (text_.size() >= kPiece) flush();
  }
  // False when a write failed; the errno value in error().
  bool flush() {
    if (!text_.empty() && error_ == 0) {
      errno = 0;
      const int rc = utf8_ ? platform().writeConsoleUtf8(stream_, text_.data(), text_.size())
                           : platform().writeConsole(stream_, text_.data(), text_.size());
      if (rc != 0 || std::fflush(stream_) != 0) error_ = errno != 0 ? errno : EIO;
    }
    text_.clear();
    return error_ == 0;
  }
  int error() const { return error_; }

 private:
  std::FILE* stream_;
  bool utf8_;
  FieldTexts texts_;
  std::string text_;
  int error_ = 0;
};

const option kOptions[] = {
    {"find", required_argument, nullptr, 'f'},
    {"erased", no_argument, nullptr, 'e'},
    {"level", required_argument, nullptr, 'l'},
    {"id", required_argument, nullptr, 'i'},
    {"json", no_argument, nullptr, 'j'},
    {"csv", no_argument, nullptr, 'c'},
    {"check", no_argument, nullptr, 'k'},
    {"host", required_argument, nullptr, 'H'},
    {nullptr, 0, nullptr, 0},
};

// True when `arg` is a long option that takes the next argument as its
// value, as getopt_long reads it: "--NAME" without "=", NAME the whole name
// or a piece of the beginning of exactly one name.
bool takesNextArgument(const char* arg) {
  if (arg[0] != '-' || arg[1] != '-' || arg[2] == '\0' || std::strchr(arg, '=') != nullptr) {
    return false;
  }
  const char* name = arg + 2;
  const std::size_t length = std::strlen(name);
  const option* found = nullptr;
  int matches = 0;
  for (const option* o = kOptions; o->name != nullptr; ++o) {
    if (std::strncmp(o->name, name, length) != 0) continue;
    if (std::strlen(o->name) == length) return o->has_arg == required_argument;
    found = o;
    ++matches;
  }
  return matches == 1 && found->has_arg == required_argument;
}

enum class Request { kRun, kHelp, kQuestion, kVersion };

// --help and --version are whole arguments, answered before anything is
// loaded, wherever they stand before a "--"; -? and /? as in mbzap. The
// value of an option (--find -?) is no request.
Request requestOf(int argc, char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--") == 0) break;
    if (std::strcmp(arg, "--help") == 0) return Request::kHelp;
    if (std::strcmp(arg, "--version") == 0) return Request::kVersion;
    if ((arg[0] == '-' || arg[0] == '/') && arg[1] == '?') return Request::kQuestion;
    if (takesNextArgument(arg)) ++i;
  }
  return Request::kRun;
}

void showHelp(std::FILE* stream, std::string_view programPath, const Console& console) {
  std::fflush(console.out);
  put(stream, messages::list::kUsage);
  put(stream, messages::list::kHelp);
  sayHomeFolder(stream, programPath);
}

// A usage error: what is wrong, then the usage.
bool usageError(const Console& console, const char* format, const char* a, const char* b = "") {
  report(console, format, a, b);
  put(console.err, messages::list::kUsage);
  put(console.err, messages::list::kTryHelp);
  return false;
}

bool parseLevel(const char* text, std::int16_t* level) {
  // Digits with an optional sign: a blank before the number is refused as
  // one after it is.
  if (text == nullptr || *text == '\0' || std::isspace(static_cast<unsigned char>(*text))) {
    return false;
  }
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < INT16_MIN || value > INT16_MAX) return false;
  *level = static_cast<std::int16_t>(value);
  return true;
}

// A usage error about the argument `arg` that getopt_long refused: a long
// option by its name as typed, a single letter by that letter (the -x of -xy).
bool unknownOption(const Console& console, const char* arg) {
  if (arg[0] == '-' && arg[1] == '-') {
    if (optopt != 0) {
      // A known long option given a value it does not take.
      const std::string name(arg, std::strcspn(arg, "="));
      return usageError(console, messages::list::kNoValueTaken, name.c_str());
    }
    return usageError(console, messages::list::kUnknownOption, arg);
  }
  const char letter[] = {'-', static_cast<char>(optopt), '\0'};
  return usageError(console, messages::list::kUnknownOption, letter);
}

// The folder --host names: refused with the line that says why when it is none.
bool hostFolderUsable(const std::string& dir, const Console& console) {
  if (platform().isDirectory(dir.c_str()) != 0) return true;
  errno = 0;
  // Looked at read-only, never made; a file there is no folder.
  const int why = fileExists(dir.c_str()) != 0 ? ENOTDIR : (errno != 0 ? errno : ENOENT);
  reportWhere(console, dir, reasonOf(why));
  return false;
}

// The end of a listing: what has gathered goes out, and a failed write is told.
int finish(Sink& sink, const Console& console, int status) {
  if (sink.flush()) return status;
  reportWhere(console, messages::kStandardOutput, reasonOf(sink.error()));
  return kExitFailure;
}

// Reads the file block by block and hands `each` every record's index in
// its block; gives what ended the pass: kNotThere at the end, or a fault.
template <typename Each>
StoreResult everyRecord(MemberScan& scan, Each each) {
  for (;;) {
    const StoreResult read = scan.next();
    if (!read.done()) return read;
    for (std::int32_t i = 0; i < scan.count(); ++i) each(i);
  }
}

void appendRecord(ListRequest::Form form, const ListedRecord& record, Sink& sink) {
  std::string* out = sink.text();
  switch (form) {
    case ListRequest::Form::kTable:
      appendTableLine(record, out, sink.texts());
      break;
    case ListRequest::Form::kJson:
      appendJsonLine(record, out);
      break;
    case ListRequest::Form::kCsv:
      appendCsvRow(record, out);
      break;
  }
}

int listRecords(MemberScan& scan, const char* path, const MemberIdNames& names,
                const ListRequest& request, const std::string* find, const Console& console) {
  Sink sink(console.out, request.form != ListRequest::Form::kTable);
  if (request.form == ListRequest::Form::kTable) sink.text()->append(messages::list::kHeader);
  if (request.form == ListRequest::Form::kCsv) appendCsvHeader(sink.text());
  const HandleMatcher matcher(find != nullptr ? *find : std::string());
  ListedRecord listed;
  const StoreResult end = everyRecord(scan, [&](std::int32_t i) {
    // Only the fields a filter looks at are unmasked until a record is shown.
    if (request.level && scan.plainLevel(i) != *request.level) return;
    if (find != nullptr && !matcher.matches(scan.plainHandle(i).view())) return;
    listed.position = scan.first() + i;
    memberIdOf(listed.position, names, listed.id);
    scan.plain(i, &listed.plain);
    appendRecord(request.form, listed, sink);
    sink.recordDone();
  });
  if (end.unusable()) {
    finish(sink, console, kExitFailure);
    return refuseUnreadable(console, path, end);
  }
  return finish(sink, console, kExitSuccess);
}

int showRecord(MemberScan& scan, const char* path, const HostConfig& config,
               const ListRequest& request, const std::string& id, const Console& console) {
  const MemberIdNames names = MemberIdNames::of(config);
  const std::int32_t records = scan.recordCount();
  const std::int32_t n = resolveMemberId(id.c_str(), config, records);
  const StoreResult read = n >= 0 ? scan.readRecord(n) : StoreResult(StoreResult::kNotThere);
  if (read.unusable()) return refuseUnreadable(console, path, read);
  if (!read.done()) return refuseInvalidId(console, names, records);
  ListedRecord listed;
  listed.position = n;
  memberIdOf(n, names, listed.id);
  scan.plain(0, &listed.plain);
  Sink sink(console.out, request.form != ListRequest::Form::kTable);
  if (request.form == ListRequest::Form::kTable) {
    appendFullRecord(listed, sink.text(), sink.texts());
  } else {
    if (request.form == ListRequest::Form::kCsv) appendCsvHeader(sink.text());
    appendRecord(request.form, listed, sink);
  }
  return finish(sink, console, kExitSuccess);
}

int checkFile(MemberScan& scan, const char* path, const Console& console) {
  const std::uint16_t key = scrambleKeyFromEnvironment().key;
  Sink sink(console.out, false);
  long faults = 0;
  std::int32_t records = 0;
  StoredMemberRecord plain;
  const StoreResult end = everyRecord(scan, [&](std::int32_t i) {
    scan.plain(i, &plain);
    faults += checkRecord(scan.first() + i, scan.stored(i), plain, key, sink.text());
    records = scan.first() + i + 1;
    sink.recordDone();
  });
  if (end.unusable()) {
    finish(sink, console, kExitFailure);
    return refuseUnreadable(console, path, end);
  }
  if (scan.partialBytes() != 0) {
    appendPartialRecord(records, scan.partialBytes(), sink.text());
    ++faults;
  }
  char verdict[96];
  if (faults == 0) {
    std::snprintf(verdict, sizeof verdict, messages::list::kSound, static_cast<long>(records));
  } else {
    std::snprintf(verdict, sizeof verdict, messages::list::kFaults, static_cast<long>(records),
                  faults);
  }
  sink.text()->append(verdict);
  return finish(sink, console, faults == 0 ? kExitSuccess : kExitFaultsFound);
}

}  // namespace

bool parseListArguments(int argc, char* const* argv, ListRequest* request, const Console& console) {
  bool erased = false, levelGiven = false, json = false, csv = false;
  // From the start, also when an earlier run of this process parsed.
  optind = 0;
  opterr = 0;
  int c;
  // The argument getopt_long reads from: it steps past a group of single
  // letters (-xy) only after its last letter. The options come before any
  // operand ("+"), so that the arguments are read in their order, never
  // moved about.
  int reading = 1;
  while ((c = getopt_long(argc, argv, "+:", kOptions, nullptr)) != -1) {
    const int at = reading;
    reading = optind;
    switch (c) {
      case 'f':
        request->find = optarg;
        break;
      case 'e':
        erased = true;
        request->level = 0;
        break;
      case 'l': {
        std::int16_t level = 0;
        if (!parseLevel(optarg, &level)) {
          return usageError(console, messages::list::kBadLevel, optarg);
        }
        levelGiven = true;
        request->level = level;
        break;
      }
      case 'i':
        request->id = optarg;
        break;
      case 'j':
        json = true;
        break;
      case 'c':
        csv = true;
        break;
      case 'k':
        request->check = true;
        break;
      case 'H':
        request->host = optarg;
        break;
      case ':': {
        // Only the long options take a value. Some getopt_long (mingw's)
        // answer so for a value given to an option that takes none.
        const char* arg = argv[optind - 1];
        if (std::strchr(arg, '=') != nullptr) {
          const std::string name(arg, std::strcspn(arg, "="));
          return usageError(console, messages::list::kNoValueTaken, name.c_str());
        }
        return usageError(console, messages::list::kMissingValue, arg);
      }
      default:
        return unknownOption(console, argv[at < argc ? at : argc - 1]);
    }
  }
  if (optind < argc) return usageError(console, messages::list::kOperand, argv[optind]);
  if (erased && levelGiven)
    return usageError(console, messages::list::kTogether, "--erased", "--level");
  if (json && csv) return usageError(console, messages::list::kTogether, "--json", "--csv");
  request->form =
      json ? ListRequest::Form::kJson : (csv ? ListRequest::Form::kCsv : ListRequest::Form::kTable);
  const char* filter = request->find ? "--find" : (erased ? "--erased" : "--level");
  const bool filtered = request->find || request->level;
  if (request->check) {
    if (request->id) return usageError(console, messages::list::kTogether, "--check", "--id");
    if (filtered) return usageError(console, messages::list::kTogether, "--check", filter);
    if (json || csv) {
      return usageError(console, messages::list::kTogether, "--check", json ? "--json" : "--csv");
    }
  }
  if (request->id && filtered)
    return usageError(console, messages::list::kTogether, "--id", filter);
  return true;
}

namespace {

int runListRequest(int argc, char* const* argv, std::string_view programPath,
                   const Console& console) {
  switch (requestOf(argc, argv)) {
    case Request::kHelp:
      showHelp(console.out, programPath, console);
      return kExitSuccess;
    case Request::kQuestion:
      // As mbzap answers -?: the usage on standard error, status 255.
      showHelp(console.err, programPath, console);
      return kExitFailure;
    case Request::kVersion:
      say(console.out, messages::kVersion, console.program, KX_VERSION);
      return kExitSuccess;
    case Request::kRun:
      break;
  }
  ListRequest request;
  if (!parseListArguments(argc, argv, &request, console)) return kExitFailure;

  // The host: the folder named, else the program file's own.
  std::string hostProgram(programPath);
  if (request.host) {
    if (!hostFolderUsable(*request.host, console)) return kExitFailure;
    hostProgram = *request.host;
    if (!hostProgram.empty() && !endsWithSeparator(kNativePathStyle, hostProgram)) {
      hostProgram += separatorOf(kNativePathStyle);
    }
    // A file in that folder, whose folder the configuration takes for home.
    hostProgram += kConfigFileName;
  }
  HostConfig config(hostProgram);
  // Standard output holds only what was asked for: the refusal of KX.BIN too
  // goes to standard error.
  if (!loadHostConfig(config, argc > 0 ? argv[0] : "", hostProgram, console,
                      ConfigRefusal::kOnError)) {
    return kExitFailure;
  }

  // Typed texts in Shift-JIS, the codeset of the member file.
  std::string find, id;
  if (request.find && !platform().argumentToShiftJis(request.find->c_str(), &find)) {
    report(console, messages::list::kNoShiftJis, "--find");
    return kExitFailure;
  }
  if (request.id && !platform().argumentToShiftJis(request.id->c_str(), &id)) {
    report(console, messages::list::kNoShiftJis, "--id");
    return kExitFailure;
  }

  char path[kMaxPath];
  if (config.homePath(path, sizeof path, kMemberFileName) == nullptr) {
    return refuseMemberPathTooLong(config, console);
  }
  MemberScan scan;
  const StoreResult opened = scan.open(path);
  if (!opened.done()) {
    refuse(console, messages::kMemberFileUnusable);
    reportWhere(console, path, reasonOf(opened.error()));
    return kExitFailure;
  }
  if (request.check) return checkFile(scan, path, console);
  if (request.id) return showRecord(scan, path, config, request, id, console);
  return listRecords(scan, path, MemberIdNames::of(config), request, request.find ? &find : nullptr,
                     console);
}

}  // namespace

int runLister(int argc, char* const* argv, std::string_view programPath, const Console& console) {
  // --help and --version that cannot be written fail too.
  return finishOutput(console, runListRequest(argc, argv, programPath, console));
}

}  // namespace kx
