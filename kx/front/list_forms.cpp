#include "kx/front/list_forms.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kx/front/console.h"
#include "kx/front/messages.h"
#include "kx/sys/console_text.h"
#include "kx/sys/platform.h"
#include "kx/time/time_stamp.h"

namespace kx {
namespace {

// The JSON key of a field whose key is not its name.
const char* keyOf(const char* name) {
  struct Key {
    const char* name;
    const char* key;
  };
  static constexpr Key kKeys[] = {
      {"createdTime", "created"},          {"countersTime", "counters_time"},
      {"thirdTime", "third_time"},         {"wordTable", "word_table"},
      {"flagSet1", "flag_set1"},           {"flagSet2", "flag_set2"},
      {"flagSet3", "flag_set3"},           {"flagSet4", "flag_set4"},
      {"monthCounters", "month_counters"}, {"lastMonthCounters", "last_month_counters"},
      {"fourthTime", "fourth_time"},       {"keyWord", "key_word"},
  };
  for (const Key& k : kKeys) {
    if (std::strcmp(k.name, name) == 0) return k.key;
  }
  return name;
}

// The fields in the order of the record; the passwords at 23 and 1053 are not among them.
const std::vector<FieldInfo> kFields = [] {
  std::vector<FieldInfo> fields;
  for (const RecordField& f : recordFields()) {
    if (f.password) continue;
    fields.push_back(
        {f.name, keyOf(f.name), f.kind, f.offset, f.size, f.width, f.isSigned, !f.reserved});
  }
  return fields;
}();

const std::uint8_t* bytesOf(const ListedRecord& r, std::size_t offset) {
  return r.plain.bytes() + offset;
}

std::int64_t numberAt(const std::uint8_t* at, std::size_t width, bool isSigned) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint64_t>(at[i]) << (8 * i);
  if (isSigned && width < 8 && (value >> (8 * width - 1)) != 0) {
    value |= ~std::uint64_t{0} << (8 * width);
  }
  return static_cast<std::int64_t>(value);
}

std::int32_t stampAt(const std::uint8_t* at) {
  return static_cast<std::int32_t>(numberAt(at, 4, true));
}

// A text field's bytes up to its terminator, never past its width.
std::string_view textAt(const std::uint8_t* at, std::size_t size) {
  const auto* chars = reinterpret_cast<const char*>(at);
  std::size_t n = 0;
  while (n + 1 < size && chars[n] != '\0') ++n;
  return std::string_view(chars, n);
}

std::string hexOf(const std::uint8_t* at, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    hex += kHex[at[i] >> 4];
    hex += kHex[at[i] & 0x0F];
  }
  return hex;
}

std::string utf8Of(std::string_view sjis) {
  return utf8FromShiftJis(sjis, [](std::string_view unit, std::string& out) {
    return platform().shiftJisCharToUtf8(unit, out);
  });
}

// ISO 8601 with the zone offset; empty for a stamp that holds no time.
std::string isoOf(std::int32_t stamp) {
  if (!holdsTime(stamp)) return std::string();
  TimeText t;
  t.setValue(stamp);
  return t.isoDateTimeText();
}

std::string localOf(std::int32_t stamp) {
  if (!holdsTime(stamp)) return messages::list::kNoTime;
  TimeText t;
  t.setValue(stamp);
  return t.fullDateTimeText();
}

// One CSV field, quoted where it holds a comma, a quote or a line end.
void appendCsvField(std::string* out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out->append(field);
    return;
  }
  *out += '"';
  for (const char c : field) {
    if (c == '"') *out += '"';
    *out += c;
  }
  *out += '"';
}

std::int16_t levelOf(const ListedRecord& r) { return r.plain.level; }

std::string textOf(std::string_view text, FieldTexts texts) {
  return texts == FieldTexts::kEscaped ? escapedControls(text) : std::string(text);
}

}  // namespace

const std::vector<FieldInfo>& shownFields() { return kFields; }

bool holdsTime(std::int32_t stamp) { return stamp != 0 && stamp != -1; }

void appendTableLine(const ListedRecord& record, std::string* out, FieldTexts texts) {
  // The columns are padded in Shift-JIS bytes: a double-byte character is
  // two bytes and two columns wide, a single-byte one (half-width katakana
  // too) one byte and one column, so the padding holds on a terminal that
  // gets the text converted to UTF-8 as well.
  char level[16];
  const int value = levelOf(record);
  if (value == 0) {
    std::snprintf(level, sizeof level, messages::list::kErasedLevel, value);
  } else {
    std::snprintf(level, sizeof level, "%d", value);
  }
  const std::string created = localOf(record.plain.createdTime.value());
  const std::string id = textOf(record.id.view(), texts);
  const std::string handle = textOf(record.plain.handle.view(), texts);
  appendFormatted(out, messages::list::kLine, static_cast<long>(record.position), id.c_str(), level,
                  created.c_str(), handle.c_str());
}

