#include "kx/front/member_ops.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "kx/front/messages.h"
#include "kx/member/member_file.h"
#include "kx/member/member_id.h"
#include "kx/member/member_record.h"
#include "kx/sys/platform.h"

namespace kx {
namespace {

constexpr const char* kMemberFileName = "ID.DAT";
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
int refuseInvalidId(const Console& console, std::int32_t recordCount) {
  IdText first, last;
  if (recordCount > 1) {
    MemberFile::instance().memberId(1, first);
    MemberFile::instance().memberId(recordCount - 1, last);
  } else {
    first.assign(messages::kNoMembers);
    last.assign(messages::kNoMembers);
  }
  report(console, messages::kInvalidId, first.chars(), last.chars());
  return kExitFailure;
}

int removeLastRecord(MemberRecord& record, std::int32_t recordCount, const Console& console) {
  const StoreResult found = record.read(recordCount - 1, kNoRollover);
  // No record at all is nothing to do; a file that cannot be read is an error.
  if (found.fault()) return refuse(console, messages::kMemberFileUnreadable);
  if (!found.done()) return kExitSuccess;
  const Shown shown = shownOf(record);
  if (record.level != 0) return refuseAbout(console, messages::kNotErasedMember, shown);
  if (!askYes(console, messages::kRemoveQuestion, shown)) return kExitSuccess;
  if (!record.removeLast().done()) return refuseAbout(console, messages::kRemoveFailed, shown);
  say(console.out, messages::kRemoved, shown.id, shown.handle);
  return kExitSuccess;
}

int eraseMember(MemberRecord& record, const HostConfig& config, const CommandLine& line,
                std::int32_t recordCount, const Console& console) {
  if (line.idArg[0] == '\0') return refuse(console, messages::kUsage);
  const std::int32_t n =
      line.idArgTooLong ? kNoRecord : resolveMemberId(line.idArg, config, recordCount);
  if (n == kSysopRecord) return refuse(console, messages::kSysopNotErasable);
  const StoreResult found = record.read(n, kNoRollover);
  if (found.fault()) return refuse(console, messages::kMemberFileUnreadable);
  if (!found.done()) return refuseInvalidId(console, recordCount);
  const Shown shown = shownOf(record);
  if (!askYes(console, messages::kEraseQuestion, shown)) {
    put(console.out, messages::kCancelled);
    return kExitSuccess;
  }
  record.resetAsErased(n);
  if (!record.write(kNoCommit).done()) return refuseAbout(console, messages::kEraseFailed, shown);
  say(console.out, messages::kErased, shown.id, shown.handle);
  record.recordNo = kNoRecord;
  return kExitSuccess;
}

}  // namespace

int runOperation(const HostConfig& config, const CommandLine& line, const Console& console) {
  // The run leaves the store as the next one must find it: unbound, the file
  // closed. Declared first, so that it acts after the record has let go.
  struct Unbind {
    ~Unbind() { MemberFile::instance().unbind(); }
  } unbindAtEnd;
  // Made before the store is bound: it takes hold of the file at its first count.
  MemberRecord record;
  char path[kMaxPath];
  MemberFile& store = MemberFile::instance();
  if (config.homePath(path, sizeof path, kMemberFileName) == nullptr ||
      !store.bind(path, MemberIdNames::of(config))) {
    return refuse(console, messages::kHomeTooLong);
  }
  std::int32_t recordCount = 0;
  if (record.count(&recordCount).fault()) return refuse(console, messages::kMemberFileUnusable);
  if (line.lastRecordMode) return removeLastRecord(record, recordCount, console);
  return eraseMember(record, config, line, recordCount, console);
}

}  // namespace kx
