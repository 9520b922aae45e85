/*
 * Tests a member file record by record, appending a line for each fault and counting it by kind.
 * checkRecord gets the record both as stored and unmasked, as some tests need the raw bytes. One
 * FaultCounts gathers the whole file's faults, and appendKinds then puts them into words.
 */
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

void FaultCounts::appendKinds(std::string* out) const {
  const struct {
    const char* name;
    long count;
  } kinds[] = {{"record_no", recordNo},    {"level", level},      {"scrambled", scrambled},
               {"terminator", terminator}, {"key_word", keyWord}, {"partial record", partial}};
  // The first kind found opens the bracket, later ones follow a comma: three terminator faults
  // alone give " (terminator 3)".
  const char* separator = " (";
  for (const auto& k : kinds) {
    if (k.count == 0) continue;
    appendFormatted(out, "%s%s %ld", separator, k.name, k.count);
    separator = ", ";
  }
  // Closes only a bracket that was opened, which holds while total() adds up the same counts as
  // the table above.
  if (total() != 0) out->push_back(')');
}

long checkRecord(std::int32_t position, const StoredMemberRecord& stored,
                 const StoredMemberRecord& plain, std::uint16_t key, std::string* out,
                 FaultCounts* counts) {
  FaultCounts found;
  const long n = position;
  // An all-zero record is spared this test only; its level, for one, is still checked.
  if (plain.recordNo != position && !isEmpty(stored)) {
    appendFormatted(out, messages::list::kRecordNumber, n, static_cast<long>(plain.recordNo));
    ++found.recordNo;
  }
  if (!isMemberLevel(plain.level)) {
    appendFormatted(out, messages::list::kLevelOutside, n, static_cast<int>(plain.level));
    ++found.level;
  }
  if (stored.scrambled > 1) {
    appendFormatted(out, messages::list::kScrambledByte, n,
                    static_cast<unsigned>(stored.scrambled));
    ++found.scrambled;
  }
  // Every text field, the passwords too: only their terminator is looked at.
  for (const RecordField& t : recordFields()) {
    if (t.kind != FieldKind::kText) continue;
    // The field's last byte must be zero even if the text ends earlier: offset 10 and size 8 make
    // it byte 17.
    if (plain.bytes()[t.offset + t.size - 1] != 0) {
      appendFormatted(out, messages::list::kNoTerminator, n, t.key);
      ++found.terminator;
    }
  }
  // In decimal, as every form shows key_word; the key in use also as
  // KX_SCRAMBLE_KEY is written, in hexadecimal.
  if (position == 0 && plain.keyWord != key) {
    appendFormatted(out, messages::list::kKeyWord, static_cast<unsigned>(plain.keyWord),
                    static_cast<unsigned>(key), static_cast<unsigned>(key));
    ++found.keyWord;
  }
  // The result covers this record alone, while counts grows over the file. The partial count is
  // left to the caller, since no test here sets it.
  if (counts != nullptr) {
    counts->recordNo += found.recordNo;
    counts->level += found.level;
    counts->scrambled += found.scrambled;
    counts->terminator += found.terminator;
    counts->keyWord += found.keyWord;
  }
  return found.total();
}

void appendPartialRecord(std::int32_t records, std::size_t bytes, std::string* out) {
  appendFormatted(out, messages::list::kPartialRecord, static_cast<long>(records), bytes);
}

}  // namespace kx
