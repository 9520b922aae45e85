// mblist --check: the faults of a member file, one line each with the
// record number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kx/member/member_record.h"

namespace kx {

// The faults of a file by kind, for the verdict of a badly damaged file,
// whose lines scroll away.
struct FaultCounts {
  long recordNo = 0;
  long level = 0;
  long scrambled = 0;
  long terminator = 0;
  long keyWord = 0;
  long partial = 0;

  long total() const { return recordNo + level + scrambled + terminator + keyWord + partial; }
  // " (record_no 5, level 2)": each kind found with its count, in the order
  // of the lines; nothing when there is none.
  void appendKinds(std::string* out) const;
};

// The faults of record `position`, read as `stored` (the file's bytes) and
// `plain` (unmasked), as lines appended to `out` and counted into `counts`
// (when given); gives how many. `key` is the key word the store scrambles
// with, which record 0 must hold.
long checkRecord(std::int32_t position, const StoredMemberRecord& stored,
                 const StoredMemberRecord& plain, std::uint16_t key, std::string* out,
                 FaultCounts* counts = nullptr);

// The fault of a file that ends in `bytes` bytes of a record, after `records` whole ones.
void appendPartialRecord(std::int32_t records, std::size_t bytes, std::string* out);

}  // namespace kx
