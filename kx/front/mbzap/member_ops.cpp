#include "kx/front/mbzap/member_ops.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kx/front/host_setup.h"
#include "kx/front/messages.h"
#include "kx/member/member_id.h"
#include "kx/member/member_record.h"
#include "kx/member/member_store.h"
#include "kx/member/scramble.h"
#include "kx/sys/console_text.h"
#include "kx/sys/platform.h"

namespace kx {
namespace {

constexpr std::size_t kAnswerSize = 256;

// What is shown of a record: its ID (8 characters) and handle (18).
struct Shown {
  char id[IdText::kWidth + 1];
  char handle[HandleText::kWidth + 1];
};

template <std::size_t N>
void copyShown(char (&out)[N], std::string_view text) {
  const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

Shown shownOf(const MemberRecord& record) {
  Shown s;
  copyShown(s.id, record.idText.view());
  copyShown(s.handle, record.handle.view());
  return s;
}

// `format` about the record shown, to `stream`: its ID and handle as the
// stream shows a field. 0, or the errno value of a write that failed.
int sayAbout(std::FILE* stream, const char* format, const Shown& shown) {
  return say(stream, format, shownField(stream, shown.id).c_str(),
             shownField(stream, shown.handle).c_str());
}

enum class Answer {
  kYes,
  kNo,
  kUnasked,  // the question could not be written out: no one saw it
};

// Reads the answer to the question just written to standard output (0 in
// `written`, else the errno value of the failed write): one line from
// standard input, yes when it begins with Y or y. An empty line, end of input
// and a read error are no. A question that could not be written out (or
// flushed, so that it is visible before the answer is read) was not asked:
// no answer is read, and *error tells why.
Answer answerTo(const Console& console, int written, int* error) {
  *error = written;
  if (*error == 0) *error = outputError(console);
  if (*error != 0) return Answer::kUnasked;
  char answer[kAnswerSize];
  answer[0] = '\0';
  if (std::fgets(answer, sizeof answer, console.in) == nullptr) answer[0] = '\0';
  return answer[0] == 'Y' || answer[0] == 'y' ? Answer::kYes : Answer::kNo;
}

// Asks `question` about the record shown, unless --yes answered it.
Answer ask(const Console& console, const CommandLine& line, const char* question,
           const Shown& shown, int* error) {
  *error = 0;
  if (line.yes) return Answer::kYes;
  return answerTo(console, sayAbout(console.out, question, shown), error);
}

// Standard output that could not be written: the line that says why, and the
// status of a failure.
int refuseOutput(const Console& console, int error) {
  reportWhere(console, messages::kStandardOutput, reasonOf(error));
  return kExitFailure;
}

// How a no is told: /l ends without a word; the erases and the batches say
// that they were cancelled.
enum class OnNo { kSilent, kCancelled };

// What follows the answer to a question (`error` as answerTo gives it):
// nothing when it is yes, else the exit status the run ends with.
std::optional<int> unlessYes(const Console& console, Answer answer, int error, OnNo onNo) {
  switch (answer) {
    case Answer::kUnasked:
      return refuseOutput(console, error);
    case Answer::kNo:
      if (onNo == OnNo::kCancelled) put(console.out, messages::kCancelled);
      return kExitSuccess;
    case Answer::kYes:
      break;
  }
  return std::nullopt;
}

// Tells a change that is done and on the disk. When standard output cannot
// take the text, it is told on standard error instead, with the line that
// says why, and the run ends with 255.
int tellDone(const Console& console, const char* text, const Shown& shown) {
  int error = sayAbout(console.out, text, shown);
  if (error == 0) error = outputError(console);
  if (error == 0) return kExitSuccess;
  std::fflush(console.out);
  sayAbout(console.err, text, shown);
  return refuseOutput(console, error);
}

// A refusal that names the record it is about.
int refuseAbout(const Console& console, const char* format, const Shown& shown) {
  std::fflush(console.out);  // what standard output holds goes first
  sayAbout(console.err, format, shown);
  return kExitFailure;
}

// Where and why the member file failed, after the refusal itself.
int refuseWhere(const Console& console, const char* path, StoreResult result) {
  reportWhere(console, path, reasonOf(result));
  return kExitFailure;
}

// A change that did not go through: the file is as it was.
int refuseChange(const Console& console, const char* path, StoreResult result, const char* failed,
                 const Shown& shown) {
  if (result.changed()) return refuseAbout(console, messages::kRecordChanged, shown);
  if (result.replaced()) {
    refuseAbout(console, messages::kRecordChanged, shown);
    reportWhere(console, path, messages::kReasonReplaced);
    return kExitFailure;
  }
  if (result.busy()) {
    refuse(console, messages::kMemberFileBusy);
  } else {
    refuseAbout(console, failed, shown);
  }
  return refuseWhere(console, path, result);
}

// A file that ends in a partial record: a cut from the end would take those
// bytes too, which no one was shown. The exit status of the refusal.
int refusePartialTail(const Console& console, const char* path, std::int64_t partial) {
  const int bytes = static_cast<int>(partial);
  report(console, messages::kPartialLastRecord, bytes);
  std::string reason;
  appendFormatted(&reason, messages::kReasonPartial, bytes);
  reportWhere(console, path, reason);
  return kExitFailure;
}

int removeLastRecord(MemberStore& store, MemberRecord& record, const char* path,
                     const CommandLine& line, const Console& console) {
  // Counted again with the read: the last record is the one at that moment.
  std::int32_t n = kNoRecord;
  std::int64_t partial = 0;
  const StoreResult found = store.readLast(record, &n, &partial);
  // No record at all is nothing to do; a file that cannot be read is an error.
  if (found.unusable()) return refuseUnreadable(console, path, found);
  if (!found.done()) return kExitSuccess;
  const Shown shown = shownOf(record);
  if (record.level != 0) return refuseAbout(console, messages::kNotErasedMember, shown);
  // The SYSOP's record never goes, erased or not: the next member to sign up
  // would be appended as record 0, the SYSOP.
  if (n == kSysopRecord) return refuse(console, messages::kSysopNotErasable);
  if (partial != 0) return refusePartialTail(console, path, partial);
  // No lock is held while the sysop answers; the removal makes sure that the
  // file is still the one read and the last record still the one shown.
  const MemberIdentity identity = MemberIdentity::of(record);
  int error = 0;
  const Answer answer = ask(console, line, messages::kRemoveQuestion, shown, &error);
  if (const auto stop = unlessYes(console, answer, error, OnNo::kSilent)) return *stop;
  const StoreResult removed = store.removeLastIfSame(record, n, identity);
  if (!removed.done()) {
    return refuseChange(console, path, removed, messages::kRemoveFailed, shown);
  }
  return tellDone(console, messages::kRemoved, shown);
}

int eraseMember(MemberStore& store, MemberRecord& record, const char* path,
                const HostConfig& config, const CommandLine& line, std::int32_t recordCount,
                const Console& console) {
  if (line.idArg[0] == '\0') return refuse(console, messages::kUsage);
  const std::int32_t n = line.idArgTooLong || line.idArgNotShiftJis
                             ? kNoRecord
                             : resolveMemberId(line.idArg, config, recordCount);
  if (n == kSysopRecord) return refuse(console, messages::kSysopNotErasable);
  const StoreResult found = store.read(record, n, kNoRollover);
  if (found.unusable()) return refuseUnreadable(console, path, found);
  if (!found.done()) return refuseInvalidId(console, MemberIdNames::of(config), recordCount);
  const Shown shown = shownOf(record);
  // No lock is held while the sysop answers; the erase makes sure that the
  // file is still the one read and the record still the member shown, and
  // is on the disk before it is told.
  const MemberIdentity identity = MemberIdentity::of(record);
  int error = 0;
  const Answer answer = ask(console, line, messages::kEraseQuestion, shown, &error);
  if (const auto stop = unlessYes(console, answer, error, OnNo::kCancelled)) return *stop;
  record.resetAsErased(n);
  const StoreResult erased = store.writeIfSame(record, identity, kCommit);
  record.recordNo = kNoRecord;
  if (!erased.done()) return refuseChange(console, path, erased, messages::kEraseFailed, shown);
  return tellDone(console, messages::kErased, shown);
}

// One member of a --from list, as it was read and shown.
struct Listed {
  std::int32_t n = kNoRecord;
  MemberIdentity identity;
  Shown shown;
};

// Lists the members, one a line (ID and handle), and asks `question` (with
// their count) about all of them at once, unless --yes answered it.
Answer askAboutAll(const Console& console, const CommandLine& line,
                   const std::vector<Listed>& members, const char* question, int* error) {
  *error = 0;
  if (line.yes) return Answer::kYes;
  int written = 0;
  for (const Listed& m : members) {
    if (written == 0) written = sayAbout(console.out, messages::kListedMember, m.shown);
  }
  if (written == 0) written = say(console.out, question, static_cast<int>(members.size()));
  return answerTo(console, written, error);
}

// The one question about `members`: nothing when the answer is yes, else the
// exit status the run ends with, a no told as cancelled.
std::optional<int> confirmAll(const Console& console, const CommandLine& line,
                              const std::vector<Listed>& members, const char* question) {
  int error = 0;
  const Answer answer = askAboutAll(console, line, members, question, &error);
  return unlessYes(console, answer, error, OnNo::kCancelled);
}

// A line of a --from list.
struct ListLine {
  long number = 0;
  std::string text;  // at most kIdArgSize - 1 bytes of it
  bool tooLong = false;
  bool hasNul = false;  // a byte 0 would end the ID early
};

// Reads the ID lines of `in`: LF-ended, a CR before the LF dropped, blank
// lines and lines beginning with '#' skipped. Each line keeps at most what an
// ID argument holds, so memory grows with the lines, not with their bytes.
// False on a read error (errno set).
bool readIdLines(std::FILE* in, std::vector<ListLine>* lines) {
  ListLine line;
  line.number = 1;
  bool blank = true;
  const auto end = [&] {
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    if (!blank && !line.text.empty() && line.text[0] != '#') lines->push_back(line);
    line = ListLine{};
    blank = true;
  };
  errno = 0;
  for (int c; (c = std::getc(in)) != EOF;) {
    if (c == '\n') {
      const long next = line.number + 1;
      end();
      line.number = next;
      continue;
    }
    if (c != ' ' && c != '\t' && c != '\r') blank = false;
    if (c == '\0') line.hasNul = true;
    // One byte more than an ID holds: a CR that may end the line.
    if (line.text.size() < kIdArgSize) {
      line.text.push_back(static_cast<char>(c));
    } else if (c != '\r') {
      line.tooLong = true;
    }
  }
  if (std::ferror(in)) {
    if (errno == 0) errno = EIO;
    return false;
  }
  if (!line.text.empty()) end();
  for (ListLine& l : *lines) {
    if (l.text.size() >= kIdArgSize) {
      l.text.resize(kIdArgSize - 1);
      l.tooLong = true;
    }
  }
  return true;
}

// The text of a line as Shift-JIS: the bytes as mblist --ids writes them into
// a file under the same settings, UTF-8 where the locale (or MBZAP_CONSOLE)
// reads UTF-8.
bool lineAsShiftJis(const std::string& text, std::string* out) {
  return platform().fileTextToShiftJis(text, out);
}

// `FILE:LINE`, as the line after a refusal names a line of the list.
std::string lineName(const CommandLine& line, long number) {
  const std::string file =
      line.fromFile == kStandardInputName ? messages::kStandardInput : line.fromFile;
  return file + ":" + std::to_string(number);
}

int eraseListed(MemberStore& store, MemberRecord& record, const char* path,
                const HostConfig& config, const CommandLine& line, std::int32_t recordCount,
                const Console& console) {
  // The list whole, before anything is asked.
  std::vector<ListLine> lines;
  const bool fromStandardInput = line.fromFile == kStandardInputName;
  std::FILE* in =
      fromStandardInput ? console.in : platform().openFile(line.fromFile.c_str(), FileMode::kRead);
  if (in == nullptr) {
    reportWhere(console, line.fromFile, reasonOf(errno != 0 ? errno : ENOENT));
    return kExitFailure;
  }
  const bool read = readIdLines(in, &lines);
  const int readError = errno;
  if (!fromStandardInput) std::fclose(in);
  if (!read) {
    reportWhere(console, fromStandardInput ? messages::kStandardInput : line.fromFile,
                reasonOf(readError));
    return kExitFailure;
  }
  // Every ID resolved and read as mbzap ID does it; one refusal refuses the list.
  std::vector<Listed> listed;
  std::unordered_map<std::int32_t, long> lineOf;  // record number: the line that named it
  bool refused = false;
  for (const ListLine& l : lines) {
    std::string id;
    const bool converted = !l.hasNul && lineAsShiftJis(l.text, &id);
    const std::int32_t n = l.tooLong || !converted || id.size() >= kIdArgSize
                               ? kNoRecord
                               : resolveMemberId(id.c_str(), config, recordCount);
    const std::string where = lineName(line, l.number);
    if (n == kSysopRecord) {
      refuse(console, messages::kSysopNotErasable);
      reportWhere(console, where, messages::kReasonSysop);
      refused = true;
      continue;
    }
    const StoreResult found = store.read(record, n, kNoRollover);
    if (found.unusable()) return refuseUnreadable(console, path, found);
    if (!found.done()) {
      refuseInvalidId(console, MemberIdNames::of(config), recordCount);
      reportWhere(
          console, where,
          !converted && !l.hasNul ? messages::kReasonNoShiftJis : messages::kReasonNoMember);
      refused = true;
      continue;
    }
    const auto [first, isFirst] = lineOf.emplace(n, l.number);
    if (!isFirst) {
      refuseInvalidId(console, MemberIdNames::of(config), recordCount);
      std::string reason;
      appendFormatted(&reason, messages::kReasonTwice,
                      shownField(console.err, record.idText.view()).c_str(), first->second);
      reportWhere(console, where, reason);
      refused = true;
      continue;
    }
    listed.push_back({n, MemberIdentity::of(record), shownOf(record)});
  }
  if (refused) return kExitFailure;
  if (listed.empty()) {
    put(console.out, messages::kNothingToErase);
    return kExitSuccess;
  }
  // Shown, then one question. No lock is held while the sysop answers; each
  // erase makes sure that the file is still the one read and its record
  // still the member shown.
  if (const auto stop = confirmAll(console, line, listed, messages::kEraseListQuestion)) {
    return *stop;
  }
  int status = kExitSuccess;
  for (const Listed& m : listed) {
    record.resetAsErased(m.n);
    const StoreResult erased = store.writeIfSame(record, m.identity, kCommit);
    // The others go on: each was shown and confirmed on its own.
    const int told = erased.done()
                         ? tellDone(console, messages::kErased, m.shown)
                         : refuseChange(console, path, erased, messages::kEraseFailed, m.shown);
    if (told != kExitSuccess) status = told;
  }
  record.recordNo = kNoRecord;
  return status;
}

// --trim: every erased member at the end of the file, listed and asked once,
// then removed from the end, each by the rule of /l.
int trimErased(MemberStore& store, MemberRecord& record, const char* path, const CommandLine& line,
               const Console& console) {
  std::int32_t last = kNoRecord;
  std::int64_t partial = 0;
  const StoreResult found = store.readLast(record, &last, &partial);
  if (found.unusable()) return refuseUnreadable(console, path, found);
  if (partial != 0) return refusePartialTail(console, path, partial);
  // The run of erased members that ends with the last record; never record 0,
  // whose removal would make the next member to sign up the SYSOP.
  std::vector<Listed> run;
  for (std::int32_t n = last; found.done() && n > kSysopRecord; --n) {
    if (n != last) {
      const StoreResult read = store.read(record, n, kNoRollover);
      if (read.unusable()) return refuseUnreadable(console, path, read);
      if (!read.done()) break;
    }
    if (record.level != 0) break;
    run.push_back({n, MemberIdentity::of(record), shownOf(record)});
  }
  if (run.empty()) {
    put(console.out, messages::kNothingToRemove);
    return kExitSuccess;
  }
  // Shown in the file's order, then one question. No lock is held while the
  // sysop answers; each removal makes sure that the file is still the one
  // read and its record still the last one and the erased member shown.
  std::reverse(run.begin(), run.end());
  if (const auto stop = confirmAll(console, line, run, messages::kRemoveListQuestion)) {
    return *stop;
  }
  int status = kExitSuccess;
  for (auto m = run.rbegin(); m != run.rend(); ++m) {
    const StoreResult removed = store.removeLastIfSame(record, m->n, m->identity);
    // The records before it stay while it stays.
    if (!removed.done())
      return refuseChange(console, path, removed, messages::kRemoveFailed, m->shown);
    const int told = tellDone(console, messages::kRemoved, m->shown);
    if (told != kExitSuccess) status = told;
  }
  return status;
}

}  // namespace

int runOperation(const HostConfig& config, const CommandLine& line, const Console& console) {
  // The run's own store: its file is closed when the run ends.
  MemberStore store(platform(), scrambleKeyFromEnvironment().key);
  MemberRecord record;
  char path[kMaxPath];
  if (config.homePath(path, sizeof path, kMemberFileName) == nullptr ||
      !store.bind(path, MemberIdNames::of(config))) {
    return refuseMemberPathTooLong(config, console, line.hostSource);
  }
  std::int32_t recordCount = 0;
  const StoreResult counted = store.count(&recordCount);
  if (counted.unusable()) {
    refuse(console, messages::kMemberFileUnusable);
    return refuseWhere(console, path, counted);
  }
  if (line.lastRecordMode) return removeLastRecord(store, record, path, line, console);
  if (line.fromGiven) return eraseListed(store, record, path, config, line, recordCount, console);
  if (line.trim) return trimErased(store, record, path, line, console);
  return eraseMember(store, record, path, config, line, recordCount, console);
}

}  // namespace kx