void appendCsvHeader(std::string* out) { out->append("record,id,level,erased,created,handle\r\n"); }

void appendCsvRow(const ListedRecord& record, std::string* out) {
  const int level = levelOf(record);
  *out += std::to_string(record.position);
  *out += ',';
  appendCsvField(out, utf8Of(record.id.view()));
  *out += ',';
  *out += std::to_string(level);
  *out += level == 0 ? ",1," : ",0,";
  *out += isoOf(record.plain.createdTime.value());
  *out += ',';
  appendCsvField(out, utf8Of(record.plain.handle.view()));
  out->append("\r\n");
}

void appendJsonLine(const ListedRecord& record, std::string* out) {
  nlohmann::ordered_json object;
  object["record"] = record.position;
  object["id"] = utf8Of(record.id.view());
  for (const FieldInfo& f : kFields) {
    if (!f.inJson) continue;
    const std::uint8_t* at = bytesOf(record, f.offset);
    switch (f.kind) {
      case FieldKind::kNumber:
        object[f.key] = numberAt(at, f.width, f.isSigned);
        if (std::strcmp(f.name, "level") == 0) object["erased"] = levelOf(record) == 0;
        break;
      case FieldKind::kNumbers: {
        nlohmann::ordered_json numbers = nlohmann::ordered_json::array();
        for (std::size_t i = 0; i < f.size; i += f.width) {
          numbers.push_back(numberAt(at + i, f.width, f.isSigned));
        }
        object[f.key] = std::move(numbers);
        break;
      }
      case FieldKind::kText: {
        const std::string_view text = textAt(at, f.size);
        object[f.key] = utf8Of(text);
        if (std::strcmp(f.name, "handle") == 0) {
          object["handle_hex"] =
              hexOf(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        }
        break;
      }
      case FieldKind::kTime: {
        const std::int32_t stamp = stampAt(at);
        const std::string iso = isoOf(stamp);
        if (iso.empty()) {
          object[f.key] = nullptr;
        } else {
          object[f.key] = iso;
        }
        object[std::string(f.key) + "_epoch"] = stamp;
        break;
      }
      case FieldKind::kBytes:
        object[f.key] = hexOf(at, f.size);
        break;
    }
  }
  std::string line = object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  // The library escapes the C0 controls; DEL too is written as an escape,
  // so that the export holds no control byte at all.
  for (std::size_t at = line.find('\x7f'); at != std::string::npos; at = line.find('\x7f', at)) {
    line.replace(at, 1, "\\u007f");
  }
  out->append(line);
  *out += '\n';
}

void appendFullRecord(const ListedRecord& record, std::string* out, FieldTexts texts) {
  constexpr const char* kLine = "%-18s %s\n";
  constexpr std::size_t kPerLine = 16;  // numbers or bytes on one line
  const std::string indent(19, ' ');
  appendFormatted(out, kLine, "record", std::to_string(record.position).c_str());
  appendFormatted(out, kLine, "id", textOf(record.id.view(), texts).c_str());
  for (const FieldInfo& f : kFields) {
    const std::uint8_t* at = bytesOf(record, f.offset);
    std::string value;
    switch (f.kind) {
      case FieldKind::kNumber:
        value = std::to_string(numberAt(at, f.width, f.isSigned));
        if (std::strcmp(f.name, "level") == 0 && levelOf(record) == 0) value += " (erased)";
        break;
      case FieldKind::kNumbers:
        for (std::size_t i = 0, n = 0; i < f.size; i += f.width, ++n) {
          if (n > 0) value += n % kPerLine == 0 ? "\n" + indent : " ";
          value += std::to_string(numberAt(at + i, f.width, f.isSigned));
        }
        break;
      case FieldKind::kText:
        value = textOf(textAt(at, f.size), texts);
        break;
      case FieldKind::kTime: {
        const std::int32_t stamp = stampAt(at);
        value = localOf(stamp) + " (" + std::to_string(stamp) + ")";
        break;
      }
      case FieldKind::kBytes: {
        bool zero = true;
        for (std::size_t i = 0; i < f.size; ++i) zero = zero && at[i] == 0;
        if (zero && f.size > kPerLine) {
          value = "all 0 (" + std::to_string(f.size) + " bytes)";
          break;
        }
        for (std::size_t i = 0; i < f.size; i += 2 * kPerLine) {
          if (i > 0) value += "\n" + indent;
          value += hexOf(at + i, f.size - i < 2 * kPerLine ? f.size - i : 2 * kPerLine);
        }
        break;
      }
    }
    appendFormatted(out, kLine, f.name, value.c_str());
  }
}

}  // namespace kx
