#include "kx/front/member_ops.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "kx/front/member_id.h"
#include "kx/front/messages.h"
#include "kx/member/member_file.h"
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

int fail(const Console& console, const char* message) {
  report(console, "%s", message);
  return kExitFailure;
}

int fail(const Console& console, const char* format, const Shown& shown) {
  report(console, format, shown.id, shown.handle);
  return kExitFailure;
}

// The member IDs the file holds, for the invalid-ID message: records 1 to count-1.
int failInvalidId(const Console& console, std::int32_t recordCount) {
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
  if (record.read(recordCount - 1, 0) != 0) {
    // No record at all is nothing to do; a file that cannot be read is an error.
    if (MemberFile::instance().faulted()) return fail(console, messages::kMemberFileUnreadable);
    return kExitSuccess;
  }
  const Shown shown = shownOf(record);
  if (record.level != 0) return fail(console, messages::kNotErasedMember, shown);
  if (!askYes(console, messages::kRemoveQuestion, shown)) return kExitSuccess;
  if (record.removeLast() != 0) return fail(console, messages::kRemoveFailed, shown);
  say(console.out, messages::kRemoved, shown.id, shown.handle);
  return kExitSuccess;
}

int eraseMember(MemberRecord& record, const HostConfig& config, const CommandLine& line,
                std::int32_t recordCount, const Console& console) {
  if (line.idArg[0] == '\0') return showUsage(console);
  const std::int32_t n =
      line.idArgTooLong ? kNoRecord : resolveMemberId(line.idArg, config, recordCount);
  if (n == kSysopRecord) return fail(console, messages::kSysopNotErasable);
  if (record.read(n, 0) != 0) {
    if (MemberFile::instance().faulted()) return fail(console, messages::kMemberFileUnreadable);
    return failInvalidId(console, recordCount);
  }
  const Shown shown = shownOf(record);
  if (!askYes(console, messages::kEraseQuestion, shown)) {
    put(console.out, messages::kCancelled);
    return kExitSuccess;
  }
  // The empty record of an erased member; the write masks it.
  record.reset();
  record.setLevel(0);
  record.recordNo = n;
  record.scrambled = 1;
  if (record.write(0) != 0) return fail(console, messages::kEraseFailed, shown);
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
  // The store keeps the path in a 255-byte string: a longer one would be cut.
  char path[kMaxPath];
  if (config.homePath(path, sizeof path, kMemberFileName) == nullptr ||
      std::strlen(path) > static_cast<std::size_t>(DynString::kMaxLength)) {
    return fail(console, messages::kHomeTooLong);
  }
  MemberFile& store = MemberFile::instance();
  store.bind(path, config.idPrefix.chars(), config.guestId.chars(), config.sysopId.chars());
  const std::int32_t recordCount = record.count();
  if (store.faulted()) return fail(console, messages::kMemberFileUnusable);
  if (line.lastRecordMode != 0) return removeLastRecord(record, recordCount, console);
  return eraseMember(record, config, line, recordCount, console);
}

}  // namespace kx
