/*
 * Describes the stored member record as a table with one row per field, so that other code can
 * walk the fields in a loop. Offsets and sizes are taken from StoredMemberRecord by the compiler,
 * while names, kinds, number widths and flags are written by hand. A change to the layout
 * therefore needs a matching change to the rows and their order.
 */
#include "kx/member/record_fields.h"

#include <cstddef>

#include "kx/member/member_record.h"

namespace kx {

// Expands to two initializers, offset and size. For an array member the size is that of the whole
// array: wordTable gives 512 bytes, which at width 2 means 256 numbers.
#define KX_FIELD(member) offsetof(StoredMemberRecord, member), sizeof(StoredMemberRecord::member)

// The table is built at the first call and the same one is returned afterwards, so pointers to its
// rows stay valid while the program runs.
const std::vector<RecordField>& recordFields() {
  using K = FieldKind;
  // Rows are filled by position: after the size come width, isSigned, password and reserved. A
  // password row therefore spells out 0, false, true, and a reserved one 0, false, false, true;
  // what is left out keeps its default.
  static const std::vector<RecordField> fields = {
      {"recordNo", "record_no", K::kNumber, KX_FIELD(recordNo), 4, true},
      {"handle", "handle", K::kText, KX_FIELD(handle)},
      {"password", "password", K::kText, KX_FIELD(password), 0, false, true},
      {"text1", "text1", K::kText, KX_FIELD(text1)},
      {"text2", "text2", K::kText, KX_FIELD(text2)},
      {"text3", "text3", K::kText, KX_FIELD(text3)},
      {"text4", "text4", K::kText, KX_FIELD(text4)},
      {"text5", "text5", K::kText, KX_FIELD(text5)},
      {"text6", "text6", K::kText, KX_FIELD(text6)},
      {"text7", "text7", K::kText, KX_FIELD(text7)},
      {"createdTime", "created", K::kTime, KX_FIELD(createdTime)},
      {"countersTime", "counters_time", K::kTime, KX_FIELD(countersTime)},
      {"thirdTime", "third_time", K::kTime, KX_FIELD(thirdTime)},
      {"level", "level", K::kNumber, KX_FIELD(level), 2, true},
      {"wordTable", "word_table", K::kNumbers, KX_FIELD(wordTable), 2},
      {"flagSet1", "flag_set1", K::kBytes, KX_FIELD(flagSet1)},
      {"flagSet2", "flag_set2", K::kBytes, KX_FIELD(flagSet2)},
      {"flagSet3", "flag_set3", K::kBytes, KX_FIELD(flagSet3)},
      {"flagSet4", "flag_set4", K::kBytes, KX_FIELD(flagSet4)},
      {"counters", "counters", K::kNumbers, KX_FIELD(counters), 4},
      {"monthCounters", "month_counters", K::kNumbers, KX_FIELD(monthCounters), 4},
      {"reserved1005", "reserved1005", K::kBytes, KX_FIELD(reserved1005), 0, false, false, true},
      {"setting1", "setting1", K::kNumber, KX_FIELD(setting1), 1},
      {"setting2", "setting2", K::kNumber, KX_FIELD(setting2), 1},
      {"setting3", "setting3", K::kNumber, KX_FIELD(setting3), 1},
      {"setting4", "setting4", K::kNumber, KX_FIELD(setting4), 2},
      {"setting5", "setting5", K::kNumber, KX_FIELD(setting5), 1},
      {"setting6", "setting6", K::kNumber, KX_FIELD(setting6), 1},
      {"setting7", "setting7", K::kNumber, KX_FIELD(setting7), 1},
      {"reserved1015", "reserved1015", K::kBytes, KX_FIELD(reserved1015), 0, false, false, true},
      {"lastMonthCounters", "last_month_counters", K::kNumbers, KX_FIELD(lastMonthCounters), 4},
      {"secondPassword", "second_password", K::kText, KX_FIELD(secondPassword), 0, false, true},
      {"reserved1072", "reserved1072", K::kBytes, KX_FIELD(reserved1072), 0, false, false, true},
      {"fourthTime", "fourth_time", K::kTime, KX_FIELD(fourthTime)},
      {"scrambled", "scrambled", K::kNumber, KX_FIELD(scrambled), 1},
      {"keyWord", "key_word", K::kNumber, KX_FIELD(keyWord), 2},
      {"reserved1081", "reserved1081", K::kBytes, KX_FIELD(reserved1081), 0, false, false, true},
  };
  return fields;
}

#undef KX_FIELD

}  // namespace kx
