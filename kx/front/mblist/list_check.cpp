#include "kx/front/mblist/list_check.h"

#include <cstddef>
#include <cstdio>

#include "kx/front/console.h"
#include "kx/front/messages.h"
#include "kx/member/record_fields.h"

namespace kx {
namespace {

// A record of zero bytes throughout: a hole or a record never written.
bool isEmpty(const StoredMemberRecord& stored) {
  const std::uint8_t* b = stored.bytes();
  for (std::size_t i = 0; i < kRecordSize; ++i) {
    if (b[i] != 0) return false;
  }
  return true;
}

}  // namespace

long checkRecord(std::int32_t position, const StoredMemberRecord& stored,
                 const StoredMemberRecord& plain, std::uint16_t key, std::string* out) {
  long faults = 0;
  const long n = position;
  if (plain.recordNo != position && !isEmpty(stored)) {
    appendFormatted(out, messages::list::kRecordNumber, n, static_cast<long>(plain.recordNo));
    ++faults;
  }
  if (!isMemberLevel(plain.level)) {
    appendFormatted(out, messages::list::kLevelOutside, n, static_cast<int>(plain.level));
    ++faults;
  }
  if (stored.scrambled > 1) {
    appendFormatted(out, messages::list::kScrambledByte, n,
                    static_cast<unsigned>(stored.scrambled));
    ++faults;
  }
  // Every text field, the passwords too: only their terminator is looked at.
  for (const RecordField& t : recordFields()) {
    if (t.kind != FieldKind::kText) continue;
    if (plain.bytes()[t.offset + t.size - 1] != 0) {
      appendFormatted(out, messages::list::kNoTerminator, n, t.key);
      ++faults;
    }
  }
  if (position == 0 && plain.keyWord != key) {
    appendFormatted(out, messages::list::kKeyWord, static_cast<unsigned>(plain.keyWord),
                    static_cast<unsigned>(key));
    ++faults;
  }
  return faults;
}

void appendPartialRecord(std::int32_t records, std::size_t bytes, std::string* out) {
  appendFormatted(out, messages::list::kPartialRecord, static_cast<long>(records), bytes);
}

}  // namespace kx
