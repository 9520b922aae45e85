// The fields of a stored member record, in the record's order, as data: for
// the programs that go through every field (a listing, an export, a check)
// rather than name each one. The layout itself is StoredMemberRecord's
// (member_record.h); this table is read from it.
#pragma once

#include <cstddef>
#include <vector>

#include "kx/requirements.h"

namespace kx {

// What a field of the record holds.
enum class FieldKind {
  kNumber,   // one little-endian integer of `width` bytes
  kNumbers,  // several of them
  kText,     // Shift-JIS text of size - 1 bytes and its terminator
  kTime,     // a time stamp
  kBytes,    // bytes of no number (flag sets, reserved bytes)
};

struct RecordField {
  const char* name;  // as the record layout names it
  const char* key;   // its one name outside the program (lowercase, words joined by _)
  FieldKind kind;
  std::size_t offset;
  std::size_t size;
  std::size_t width = 0;  // of one number
  bool isSigned = false;
  bool password = false;  // held scrambled: password and secondPassword
  bool reserved = false;  // bytes the layout gives no meaning
};

// Every field of the stored record, the passwords and the reserved bytes
// too, from byte 0 to byte 2047 without a gap.
const std::vector<RecordField>& recordFields();

}  // namespace kx
