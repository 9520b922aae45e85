#include "kx/front/member_ops.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "kx/front/host_setup.h"
#include "kx/front/messages.h"
#include "kx/member/member_id.h"
#include "kx/member/member_record.h"
#include "kx/member/member_store.h"
#include "kx/member/scramble.h"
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

// Asks `question` about the record shown and reads one line from standard
// input: yes when it begins with Y or y. An empty line, end of input and a
// read error are no. A question that cannot be written out (or flushed, so
// that it is visible before the answer is read) is not asked: no answer is
// read, and *error tells why.
Answer ask(const Console& console, const char* question, const Shown& shown, int* error) {
  *error = sayAbout(console.out, question, shown);
  if (*error == 0) *error = outputError(console);
  if (*error != 0) return Answer::kUnasked;
  char answer[kAnswerSize];
  answer[0] = '\0';
  if (std::fgets(answer, sizeof answer, console.in) == nullptr) answer[0] = '\0';
  return answer[0] == 'Y' || answer[0] == 'y' ? Answer::kYes : Answer::kNo;
}

// Standard output that could not be written: the line that says why, and the
// status of a failure.
int refuseOutput(const Console& console, int error) {
  reportWhere(console, messages::kStandardOutput, reasonOf(error));
  return kExitFailure;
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

int removeLastRecord(MemberStore& store, MemberRecord& record, const char* path,
                     const Console& console) {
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
  // The cut would take the bytes behind the record too, which no one was shown.
  if (partial != 0) {
    const int bytes = static_cast<int>(partial);
    report(console, messages::kPartialLastRecord, bytes);
    char reason[64];
    std::snprintf(reason, sizeof reason, messages::kReasonPartial, bytes);
    reportWhere(console, path, reason);
    return kExitFailure;
  }
  // No lock is held while the sysop answers; the removal makes sure that the
  // file is still the one read and the last record still the one shown.
  const MemberIdentity identity = MemberIdentity::of(record);
  int error = 0;
  switch (ask(console, messages::kRemoveQuestion, shown, &error)) {
    case Answer::kUnasked:
      return refuseOutput(console, error);
    case Answer::kNo:
      return kExitSuccess;
    case Answer::kYes:
      break;
  }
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
  switch (ask(console, messages::kEraseQuestion, shown, &error)) {
    case Answer::kUnasked:
      return refuseOutput(console, error);
    case Answer::kNo:
      put(console.out, messages::kCancelled);
      return kExitSuccess;
    case Answer::kYes:
      break;
  }
  record.resetAsErased(n);
  const StoreResult erased = store.writeIfSame(record, identity, kCommit);
  record.recordNo = kNoRecord;
  if (!erased.done()) return refuseChange(console, path, erased, messages::kEraseFailed, shown);
  return tellDone(console, messages::kErased, shown);
}

}  // namespace

int runOperation(const HostConfig& config, const CommandLine& line, const Console& console) {
  // The run's own store: its file is closed when the run ends.
  MemberStore store(platform(), scrambleKeyFromEnvironment().key);
  MemberRecord record;
  char path[kMaxPath];
  if (config.homePath(path, sizeof path, kMemberFileName) == nullptr ||
      !store.bind(path, MemberIdNames::of(config))) {
    return refuseMemberPathTooLong(config, console);
  }
  std::int32_t recordCount = 0;
  const StoreResult counted = store.count(&recordCount);
  if (counted.unusable()) {
    refuse(console, messages::kMemberFileUnusable);
    return refuseWhere(console, path, counted);
  }
  if (line.lastRecordMode) return removeLastRecord(store, record, path, console);
  return eraseMember(store, record, path, config, line, recordCount, console);
}

}  // namespace kx
