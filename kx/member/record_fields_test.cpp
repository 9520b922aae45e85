/*
 * Checks the field table against the record format from two sides: a walk that must cover the
 * record end to end, and a list of offsets and sizes written out by hand. The second is needed
 * because the table takes its numbers from the struct, so a shifted layout could still be free of
 * gaps.
 */
#include "kx/member/record_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace kx {
namespace {

// The table covers the 2048 bytes of the record one field after the other,
// at the offsets of the file format.
TEST(RecordFields, CoverTheRecordWithoutGapOrOverlap) {
  std::size_t at = 0;
  for (const RecordField& f : recordFields()) {
    EXPECT_EQ(f.offset, at) << f.name;
    // The end of this field is where the next must start: handle at 4 with 19 bytes puts password
    // at 23.
    at = f.offset + f.size;
    if (f.kind == FieldKind::kNumber || f.kind == FieldKind::kNumbers) {
      // ASSERT rather than EXPECT, since a width of 0 would divide by zero on the next line.
      ASSERT_GT(f.width, 0u) << f.name;
      EXPECT_EQ(f.size % f.width, 0u) << f.name;
    }
  }
  EXPECT_EQ(at, 2048u);
}

TEST(RecordFields, NameThePasswordsTheTextsAndTheReservedBytes) {
  struct Expected {
    const char* name;
    std::size_t offset;
    std::size_t size;
    FieldKind kind;
  };
  // Offsets and sizes as the file format gives them.
  const Expected expected[] = {
      {"handle", 4, 19, FieldKind::kText},
      {"password", 23, 19, FieldKind::kText},
      {"text4", 115, 65, FieldKind::kText},
      {"createdTime", 275, 4, FieldKind::kTime},
      {"level", 287, 2, FieldKind::kNumber},
      {"wordTable", 289, 512, FieldKind::kNumbers},
      {"secondPassword", 1053, 19, FieldKind::kText},
      {"scrambled", 1078, 1, FieldKind::kNumber},
      {"reserved1081", 1081, 967, FieldKind::kBytes},
  };
  for (const Expected& e : expected) {
    const RecordField* found = nullptr;
    for (const RecordField& f : recordFields()) {
      // Compares the characters, as the names are plain C strings and equal text may have
      // different addresses.
      if (std::strcmp(f.name, e.name) == 0) found = &f;
    }
    // Ends the test before the null pointer is used below.
    ASSERT_NE(found, nullptr) << e.name;
    EXPECT_EQ(found->offset, e.offset) << e.name;
    EXPECT_EQ(found->size, e.size) << e.name;
    EXPECT_EQ(found->kind, e.kind) << e.name;
  }
  // One outside name each, none twice.
  std::vector<std::string> keys;
  for (const RecordField& f : recordFields()) keys.push_back(f.key);
  std::sort(keys.begin(), keys.end());
  // Sorting puts equal keys side by side, so one pass over neighbours finds a duplicate.
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
  std::vector<std::string> passwords, reserved;
  for (const RecordField& f : recordFields()) {
    if (f.password) passwords.push_back(f.name);
    if (f.reserved) reserved.push_back(f.name);
  }
  // The order counts too: the names are gathered in table order.
  EXPECT_EQ(passwords, (std::vector<std::string>{"password", "secondPassword"}));
  EXPECT_EQ(reserved, (std::vector<std::string>{"reserved1005", "reserved1015", "reserved1072",
                                                "reserved1081"}));
}

}  // namespace
}  // namespace kx
