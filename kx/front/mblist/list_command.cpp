#include "kx/front/mblist/list_command.h"

#include <getopt.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kx/config/host_config.h"
#include "kx/front/host_setup.h"
#include "kx/front/id_list.h"
#include "kx/front/mblist/list_check.h"
#include "kx/front/mblist/list_forms.h"
#include "kx/front/mblist/list_match.h"
#include "kx/front/mblist/list_progress.h"
#include "kx/front/messages.h"
#include "kx/front/program_start.h"
#include "kx/front/settings.h"
#include "kx/member/keep_file.h"
#include "kx/member/member_id.h"
#include "kx/member/member_scan.h"
#include "kx/member/scramble.h"
#include "kx/sys/console_text.h"
#include "kx/sys/path_rules.h"
#include "kx/sys/platform.h"
#include "kx/text/ascii.h"
#include "kx/text/bit_set.h"
#include "kx/time/time_stamp.h"

namespace kx {
namespace {

// The listing goes out in pieces of whole lines, so that a file of half a
// million records costs a few hundred writes, not one per line.
class Sink {
 public:
  static constexpr std::size_t kPiece = 64 * 1024;

  // `utf8`: the text is UTF-8 (JSON, CSV), else Shift-JIS console text.
  Sink(std::FILE* stream, bool utf8)
      : stream_(stream), utf8_(utf8), texts_(textsFor(stream, utf8)), cells_(cellsOn(stream)) {
    text_.reserve(2 * kPiece);
  }

  std::string* text() { return &text_; }
  // How the texts of a record go into the forms of this stream.
  FieldTexts texts() const { return texts_; }
  // The cells console text takes on this stream.
  const TextCells& cells() const { return cells_; }
  // After each record: writes what has gathered once it is a piece.
  void recordDone() {
    if (text_.size() >= kPiece) flush();
  }
  // The progress line, cleared before each write (standard output may be
  // the same terminal).
  void setProgress(Progress* progress) { progress_ = progress; }
  // False when a write failed; the errno value in error().
  bool flush() {
    if (progress_ != nullptr) progress_->hide();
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
  // The cells of a text on `stream`, the last one's kept: the table asks for
  // the same ID prefix in every line. None where the bytes go as they stand:
  // Shift-JIS, a byte a cell.
  static TextCells cellsOn(std::FILE* stream) {
    if (platform().consoleFormOf(stream) == ConsoleForm::kBytes) return {};
    return [stream, last = std::string(), cells = std::size_t{0}](std::string_view sjis) mutable {
      if (sjis != last || last.empty()) {
        last.assign(sjis);
        cells = platform().textCells(stream, sjis);
      }
      return cells;
    };
  }

  // Console text is escaped wherever it is not the bytes as they stand; an
  // export (UTF-8) only on a terminal, and byte for byte elsewhere.
  static FieldTexts textsFor(std::FILE* stream, bool utf8) {
    const bool escaped = utf8 ? platform().isTerminal(stream)
                              : platform().consoleFormOf(stream) != ConsoleForm::kBytes;
    return escaped ? FieldTexts::kEscaped : FieldTexts::kAsStored;
  }

  std::FILE* stream_;
  bool utf8_;
  FieldTexts texts_;
  TextCells cells_;
  std::string text_;
  int error_ = 0;
  Progress* progress_ = nullptr;
};

// JSON and CSV are UTF-8 wherever they go; the table and the IDs are console text.
bool utf8Form(ListRequest::Form form) {
  return form == ListRequest::Form::kJson || form == ListRequest::Form::kCsv;
}

const option kOptions[] = {
    {"find", required_argument, nullptr, 'f'},
    {"erased", no_argument, nullptr, 'e'},
    {"level", required_argument, nullptr, 'l'},
    {"created-before", required_argument, nullptr, 'B'},
    {"created-after", required_argument, nullptr, 'A'},
    {"counted-before", required_argument, nullptr, 'C'},
    {"id", required_argument, nullptr, 'i'},
    {"ids", no_argument, nullptr, 'I'},
    {"json", no_argument, nullptr, 'j'},
    {"csv", no_argument, nullptr, 'c'},
    {"check", no_argument, nullptr, 'k'},
    {"host", required_argument, nullptr, 'H'},
    {"bom", no_argument, nullptr, 'b'},
    {"keep", required_argument, nullptr, 'K'},
    {nullptr, 0, nullptr, 0},
};

// What mblist's start differs in from mbzap's: getopt_long's rule, and the
// Unix -h, -? and "--".
const ProgramFace kFace = {
    .longOptions = kOptions,
    .cutNames = true,
    .unixStyle = true,
    .usage = messages::list::kUsage,
    .help = messages::list::kHelp,
    .tryHelp = messages::list::kTryHelp,
    .usageAfterErrors = true,
};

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
  if (text == nullptr || *text == '\0' || isAsciiSpace(*text)) {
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
      return usageError(console, messages::kNoValueTaken, console.program, name.c_str());
    }
    return usageError(console, messages::kUnknownOption, console.program, arg);
  }
  const char letter[] = {'-', static_cast<char>(optopt), '\0'};
  return usageError(console, messages::kUnknownOption, console.program, letter);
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
StoreResult everyRecord(MemberScan& scan, Progress& progress, Each each) {
  for (;;) {
    const StoreResult read = scan.next();
    if (!read.done()) return read;
    for (std::int32_t i = 0; i < scan.count(); ++i) each(i);
    progress.update(scan.first() + scan.count());
  }
}

// The selection a record must pass, every filter of the request at once,
// with the days turned into seconds once (in the zone of the run) so that
// each record costs a few comparisons of stored fields.
class Selection {
 public:
  Selection(const ListRequest& request, const std::string* find)
      : request_(request), find_(find), matcher_(find != nullptr ? *find : std::string()) {
    if (request.createdBefore) createdBefore_ = startOfLocalDay(*request.createdBefore);
    if (request.createdAfter) createdAfter_ = startOfLocalDay(nextDay(*request.createdAfter));
    if (request.countedBefore) countedBefore_ = startOfLocalDay(*request.countedBefore);
  }

