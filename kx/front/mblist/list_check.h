// mblist --check: the faults of a member file, one line each with the
// record number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kx/member/member_record.h"

namespace kx {

// The faults of record `position`, read as `stored` (the file's bytes) and
// `plain` (unmasked), as lines appended to `out`; gives how many. `key` is
// the key word the store scrambles with, which record 0 must hold.
long checkRecord(std::int32_t position, const StoredMemberRecord& stored,
                 const StoredMemberRecord& plain, std::uint16_t key, std::string* out);

// The fault of a file that ends in `bytes` bytes of a record, after `records` whole ones.
void appendPartialRecord(std::int32_t records, std::size_t bytes, std::string* out);

}  // namespace kx
