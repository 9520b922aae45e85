#include "kx/front/mbzap/member_ops.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kx/front/host_setup.h"
#include "kx/front/id_list.h"
#include "kx/front/messages.h"
#include "kx/front/program_start.h"
#include "kx/member/keep_file.h"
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
Answer ask(const Console& console, const ZapRequest& line, const char* question, const Shown& shown,
           int* error) {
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

// Tells the results of a run: on standard output while it takes them; once
// a write to it failed, on standard error, and the run ends with the line
// that says why standard output failed (last, as the GNU tools end).
class Teller {
 public:
  explicit Teller(const Console& console) : console_(console) {}

  // `write` puts a text to the stream it is given and gives 0 or the errno
  // value of a write that failed.
  template <typename Write>
  void tell(Write write) {
    if (outError_ == 0) {
      int error = write(console_.out);
      if (error == 0) error = outputError(console_);
      if (error == 0) return;
      outError_ = error;
    }
    write(console_.err);
  }
  void tellAbout(const char* text, const Shown& shown) {
    tell([&](std::FILE* stream) { return sayAbout(stream, text, shown); });
  }
  // The status to end with: 255 and the line about standard output when it failed.
  int finish(int status) const {
    return outError_ != 0 ? refuseOutput(console_, outError_) : status;
  }

 private:
  const Console& console_;
  int outError_ = 0;
};

// Tells a change that is done and on the disk. When standard output cannot
// take the text, it is told on standard error instead, with the line that
// says why, and the run ends with 255.
int tellDone(const Console& console, const char* text, const Shown& shown) {
  Teller teller(console);
  teller.tellAbout(text, shown);
  return teller.finish(kExitSuccess);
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
  // A partial record that came after the last one meanwhile: the file no
  // longer ends as it did when it was shown.
  if (result.changed() || result.partialTail()) {
    return refuseAbout(console, messages::kRecordChanged, shown);
  }
  if (result.sysop()) return refuse(console, messages::kSysopNotErasable);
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

// A change whose commit failed and whose undo failed too: told with what
// the file holds now, never as done nor as failed. `atTheEnd`: the change
// was at the file's end (a removal of the last record `n`, or a record
// appended back), told by the records the file holds; else a change of
// record `n`, told by what the record holds. `reason`: the line's text.
int refuseNotUndone(MemberStore& store, MemberRecord& record, const char* path, bool atTheEnd,
                    const char* reason, std::int32_t n, const MemberIdentity& shown,
                    StoreResult result, const Console& console) {
  std::string holds;
  if (atTheEnd) {
    std::int32_t records = 0;
    if (store.count(&records).done()) {
      appendFormatted(&holds, messages::kHoldsRecords, static_cast<long>(records));
    } else {
      holds = messages::kHoldsUnreadable;
    }
  } else if (!store.read(record, n, kNoRollover).done()) {
    holds = messages::kHoldsUnreadable;
  } else if (MemberIdentity::of(record) == shown) {
    holds = messages::kHoldsMemberShown;
  } else if (isErasedLevel(record.level) && record.recordNo == n && record.handle.view().empty()) {
    holds = messages::kHoldsErased;
  } else {
    holds = messages::kHoldsNeither;
  }
  record.recordNo = kNoRecord;
  std::string told;
  appendFormatted(&told, reason, static_cast<long>(n), reasonOf(result.error()).c_str(),
                  holds.c_str());
  reportWhere(console, path, told);
  return kExitFailure;
}

// A confirmed change of record `n` that did not go through, told as
// refuseChange tells it, or as refuseNotUndone when it is not undone.
int refuseFailed(MemberStore& store, MemberRecord& record, const char* path, bool removal,
                 std::int32_t n, const MemberIdentity& shown, const Shown& told, StoreResult result,
                 const Console& console) {
  if (result.notUndone()) {
    return refuseNotUndone(
        store, record, path, removal,
        removal ? messages::kReasonRemovalNotUndone : messages::kReasonEraseNotUndone, n, shown,
        result, console);
  }
  return refuseChange(console, path, result,
                      removal ? messages::kRemoveFailed : messages::kEraseFailed, told);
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

// The keep file a change writes into first (--keep FILE), opened once the
// yes is given: a no keeps nothing and makes no file.
class KeepTarget {
 public:
  explicit KeepTarget(const ZapRequest& line) : line_(line), keep_(platform()) {}

  // The keep file to write into, null without --keep; null with *status set
  // when it cannot be opened (told: nothing has changed).
  KeepFile* open(const Console& console, int* status) {
    if (!line_.keepGiven) return nullptr;
    const KeepResult opened = keep_.openToAdd(line_.keepFile.c_str());
    if (opened.done()) return &keep_;
    *status = refuse(console, opened);
    return nullptr;
  }
  // A keep that could not be written or synced: told, and the change stopped
  // before it began.
  int refuse(const Console& console, const KeepResult& result) const {
    kx::refuse(console, messages::kKeepFileUnwritable);
    reportWhere(console, line_.keepFile, reasonOf(result));
    return kExitFailure;
  }

 private:
  const ZapRequest& line_;
  KeepFile keep_;
};

// Erases member `n` when it is still the member `identity` shown: read,
// made the erased record and written under one lock, on the disk before
// it is told. The buffer then holds the erased record.
StoreResult eraseIfSame(MemberStore& store, MemberRecord& record, std::int32_t n,
                        const MemberIdentity& identity) {
  return store.update(
      record, n, identity,
      [n](MemberRecord& r) {
        r.resetAsErased(n);
        return true;
      },
      kCommit);
}

// The single change the sysop confirmed (mbzap ID, or /l when `removal`)
// of record `n`, still the member `identity` shown: done and told, or
// refused as it failed. With --keep a batch of one, the record kept first,
// told as the single change tells it.
int confirmedChange(MemberStore& store, MemberRecord& record, const char* path, bool removal,
                    std::int32_t n, const MemberIdentity& identity, const Shown& shown,
                    const ZapRequest& line, const Console& console) {
  StoreResult changed = StoreResult::kNotThere;
  if (line.keepGiven) {
    KeepTarget target(line);
    int status = kExitSuccess;
    KeepFile* keep = target.open(console, &status);
    if (keep == nullptr) return status;
    BatchMember member{n, identity};
    const BatchResult result = removal ? store.removeTailIfSame(&member, 1, keep, nullptr)
                                       : store.eraseAllIfSame(&member, 1, keep, nullptr);
    record.recordNo = kNoRecord;
    if (!result.keep.done()) return target.refuse(console, result.keep);
    changed = member.result;
  } else {
    changed = removal ? store.removeLastIfSame(record, n, identity)
                      : eraseIfSame(store, record, n, identity);
  }
  if (!changed.done()) {
    return refuseFailed(store, record, path, removal, n, identity, shown, changed, console);
  }
  return tellDone(console, removal ? messages::kRemoved : messages::kErased, shown);
}

int removeLastRecord(MemberStore& store, MemberRecord& record, const char* path,
                     const ZapRequest& line, const Console& console) {
  // Counted again with the read: the last record is the one at that moment.
  std::int32_t n = kNoRecord;
  std::int64_t partial = 0;
  const StoreResult found = store.readLast(record, &n, &partial);
  // No record at all is nothing to do; a file that cannot be read is an error.
  if (found.unusable()) return refuseUnreadable(console, path, found);
  if (!found.done()) return kExitSuccess;
  const Shown shown = shownOf(record);
  // What may go is the store's one rule; the removal asks it again.
  const StoreResult removable = MemberStore::removableAsLast(record, n, partial);
  if (removable.notErased()) return refuseAbout(console, messages::kNotErasedMember, shown);
  if (removable.sysop()) return refuse(console, messages::kSysopNotErasable);
  if (removable.partialTail()) return refusePartialTail(console, path, partial);
  // No lock is held while the sysop answers; the removal makes sure that the
  // file is still the one read and the last record still the one shown.
  const MemberIdentity identity = MemberIdentity::of(record);
  int error = 0;
  const Answer answer = ask(console, line, messages::kRemoveQuestion, shown, &error);
  if (const auto stop = unlessYes(console, answer, error, OnNo::kSilent)) return *stop;
  return confirmedChange(store, record, path, true, n, identity, shown, line, console);
}

int eraseMember(MemberStore& store, MemberRecord& record, const char* path,
                const HostConfig& config, const ZapRequest& line, std::int32_t recordCount,
                const Console& console) {
  if (line.idArg.empty()) return refuse(console, messages::kUsage);
  const std::int32_t n =
      line.idArgNotShiftJis ? kNoRecord : typedIdRecord(line.idArg, config, recordCount);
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
  return confirmedChange(store, record, path, false, n, identity, shown, line, console);
}

// One member chosen for a batch, as it was read and shown.
struct Listed {
  std::int32_t n = kNoRecord;
  MemberIdentity identity;
  Shown shown;
  // An erased member listed again: left as it is, stamps and all, since the
  // next selection reads them.
  bool alreadyErased = false;
};

// How a member chosen is told: the change it had, or that it was left as it
// was because it is already an erased member.
const char* listedText(const Listed& m, const char* text) {
  return m.alreadyErased ? messages::kAlreadyErased : text;
}

// Lists the members, one a line (ID and handle), and asks `question` about
// the `changed` of them that the batch changes, unless --yes answered it.
Answer askAboutAll(const Console& console, const ZapRequest& line,
                   const std::vector<Listed>& members, std::size_t changed, const char* question,
                   int* error) {
  *error = 0;
  if (line.yes) return Answer::kYes;
  int written = 0;
  for (const Listed& m : members) {
    if (written == 0) {
      written = sayAbout(console.out, listedText(m, messages::kListedMember), m.shown);
    }
  }
  if (written == 0) written = say(console.out, question, static_cast<int>(changed));
  return answerTo(console, written, error);
}

// The one question about `members`: nothing when the answer is yes, else the
// exit status the run ends with, a no told as cancelled.
std::optional<int> confirmAll(const Console& console, const ZapRequest& line,
                              const std::vector<Listed>& members, std::size_t changed,
                              const char* question) {
  int error = 0;
  const Answer answer = askAboutAll(console, line, members, changed, question, &error);
  return unlessYes(console, answer, error, OnNo::kCancelled);
}

// Ctrl-C during a batch is taken between two records, never inside one, so
// that the batch ends with what it did told and counted.
volatile std::sig_atomic_t interruptAsked = 0;

void askInterrupt(int) { interruptAsked = 1; }

class InterruptBetweenRecords {
 public:
  InterruptBetweenRecords() : previous_(std::signal(SIGINT, askInterrupt)) {
    interruptAsked = 0;
    // A run that ignores Ctrl-C (started in the background) goes on ignoring it.
    if (previous_ == SIG_IGN) std::signal(SIGINT, SIG_IGN);
  }
  ~InterruptBetweenRecords() {
    if (previous_ != SIG_ERR) std::signal(SIGINT, previous_);
  }
  InterruptBetweenRecords(const InterruptBetweenRecords&) = delete;
  InterruptBetweenRecords& operator=(const InterruptBetweenRecords&) = delete;

  bool asked() const { return interruptAsked != 0; }

 private:
  using Handler = void (*)(int);
  Handler previous_;
};

// What a batch does to each member chosen.
enum class BatchChange { kErase, kRemoveLast };

// Does `change` to the members `chosen` as the store's batches do it: each
// by the rule of its single operation, the records kept first with --keep,
// in chunks made durable by one sync, each chunk told once it is on the
// disk: done, left as it was (an erased member listed again), or refused
// (it changed meanwhile, or the change failed). A removal refused stops the
// batch, as the records before it stay while it stays; Ctrl-C stops it
// between two chunks. The batch ends with the line that counts what it did,
// `refusedBefore` (the lines refused before the question) among the
// refused. The exit status: 0 only when every member chosen ended as the
// change leaves it.
int runBatch(MemberStore& store, MemberRecord& record, const char* path, BatchChange change,
             const std::vector<Listed>& chosen, long refusedBefore, const ZapRequest& line,
             const Console& console) {
  const bool removal = change == BatchChange::kRemoveLast;
  const char* doneText = removal ? messages::kRemoved : messages::kErased;
  KeepTarget target(line);
  int keepStatus = kExitSuccess;
  KeepFile* keep = target.open(console, &keepStatus);
  if (keepStatus != kExitSuccess) return keepStatus;
  // The members the batch changes, in the store's order: a removal from the
  // lowest record up (the store takes them from the end), an erase in the
  // list's order. members[i] is chosen[at[i]].
  std::vector<BatchMember> members;
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (chosen[i].alreadyErased) continue;
    members.push_back({chosen[i].n, chosen[i].identity});
    at.push_back(i);
  }
  if (removal) {
    std::reverse(members.begin(), members.end());
    std::reverse(at.begin(), at.end());
  }
  Teller teller(console);
  long done = 0, left = 0, refused = refusedBefore;
  std::size_t toldUpTo = 0;  // chosen[0, toldUpTo) told, in the list's order
  std::vector<std::size_t> notUndone;
  const auto tellLeftBefore = [&](std::size_t end) {
    for (; toldUpTo < end; ++toldUpTo) {
      if (chosen[toldUpTo].alreadyErased) {
        teller.tellAbout(messages::kAlreadyErased, chosen[toldUpTo].shown);
      }
    }
  };
  const auto tellOne = [&](std::size_t i) {
    const Listed& m = chosen[at[i]];
    if (!removal) {
      tellLeftBefore(at[i]);
      toldUpTo = at[i] + 1;
    }
    if (!members[i].tried) return;
    if (members[i].result.done()) {
      teller.tellAbout(doneText, m.shown);
      ++done;
      return;
    }
    ++refused;
    // What the file holds is read from the store, which is not free while
    // the batch tells: told once it is.
    if (members[i].result.notUndone()) {
      notUndone.push_back(i);
      return;
    }
    refuseFailed(store, record, path, removal, m.n, m.identity, m.shown, members[i].result,
                 console);
  };
  bool interrupted = false;
  BatchResult result;
  {
    const InterruptBetweenRecords interrupt;
    const BatchTold told = [&](std::size_t first, std::size_t count) {
      // Removed from the end: told as they went, the last first.
      if (removal) {
        for (std::size_t i = first + count; i-- > first;) tellOne(i);
      } else {
        for (std::size_t i = first; i < first + count; ++i) tellOne(i);
      }
      interrupted = interrupted || interrupt.asked();
      return !interrupted;
    };
    const BatchStop stop = [&] {
      interrupted = interrupted || interrupt.asked();
      return interrupted;
    };
    result = removal ? store.removeTailIfSame(members.data(), members.size(), keep, told, stop)
                     : store.eraseAllIfSame(members.data(), members.size(), keep, told, stop);
  }
  for (const std::size_t i : notUndone) {
    const Listed& m = chosen[at[i]];
    refuseFailed(store, record, path, removal, m.n, m.identity, m.shown, members[i].result,
                 console);
  }
  if (!result.keep.done()) target.refuse(console, result.keep);
  const bool stopped =
      interrupted || !result.done() ||
      std::any_of(members.begin(), members.end(), [](const BatchMember& m) { return !m.tried; });
  if (!stopped && !removal) tellLeftBefore(chosen.size());
  // Left as they were: the erased members listed again, and those the
  // batch did not come to.
  left =
      static_cast<long>(chosen.size() - members.size()) +
      std::count_if(members.begin(), members.end(), [](const BatchMember& m) { return !m.tried; });
  const bool whole = refused == 0 && !stopped;
  if (interrupted)
    teller.tell([](std::FILE* stream) { return put(stream, messages::kInterrupted); });
  teller.tell([&](std::FILE* stream) {
    return say(stream, removal ? messages::kRemoveCount : messages::kEraseCount, done, left,
               refused);
  });
  record.recordNo = kNoRecord;
  return teller.finish(whole && result.keep.done() ? kExitSuccess : kExitFailure);
}

// The bytes a --from line keeps: every line mblist --ids writes, with room,
// and every ID whose Shift-JIS form is short enough, in the list's codeset.
constexpr std::size_t kListLineSize = 256;
static_assert(kListLineSize > kListedIdBytes);

// A line of a --from list.
struct ListLine {
  long number = 0;
  std::string text;  // at most kListLineSize - 1 bytes of it
  bool tooLong = false;
  bool hasNul = false;  // a byte 0 would end the ID early
};

// Reads the lines of `in`: LF-ended, a CR before the LF dropped, blank
// lines and lines beginning with '#' skipped. Each line keeps at most
// kListLineSize - 1 bytes, so memory grows with the lines, not with their
// bytes. False on a read error (errno set).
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
    // One byte more than a line keeps: a CR that may end the line.
    if (line.text.size() < kListLineSize) {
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
    if (l.text.size() >= kListLineSize) {
      l.text.resize(kListLineSize - 1);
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

// A line as a refusal quotes it, in Shift-JIS for the console writer: its
// bytes, or where they have no Shift-JIS form every byte past ASCII as \xHH;
// a line cut short ends in "...".
std::string quotedLine(const ListLine& l) {
  std::string text;
  if (!lineAsShiftJis(l.text, &text)) {
    text.clear();
    for (const char c : l.text) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x80) {
        text.push_back(c);
      } else {
        appendFormatted(&text, "\\x%02X", b);
      }
    }
  }
  if (l.tooLong) text += "...";
  return text;
}

// A line of a list that was refused, with what mbzap ID would say first.
struct LineRefusal {
  enum class Kind {
    kNoMember,  // no member, a record named twice, a line that does not read
    kSysop,
    kNoLonger,  // its record holds another member now: left, the others go on
  };
  Kind kind = Kind::kNoMember;
  long number = 0;
  std::string quoted;
  std::string reason;
  Shown shown{};  // kNoLonger: the member the line was written for
};

// `FILE:LINE`, as the line after a refusal names a line of the list.
std::string lineName(const ZapRequest& line, long number) {
  const std::string file =
      line.fromFile == kStandardInputName ? messages::kStandardInput : line.fromFile;
  return file + ":" + std::to_string(number);
}

// Tells the refusals of a list's lines. A list whose every line names no
// member (one of handles, say) is told once, not line by line.
void tellRefusals(const std::vector<LineRefusal>& refusals, std::size_t lines,
                  const HostConfig& config, const ZapRequest& line, std::int32_t recordCount,
                  const Console& console) {
  const bool noneNamesAMember =
      lines > 1 && refusals.size() == lines &&
      std::all_of(refusals.begin(), refusals.end(), [](const LineRefusal& r) {
        return r.kind == LineRefusal::Kind::kNoMember && r.reason == messages::kReasonNoMember;
      });
  for (const LineRefusal& r : refusals) {
    switch (r.kind) {
      case LineRefusal::Kind::kNoMember:
        refuseInvalidId(console, MemberIdNames::of(config), recordCount);
        break;
      case LineRefusal::Kind::kSysop:
        refuse(console, messages::kSysopNotErasable);
        break;
      case LineRefusal::Kind::kNoLonger:
        refuseAbout(console, messages::kRecordChanged, r.shown);
        break;
    }
    reportLine(console, lineName(line, r.number), r.quoted, r.reason);
    if (noneNamesAMember) {
      std::string reason;
      appendFormatted(&reason, messages::kReasonListOfHandles, static_cast<long>(lines));
      reportWhere(console,
                  line.fromFile == kStandardInputName ? messages::kStandardInput : line.fromFile,
                  reason);
      return;
    }
  }
}

// What the lines of a list name, read before anything is asked.
struct ListReading {
  std::vector<Listed> listed;
  std::vector<LineRefusal> refusals;
  long noLonger = 0;  // refusals of lines whose record holds another member now
};

// Reads what each line names, as mbzap ID reads it: a line of mblist --ids
// names its own record while it still holds the member listed; a bare ID
// names the record the host's rule gives it. False when the member file
// could not be read (refused, with the status in *status).
bool readListed(MemberStore& store, MemberRecord& record, const char* path,
                const HostConfig& config, std::int32_t recordCount,
                const std::vector<ListLine>& lines, ListReading* reading, int* status,
                const Console& console) {
  std::unordered_map<std::int32_t, long> lineOf;  // record number: the line that named it
  for (const ListLine& l : lines) {
    LineRefusal refusal;
    refusal.number = l.number;
    refusal.quoted = quotedLine(l);
    const auto refuseLine = [&](LineRefusal::Kind kind, std::string reason) {
      refusal.kind = kind;
      refusal.reason = std::move(reason);
      if (kind == LineRefusal::Kind::kNoLonger) ++reading->noLonger;
      reading->refusals.push_back(refusal);
    };
    const IdListLine parsed = readIdListLine(l.text);
    if (parsed.form == IdListLine::Form::kBroken) {
      refuseLine(LineRefusal::Kind::kNoMember, messages::kReasonBroken);
      continue;
    }
    std::string id;
    const bool converted = !l.hasNul && lineAsShiftJis(parsed.id, &id);
    const bool withIdentity = parsed.form == IdListLine::Form::kIdentity;
    std::int32_t n = kNoRecord;
    if (withIdentity) {
      n = converted ? parsed.record : kNoRecord;
    } else if (!l.tooLong && converted) {
      // By the rule of a typed ID: its Shift-JIS form is held to the limit.
      n = typedIdRecord(id, config, recordCount);
    }
    if (n == kSysopRecord) {
      refuseLine(LineRefusal::Kind::kSysop, messages::kReasonSysop);
      continue;
    }
    if (withIdentity && n != kNoRecord) {
      IdText expected;
      store.memberId(n, expected);
      if (!isSameMemberId(id, expected.view())) {
        std::string reason;
        appendFormatted(&reason, messages::kReasonOtherId, static_cast<long>(n),
                        shownField(console.err, expected.view()).c_str());
        refuseLine(LineRefusal::Kind::kNoMember, reason);
        continue;
      }
    }
    const StoreResult found = store.read(record, n, kNoRollover);
    if (found.unusable()) {
      *status = refuseUnreadable(console, path, found);
      return false;
    }
    if (withIdentity && n != kNoRecord && (!found.done() || !isListedMember(parsed, record))) {
      // Gone, or given to another member since the list was written: the
      // line names that member, and that member is no longer there.
      copyShown(refusal.shown.id, id);
      copyShown(refusal.shown.handle, parsed.handle);
      std::string reason;
      appendFormatted(&reason, messages::kReasonNoLonger, static_cast<long>(n));
      refuseLine(LineRefusal::Kind::kNoLonger, reason);
      continue;
    }
    if (!found.done()) {
      refuseLine(LineRefusal::Kind::kNoMember,
                 !converted && !l.hasNul ? messages::kReasonNoShiftJis : messages::kReasonNoMember);
      continue;
    }
    const auto [first, isFirst] = lineOf.emplace(n, l.number);
    if (!isFirst) {
      std::string reason;
      appendFormatted(&reason, messages::kReasonTwice,
                      shownField(console.err, record.idText.view()).c_str(), first->second);
      refuseLine(LineRefusal::Kind::kNoMember, reason);
      continue;
    }
    reading->listed.push_back(
        {n, MemberIdentity::of(record), shownOf(record), isErasedLevel(record.level)});
  }
  record.recordNo = kNoRecord;
  return true;
}

int eraseListed(MemberStore& store, MemberRecord& record, const char* path,
                const HostConfig& config, const ZapRequest& line, std::int32_t recordCount,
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
  // Every line read as mbzap ID reads its ID; one that names no member
  // refuses the list, one whose member is gone is told and left.
  ListReading reading;
  int status = kExitFailure;
  if (!readListed(store, record, path, config, recordCount, lines, &reading, &status, console)) {
    return status;
  }
  tellRefusals(reading.refusals, lines.size(), config, line, recordCount, console);
  if (reading.refusals.size() != static_cast<std::size_t>(reading.noLonger)) return kExitFailure;
  const std::size_t changed =
      static_cast<std::size_t>(std::count_if(reading.listed.begin(), reading.listed.end(),
                                             [](const Listed& m) { return !m.alreadyErased; }));
  const int leftStatus = reading.noLonger == 0 ? kExitSuccess : kExitFailure;
  if (changed == 0) {
    // Nothing to erase: what is erased already is told, and stays as it is.
    Teller teller(console);
    for (const Listed& m : reading.listed) teller.tellAbout(messages::kAlreadyErased, m.shown);
    teller.tell([](std::FILE* stream) { return put(stream, messages::kNothingToErase); });
    return teller.finish(leftStatus);
  }
  // Shown, then one question. No lock is held while the sysop answers; each
  // erase makes sure that the file is still the one read and its record
  // still the member shown.
  if (const auto stop =
          confirmAll(console, line, reading.listed, changed, messages::kEraseListQuestion)) {
    return *stop == kExitSuccess ? leftStatus : *stop;
  }
  return runBatch(store, record, path, BatchChange::kErase, reading.listed, reading.noLonger, line,
                  console);
}

// --trim: every erased member at the end of the file, listed and asked once,
// then removed from the end, each by the rule of /l.
int trimErased(MemberStore& store, MemberRecord& record, const char* path, const ZapRequest& line,
               const Console& console) {
  std::int32_t last = kNoRecord;
  std::int64_t partial = 0;
  const StoreResult found = store.readLast(record, &last, &partial);
  if (found.unusable()) return refuseUnreadable(console, path, found);
  if (partial != 0) return refusePartialTail(console, path, partial);
  // The run of records that ends with the last one, from the end, each of
  // which may go by the store's rule once those after it are gone: erased
  // members, never record 0.
  std::vector<Listed> run;
  for (std::int32_t n = last; found.done() && n >= kSysopRecord; --n) {
    if (n != last) {
      const StoreResult read = store.read(record, n, kNoRollover);
      if (read.unusable()) return refuseUnreadable(console, path, read);
      if (!read.done()) break;
    }
    if (!MemberStore::removableAsLast(record, n, partial).done()) break;
    run.push_back({n, MemberIdentity::of(record), shownOf(record)});
  }
  if (run.empty()) {
    put(console.out, messages::kNothingToRemove);
    return kExitSuccess;
  }
  // Shown in the file's order, then one question. No lock is held while the
  // sysop answers; each removal makes sure that the file is still the one
  // read and its record still the last one and the erased member shown.
  const std::vector<Listed> shown(run.rbegin(), run.rend());
  if (const auto stop =
          confirmAll(console, line, shown, run.size(), messages::kRemoveListQuestion)) {
    return *stop;
  }
  return runBatch(store, record, path, BatchChange::kRemoveLast, run, 0, line, console);
}

// --restore FILE: what the keep file holds, listed in the order it is put
// back (the newest first) and asked about once, then put back by the
// store's rule: an erased record only where its place still holds what the
// erase left, a removed one only where the file still ends as the removal
// left it. Each is told once its chunk is on the disk.
int restoreFromKeep(MemberStore& store, MemberRecord& record, const char* path,
                    const ZapRequest& line, const Console& console) {
  KeepFile keep(platform());
  const auto refuseKeep = [&](const KeepResult& result) {
    refuse(console, messages::kKeepFileUnreadable);
    reportWhere(console, line.restoreFile, reasonOf(result));
    return kExitFailure;
  };
  const KeepResult opened = keep.openToRead(line.restoreFile.c_str());
  if (!opened.done()) return refuseKeep(opened);
  const auto count = static_cast<std::size_t>(keep.entries());
  // What each entry shows: its member's ID and handle; a damaged one is told
  // when the restore comes to it.
  std::vector<Listed> kept(count);
  KeptEntry entry;
  for (std::size_t i = 0; i < count; ++i) {
    const KeepResult read = keep.read(static_cast<std::int64_t>(count - 1 - i), &entry);
    if (read.status() == KeepResult::kDamagedEntry) continue;
    if (!read.done()) return refuseKeep(read);
    StoredMemberRecord plain = entry.kept;
    if (plain.scrambled != 0) maskRecord(plain);
    IdText id;
    store.memberId(entry.recordNo(), id);
    kept[i].n = entry.recordNo();
    kept[i].identity = MemberIdentity::of(plain);
    copyShown(kept[i].shown.id, id.view());
    copyShown(kept[i].shown.handle, plain.handle.view());
  }
  if (count == 0) {
    put(console.out, messages::kNothingToRestore);
    return kExitSuccess;
  }
  std::vector<Listed> shown;
  for (const Listed& m : kept) {
    if (m.n != kNoRecord) shown.push_back(m);
  }
  if (const auto stop =
          confirmAll(console, line, shown, shown.size(), messages::kRestoreListQuestion)) {
    return *stop;
  }
  std::vector<KeptRestore> items(count);
  Teller teller(console);
  long done = 0, left = 0, refused = 0;
  // What the file holds is read from the store, which is not free while
  // the batch tells: told once it is.
  std::vector<std::size_t> notUndone;
  bool interrupted = false;
  BatchResult result;
  {
    const InterruptBetweenRecords interrupt;
    const BatchTold told = [&](std::size_t first, std::size_t size) {
      for (std::size_t i = first; i < first + size; ++i) {
        const KeptRestore& item = items[i];
        if (!item.tried) continue;
        const Shown& m = kept[i].shown;
        switch (item.outcome) {
          case KeptRestore::kRestored:
            teller.tellAbout(messages::kRestored, m);
            ++done;
            continue;
          case KeptRestore::kAlreadyBack:
            teller.tellAbout(messages::kAlreadyBack, m);
            ++left;
            continue;
          case KeptRestore::kPlaceTaken:
            refuseAbout(console, messages::kPlaceTaken, m);
            break;
          case KeptRestore::kEndMoved:
            refuseAbout(console, messages::kEndMoved, m);
            break;
          case KeptRestore::kDamaged:
            report(console, messages::kKeptEntryDamaged, static_cast<long>(item.entry + 1));
            break;
          case KeptRestore::kFailed:
            if (item.result.notUndone()) {
              notUndone.push_back(i);
            } else {
              refuseChange(console, path, item.result, messages::kRestoreFailed, m);
            }
            break;
        }
        ++refused;
      }
      interrupted = interrupted || interrupt.asked();
      return !interrupted;
    };
    const BatchStop stop = [&] {
      interrupted = interrupted || interrupt.asked();
      return interrupted;
    };
    result = store.restoreKept(keep, items.data(), items.size(), told, stop);
  }
  for (const std::size_t i : notUndone) {
    const bool appended = items[i].change == KeptChange::kRemoved;
    refuseNotUndone(
        store, record, path, appended,
        appended ? messages::kReasonRestoreAppendNotUndone : messages::kReasonRestoreNotUndone,
        items[i].n, kept[i].identity, items[i].result, console);
  }
  record.recordNo = kNoRecord;
  if (!result.keep.done()) refuseKeep(result.keep);
  left += std::count_if(items.begin(), items.end(), [](const KeptRestore& i) { return !i.tried; });
  if (interrupted)
    teller.tell([](std::FILE* stream) { return put(stream, messages::kInterrupted); });
  teller.tell(
      [&](std::FILE* stream) { return say(stream, messages::kRestoreCount, done, left, refused); });
  const bool whole =
      refused == 0 && !interrupted && result.done() &&
      std::all_of(items.begin(), items.end(), [](const KeptRestore& i) { return i.tried; });
  return teller.finish(whole ? kExitSuccess : kExitFailure);
}

}  // namespace

int runOperation(const HostConfig& config, const ZapRequest& line, const Console& console) {
  // The run's own store: its file is closed when the run ends.
  MemberStore store(platform(), scrambleKeyFromEnvironment().key);
  MemberRecord record;
  char path[kMaxPath];
  if (!memberFilePath(config, line.hostSource, console, path)) return kExitFailure;
  if (!store.bind(path, MemberIdNames::of(config), IfMissing::kCreate)) {
    return refuseMemberPathTooLong(config, console, line.hostSource);
  }
  std::int32_t recordCount = 0;
  const StoreResult counted = store.count(&recordCount);
  if (counted.unusable()) {
    refuse(console, messages::kMemberFileUnusable);
    return refuseWhere(console, path, counted);
  }
  if (line.restoreGiven) return restoreFromKeep(store, record, path, line, console);
  if (line.lastRecordMode) return removeLastRecord(store, record, path, line, console);
  if (line.fromGiven) return eraseListed(store, record, path, config, line, recordCount, console);
  if (line.trim) return trimErased(store, record, path, line, console);
  return eraseMember(store, record, path, config, line, recordCount, console);
}

}  // namespace kx