  // `scan`: a block of records read (MemberScan, KeptRecord) and record `i` of it.
  template <typename Scan>
  bool passes(const Scan& scan, std::int32_t i) const {
    // Only the fields a filter looks at are unmasked until a record is shown.
    if (request_.level || request_.levels) {
      const std::int16_t level = scan.plainLevel(i);
      if (request_.level && level != *request_.level) return false;
      if (request_.levels && (!isMemberLevel(level) || testBit(&*request_.levels, level) == 0)) {
        return false;
      }
    }
    if (createdBefore_ || createdAfter_) {
      const std::int32_t created = stamp(scan, i, offsetof(StoredMemberRecord, createdTime));
      // A record without a creation time passes no date filter.
      if (!holdsTime(created)) return false;
      if (createdBefore_ && created >= *createdBefore_) return false;
      if (createdAfter_ && created < *createdAfter_) return false;
    }
    if (countedBefore_) {
      const std::int32_t counted = stamp(scan, i, offsetof(StoredMemberRecord, countersTime));
      if (!holdsTime(counted) || counted >= *countedBefore_) return false;
    }
    return find_ == nullptr || matcher_.matches(scan.plainHandle(i).view());
  }

 private:
  template <typename Scan>
  static std::int32_t stamp(const Scan& scan, std::int32_t i, std::size_t offset) {
    TimeStamp value(0);
    scan.plainBytes(i, offset, sizeof value, &value);
    return value.value();
  }

  const ListRequest& request_;
  const std::string* find_;
  HandleMatcher matcher_;
  // The first second that no longer passes, or the first that does (after).
  std::optional<std::int64_t> createdBefore_, createdAfter_, countedBefore_;
};

// A record of a keep file, as the selection reads a block of a member file:
// a block of one, plain already.
struct KeptRecord {
  StoredMemberRecord plain;

