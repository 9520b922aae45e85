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

// One line from standard input; yes when it begins with Y or y. An empty
// line, end of input and a read error are no.
bool askYes(const Console& console, const char* question, const Shown& shown) {
  say(console.out, question, shown.id, shown.handle);
  std::fflush(console.out);  // the question is visible before the answer is read
  char answer[kAnswerSize];
  answer[0] = '\0';
  if (std::fgets(answer, sizeof answer, console.in) == nullptr) answer[0] = '\0';
  return answer[0] == 'Y' || answer[0] == 'y';
}

// A refusal that names the record it is about.
int refuseAbout(const Console& console, const char* format, const Shown& shown) {
  report(console, format, shown.id, shown.handle);
  return kExitFailure;
}

// The member IDs the file holds, for the invalid-ID message: records 1 to count-1.
int refuseInvalidId(const Console& console, const MemberStore& store, std::int32_t recordCount) {
  IdText first, last;
  if (recordCount > 1) {
    store.memberId(1, first);
    store.memberId(recordCount - 1, last);
  } else {
    first.assign(messages::kNoMembers);
    last.assign(messages::kNoMembers);
  }
  report(console, messages::kInvalidId, first.chars(), last.chars());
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
  const StoreResult found = store.readLast(record, &n);
  // No record at all is nothing to do; a file that cannot be read is an error.
  if (found.unusable()) return refuseUnreadable(console, path, found);
  if (!found.done()) return kExitSuccess;
  const Shown shown = shownOf(record);
  if (record.level != 0) return refuseAbout(console, messages::kNotErasedMember, shown);
  // No lock is held while the sysop answers; the removal makes sure that the
  // last record is still the one shown.
  const MemberIdentity identity = MemberIdentity::of(record);
  if (!askYes(console, messages::kRemoveQuestion, shown)) return kExitSuccess;
  const StoreResult removed = store.removeLastIfSame(record, n, identity);
  if (!removed.done()) {
    return refuseChange(console, path, removed, messages::kRemoveFailed, shown);
  }
  say(console.out, messages::kRemoved, shown.id, shown.handle);
  return kExitSuccess;
}

int eraseMember(MemberStore& store, MemberRecord& record, const char* path,
                const HostConfig& config, const CommandLine& line, std::int32_t recordCount,
                const Console& console) {
  if (line.idArg[0] == '\0') return refuse(console, messages::kUsage);
  const std::int32_t n =
      line.idArgTooLong ? kNoRecord : resolveMemberId(line.idArg, config, recordCount);
  if (n == kSysopRecord) return refuse(console, messages::kSysopNotErasable);
  const StoreResult found = store.read(record, n, kNoRollover);
  if (found.unusable()) return refuseUnreadable(console, path, found);
  if (!found.done()) return refuseInvalidId(console, store, recordCount);
  const Shown shown = shownOf(record);
  // No lock is held while the sysop answers; the erase makes sure that the
  // record is still the member shown, and is on the disk before it is told.
  const MemberIdentity identity = MemberIdentity::of(record);
  if (!askYes(console, messages::kEraseQuestion, shown)) {
    put(console.out, messages::kCancelled);
    return kExitSuccess;
  }
  record.resetAsErased(n);
  const StoreResult erased = store.writeIfSame(record, identity, kCommit);
  if (!erased.done()) return refuseChange(console, path, erased, messages::kEraseFailed, shown);
  say(console.out, messages::kErased, shown.id, shown.handle);
  record.recordNo = kNoRecord;
  return kExitSuccess;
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
