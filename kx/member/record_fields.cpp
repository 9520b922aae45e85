#include "kx/member/record_fields.h"

#include <cstddef>

#include "kx/member/member_record.h"

namespace kx {

#define KX_FIELD(member) offsetof(StoredMemberRecord, member), sizeof(StoredMemberRecord::member)

const std::vector<RecordField>& recordFields() {
  using K = FieldKind;
  static const std::vector<RecordField> fields = {
      {"recordNo", K::kNumber, KX_FIELD(recordNo), 4, true},
      {"handle", K::kText, KX_FIELD(handle)},
      {"password", K::kText, KX_FIELD(password), 0, false, true},
      {"text1", K::kText, KX_FIELD(text1)},
      {"text2", K::kText, KX_FIELD(text2)},
      {"text3", K::kText, KX_FIELD(text3)},
      {"text4", K::kText, KX_FIELD(text4)},
      {"text5", K::kText, KX_FIELD(text5)},
      {"text6", K::kText, KX_FIELD(text6)},
      {"text7", K::kText, KX_FIELD(text7)},
      {"createdTime", K::kTime, KX_FIELD(createdTime)},
      {"countersTime", K::kTime, KX_FIELD(countersTime)},
      {"thirdTime", K::kTime, KX_FIELD(thirdTime)},
      {"level", K::kNumber, KX_FIELD(level), 2, true},
      {"wordTable", K::kNumbers, KX_FIELD(wordTable), 2},
      {"flagSet1", K::kBytes, KX_FIELD(flagSet1)},
      {"flagSet2", K::kBytes, KX_FIELD(flagSet2)},
      {"flagSet3", K::kBytes, KX_FIELD(flagSet3)},
      {"flagSet4", K::kBytes, KX_FIELD(flagSet4)},
      {"counters", K::kNumbers, KX_FIELD(counters), 4},
      {"monthCounters", K::kNumbers, KX_FIELD(monthCounters), 4},
      {"reserved1005", K::kBytes, KX_FIELD(reserved1005), 0, false, false, true},
      {"setting1", K::kNumber, KX_FIELD(setting1), 1},
      {"setting2", K::kNumber, KX_FIELD(setting2), 1},
      {"setting3", K::kNumber, KX_FIELD(setting3), 1},
      {"setting4", K::kNumber, KX_FIELD(setting4), 2},
      {"setting5", K::kNumber, KX_FIELD(setting5), 1},
      {"setting6", K::kNumber, KX_FIELD(setting6), 1},
      {"setting7", K::kNumber, KX_FIELD(setting7), 1},
      {"reserved1015", K::kBytes, KX_FIELD(reserved1015), 0, false, false, true},
      {"lastMonthCounters", K::kNumbers, KX_FIELD(lastMonthCounters), 4},
      {"secondPassword", K::kText, KX_FIELD(secondPassword), 0, false, true},
      {"reserved1072", K::kBytes, KX_FIELD(reserved1072), 0, false, false, true},
      {"fourthTime", K::kTime, KX_FIELD(fourthTime)},
      {"scrambled", K::kNumber, KX_FIELD(scrambled), 1},
      {"keyWord", K::kNumber, KX_FIELD(keyWord), 2},
      {"reserved1081", K::kBytes, KX_FIELD(reserved1081), 0, false, false, true},
  };
  return fields;
}

#undef KX_FIELD

}  // namespace kx