  std::int16_t plainLevel(std::int32_t) const { return plain.level; }
  HandleText plainHandle(std::int32_t) const { return plain.handle; }
  void plainBytes(std::int32_t, std::size_t offset, std::size_t size, void* out) const {
    std::memcpy(out, plain.bytes() + offset, size);
  }
};

void appendRecord(ListRequest::Form form, const ListedRecord& record, Sink& sink) {
  std::string* out = sink.text();
  switch (form) {
    case ListRequest::Form::kIds:
      appendIdListLine(sink.texts() == FieldTexts::kEscaped ? escapedControls(record.id.view())
                                                            : std::string(record.id.view()),
                       record.position, record.plain, out);
      break;
    case ListRequest::Form::kTable:
      appendTableLine(record, out, sink.texts(), sink.cells());
      break;
    case ListRequest::Form::kJson:
      appendJsonLine(record, out);
      break;
    case ListRequest::Form::kCsv:
      appendCsvRow(record, out, sink.texts());
      break;
  }
}

int listRecords(MemberScan& scan, const char* path, const MemberIdNames& names,
                const ListRequest& request, const std::string* find, const Console& console) {
  // Every stamp of the pass in one zone, and TZ read once rather than for
  // each of the several stamps of every record.
  const KeptTimeZone zone;
  Sink sink(console.out, utf8Form(request.form));
  Progress progress(console.err, scan.recordCount());
  sink.setProgress(&progress);
  if (request.form == ListRequest::Form::kTable) sink.text()->append(messages::list::kHeader);
  if (request.form == ListRequest::Form::kCsv) appendCsvStart(request.bom, sink.text());
  const Selection selection(request, find);
  ListedRecord listed;
  bool sysopLeftOut = false;
  const StoreResult end = everyRecord(scan, progress, [&](std::int32_t i) {
    if (!selection.passes(scan, i)) return;
    listed.position = scan.first() + i;
    // The list of IDs is a list of members to erase, and the SYSOP's record
    // can never be erased: a list that named it would be refused whole.
    if (request.form == ListRequest::Form::kIds && listed.position == kSysopRecord) {
      sysopLeftOut = true;
      return;
    }
    memberIdOf(listed.position, names, listed.id);
    scan.plain(i, &listed.plain);
    appendRecord(request.form, listed, sink);
    sink.recordDone();
  });
  if (end.unusable()) {
    finish(sink, console, kExitFailure);
    return refuseUnreadable(console, path, end);
  }
  const int status = finish(sink, console, kExitSuccess);
  if (sysopLeftOut) report(console, messages::list::kSysopLeftOut);
  return status;
}

// The records a keep file holds, in its order, each under the number of the
// record it was: the forms and filters of a member file's listing. A
// damaged entry is told and left out (255 at the end).
int listKept(const std::string& keepPath, const MemberIdNames& names, const ListRequest& request,
             const std::string* find, const Console& console) {
  KeepFile keep(platform());
  const KeepResult opened = keep.openToRead(keepPath.c_str());
  if (!opened.done()) {
    refuse(console, messages::kKeepFileUnreadable);
    reportWhere(console, keepPath, reasonOf(opened));
    return kExitFailure;
  }
  const KeptTimeZone zone;
  Sink sink(console.out, utf8Form(request.form));
  if (request.form == ListRequest::Form::kTable) sink.text()->append(messages::list::kHeader);
  if (request.form == ListRequest::Form::kCsv) appendCsvStart(request.bom, sink.text());
  const Selection selection(request, find);
  ListedRecord listed;
  KeptEntry entry;
  KeptRecord kept;
  int status = kExitSuccess;
  for (std::int64_t i = 0; i < keep.entries(); ++i) {
    const KeepResult read = keep.read(i, &entry);
    if (read.status() == KeepResult::kDamagedEntry) {
      sink.flush();
      report(console, messages::kKeptEntryDamaged, static_cast<long>(i + 1));
      status = kExitFailure;
      continue;
    }
    if (!read.done()) {
      finish(sink, console, kExitFailure);
      refuse(console, messages::kKeepFileUnreadable);
      reportWhere(console, keepPath, reasonOf(read));
      return kExitFailure;
    }
    kept.plain = entry.kept;
    if (kept.plain.scrambled != 0) maskRecord(kept.plain);
    if (!selection.passes(kept, 0)) continue;
    listed.position = entry.recordNo();
    memberIdOf(listed.position, names, listed.id);
    listed.plain = kept.plain;
    appendRecord(request.form, listed, sink);
    sink.recordDone();
  }
  return finish(sink, console, status);
}

// --id: `id` in Shift-JIS, null for one that has none.
int showRecord(MemberScan& scan, const char* path, const HostConfig& config,
               const ListRequest& request, const std::string* id, const Console& console) {
  const MemberIdNames names = MemberIdNames::of(config);
  const std::int32_t records = scan.recordCount();
  const std::int32_t n = id != nullptr ? typedIdRecord(*id, config, records) : kNoRecord;
  const StoreResult read = n >= 0 ? scan.readRecord(n) : StoreResult(StoreResult::kNotThere);
  if (read.unusable()) return refuseUnreadable(console, path, read);
  if (!read.done()) return refuseInvalidId(console, names, records);
  ListedRecord listed;
  listed.position = n;
  memberIdOf(n, names, listed.id);
  scan.plain(0, &listed.plain);
  Sink sink(console.out, utf8Form(request.form));
  if (request.form == ListRequest::Form::kTable) {
    appendFullRecord(listed, sink.text(), sink.texts());
  } else {
    if (request.form == ListRequest::Form::kCsv) appendCsvStart(request.bom, sink.text());
    appendRecord(request.form, listed, sink);
  }
  return finish(sink, console, kExitSuccess);
}

int checkFile(MemberScan& scan, const char* path, const Console& console) {
  const std::uint16_t key = scrambleKeyFromEnvironment().key;
  Sink sink(console.out, false);
  Progress progress(console.err, scan.recordCount());
  sink.setProgress(&progress);
  FaultCounts counts;
  std::int32_t records = 0;
  StoredMemberRecord plain;
  const StoreResult end = everyRecord(scan, progress, [&](std::int32_t i) {
    scan.plain(i, &plain);
    checkRecord(scan.first() + i, scan.stored(i), plain, key, sink.text(), &counts);
    records = scan.first() + i + 1;
    sink.recordDone();
  });
  if (end.unusable()) {
    finish(sink, console, kExitFailure);
    return refuseUnreadable(console, path, end);
  }
  if (scan.partialBytes() != 0) {
    appendPartialRecord(records, scan.partialBytes(), sink.text());
    ++counts.partial;
  }
  const long faults = counts.total();
  if (faults == 0) {
    appendFormatted(sink.text(), messages::list::kSound, static_cast<long>(records));
  } else {
    if (faults == 1) {
      appendFormatted(sink.text(), messages::list::kOneFault, static_cast<long>(records));
    } else {
      appendFormatted(sink.text(), messages::list::kFaults, static_cast<long>(records), faults);
    }
    counts.appendKinds(sink.text());
    sink.text()->push_back('\n');
  }
  return finish(sink, console, faults == 0 ? kExitSuccess : kExitFaultsFound);
}

}  // namespace

// --level LIST: the levels 0..7 a range list names, such as "1-3,5"; false
// when it is no such list or names no level. It begins and ends with a
// digit: a blank around it is refused, as around a number.
bool parseLevelList(const char* text, std::uint8_t* levels) {
  if (text == nullptr || !isAsciiDigit(text[0]) || !isAsciiDigit(text[std::strlen(text) - 1])) {
    return false;
  }
  std::uint8_t bits = 0;
  if (setRangeList(&bits, kErasedLevel, kHighestLevel, text) != 0 || bits == 0) return false;
  *levels = bits;
  return true;
}

bool parseListArguments(int argc, char* const* argv, ListRequest* request, const Console& console) {
  bool erased = false, levelGiven = false, json = false, csv = false, ids = false;
  const char* filter = nullptr;  // the first filter given, to name in a refusal
  const auto filterGiven = [&filter](const char* name) {
    if (filter == nullptr) filter = name;
  };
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
        filterGiven("--find");
        break;
      case 'e':
        erased = true;
        request->level = kErasedLevel;
        filterGiven("--erased");
        break;
      case 'l': {
        // A number stands for one level as stored, a range list for levels.
        std::int16_t level = 0;
        std::uint8_t levels = 0;
        if (parseLevel(optarg, &level)) {
          request->level = level;
          request->levels.reset();
        } else if (parseLevelList(optarg, &levels)) {
          request->levels = levels;
          request->level.reset();
        } else {
          return usageError(console, messages::list::kBadLevel, optarg);
        }
        levelGiven = true;
        filterGiven("--level");
        break;
      }
      case 'B':
      case 'A': {
        CalendarDay day;
        const char* name = c == 'B' ? "--created-before" : "--created-after";
        if (!readIsoDay(optarg, &day))
          return usageError(console, messages::list::kBadDay, name, optarg);
        (c == 'B' ? request->createdBefore : request->createdAfter) = day;
        filterGiven(name);
        break;
      }
      case 'C': {
        CalendarDay month;
        if (!readIsoMonth(optarg, &month)) {
          return usageError(console, messages::list::kBadMonth, optarg);
        }
        request->countedBefore = month;
        filterGiven("--counted-before");
        break;
      }
      case 'i':
        request->id = optarg;
        break;
      case 'I':
        ids = true;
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
      case 'H':  // --host DIR: taken by the start (program_start.h)
        break;
      case 'b':
        request->bom = true;
        break;
      case 'K':
        request->keep = optarg;
        break;
      case ':': {
        // Only the long options take a value. Some getopt_long (mingw's)
        // answer so for a value given to an option that takes none.
        const char* arg = argv[optind - 1];
        if (std::strchr(arg, '=') != nullptr) {
          const std::string name(arg, std::strcspn(arg, "="));
          return usageError(console, messages::kNoValueTaken, console.program, name.c_str());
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
  // One form of output.
  const char* forms[3] = {};
  int formCount = 0;
  if (json) forms[formCount++] = "--json";
  if (csv) forms[formCount++] = "--csv";
  if (ids) forms[formCount++] = "--ids";
  if (formCount > 1) return usageError(console, messages::list::kTogether, forms[0], forms[1]);
  request->form = json  ? ListRequest::Form::kJson
                  : csv ? ListRequest::Form::kCsv
                  : ids ? ListRequest::Form::kIds
                        : ListRequest::Form::kTable;
  if (request->bom && !csv) return usageError(console, messages::list::kBomWithoutCsv, "--bom");
  if (request->check) {
    if (request->id) return usageError(console, messages::list::kTogether, "--check", "--id");
    if (filter != nullptr) return usageError(console, messages::list::kTogether, "--check", filter);
    if (formCount > 0) return usageError(console, messages::list::kTogether, "--check", forms[0]);
  }
  if (request->id && filter != nullptr)
    return usageError(console, messages::list::kTogether, "--id", filter);
  // A keep file is listed; its health is what a restore checks.
  if (request->keep && request->check)
    return usageError(console, messages::list::kTogether, "--keep", "--check");
  if (request->keep && request->id)
    return usageError(console, messages::list::kTogether, "--keep", "--id");
  // --id shows one record; the IDs are those of a selection.
  if (request->id && ids) return usageError(console, messages::list::kTogether, "--id", "--ids");
  return true;
}

namespace {

int runListRequest(int argc, char* const* argv, std::string_view programPath,
                   const Console& console) {
  const StartArguments start = readStartArguments(argc, argv, kFace);
  if (const auto answered = answerRequest(start, kFace, programPath, console)) return *answered;
  if (const auto refused = refuseUnknownOption(start, kFace, console)) return *refused;
  ListRequest request;
  if (!parseListArguments(argc, argv, &request, console)) return kExitFailure;
  warnUnreadableSettings(console);
  // Standard output holds only what was asked for: the refusal of KX.BIN too
  // goes to standard error.
  const RunHost host(start, ConfigRefusal::kOnError, argc > 0 ? argv[0] : "", programPath, console);
  if (!host.loaded()) return kExitFailure;
  const HostConfig& config = host.config();

  // Typed texts in Shift-JIS, the codeset of the member file.
  std::string find, id;
  if (request.find && !platform().argumentToShiftJis(request.find->c_str(), &find)) {
    report(console, messages::list::kNoShiftJis, "--find");
    return kExitFailure;
  }
  // An ID with no Shift-JIS form names no member, as in mbzap.
  const bool idNotShiftJis = request.id && !platform().argumentToShiftJis(request.id->c_str(), &id);

  if (request.keep) {
    return listKept(*request.keep, MemberIdNames::of(config), request,
                    request.find ? &find : nullptr, console);
  }
  char path[kMaxPath];
  if (!memberFilePath(config, host.source(), console, path)) return kExitFailure;
  MemberScan scan;
  const StoreResult opened = scan.open(path);
  if (!opened.done()) {
    refuse(console, messages::kMemberFileUnusable);
    reportWhere(console, path, reasonOf(opened.error()));
    return kExitFailure;
  }
  if (request.check) return checkFile(scan, path, console);
  if (request.id)
    return showRecord(scan, path, config, request, idNotShiftJis ? nullptr : &id, console);
  return listRecords(scan, path, MemberIdNames::of(config), request, request.find ? &find : nullptr,
                     console);
}

}  // namespace

int runLister(int argc, char* const* argv, std::string_view programPath, const Console& console) {
  // --help and --version that cannot be written fail too.
  return finishOutput(console, runListRequest(argc, argv, programPath, console));
}

}  // namespace kx
