// The forms mblist shows a record in: a line of the table, a CSV row, a JSON
// object, and every field of one record. The two password fields are in
// none of them, not even scrambled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kx/member/member_record.h"
#include "kx/member/record_fields.h"
#include "kx/text/fixed_text.h"

namespace kx {

// One record as the forms read it: where it stands, its member ID and its
// plain bytes.
struct ListedRecord {
  std::int32_t position = 0;
  IdText id;
  StoredMemberRecord plain;
};

struct FieldInfo {
  // The field's one name: --id shows it, the JSON key and the CSV column are it.
  const char* name;
  FieldKind kind;
  std::size_t offset;
  std::size_t size;
  std::size_t width = 0;  // of one number
  bool isSigned = false;
  bool exported = true;  // the reserved bytes are left out of the exports
};

// Every field of the record but the two passwords, in the record's order.
const std::vector<FieldInfo>& shownFields();

// A stamp of 0 or -1 holds no time: shown as none, exported as null.
bool holdsTime(std::int32_t stamp);

// How the texts of a record go into a Shift-JIS form: as stored (files and
// pipes), or with their control bytes, newline and tab too, escaped (text
// made for a terminal, where a newline in a handle would begin a row that is
// none).
enum class FieldTexts { kAsStored, kEscaped };

// Terminal cells that Shift-JIS text takes where the table goes; empty: a
// byte a cell, as a Shift-JIS terminal shows it.
using TextCells = std::function<std::size_t(std::string_view sjis)>;

// The table's line of `record`, in Shift-JIS, newline included. The ID is
// padded to its column in `cells`, so that the columns after it line up
// whatever width its characters take once shown.
void appendTableLine(const ListedRecord& record, std::string* out,
                     FieldTexts texts = FieldTexts::kAsStored, const TextCells& cells = {});
// The CSV header and the row of `record`, in UTF-8, CRLF-ended as RFC 4180 has it.
void appendCsvHeader(std::string* out);
// The start of a CSV export: with `bom`, UTF-8's byte-order mark (which a
// spreadsheet on a Japanese Windows needs to read the file as UTF-8), then
// the header.
void appendCsvStart(bool bom, std::string* out);
// `texts`: kEscaped for a terminal, where the record's control bytes are
// shown as \xHH as the table shows them.
void appendCsvRow(const ListedRecord& record, std::string* out,
                  FieldTexts texts = FieldTexts::kAsStored);
// The JSON object of `record`, one line, in UTF-8.
void appendJsonLine(const ListedRecord& record, std::string* out);
// Every field of `record`, one per line, in Shift-JIS.
void appendFullRecord(const ListedRecord& record, std::string* out,
                      FieldTexts texts = FieldTexts::kAsStored);

}  // namespace kx
