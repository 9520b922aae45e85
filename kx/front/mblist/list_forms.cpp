#include "kx/front/mblist/list_forms.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "kx/front/console.h"
#include "kx/front/messages.h"
#include "kx/sys/console_text.h"
#include "kx/sys/platform.h"
#include "kx/text/hex_text.h"
#include "kx/text/sjis.h"
#include "kx/time/time_stamp.h"

namespace kx {
namespace {

// The fields in the order of the record; the passwords at 23 and 1053 are not among them.
const std::vector<FieldInfo> kFields = [] {
  std::vector<FieldInfo> fields;
  for (const RecordField& f : recordFields()) {
    if (f.password) continue;
    fields.push_back({f.key, f.kind, f.offset, f.size, f.width, f.isSigned, !f.reserved});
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
  std::string hex;
  appendHex(&hex, at, size);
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

// The buffer every JSON line is written into, then copied out of.
rapidjson::StringBuffer& jsonBuffer() {
  static thread_local rapidjson::StringBuffer buffer;
  return buffer;
}

// One JSON line. The object's braces, keys, separators, numbers,
// hexadecimal texts and times hold nothing to escape and go into the buffer
// in whole pieces; every text of the record goes through the library's
// writer, which escapes it.
class JsonLine {
 public:
  JsonLine() : buffer_(jsonBuffer()), writer_(buffer_) {
    buffer_.Clear();
    buffer_.Put('{');
  }

  // A key: the name of a field (lowercase letters, digits and underscores).
  void key(std::string_view name) {
    put(name.size() + 4, [&](char* p) {
      if (pairs_++ > 0) *p++ = ',';
      *p++ = '"';
      p = std::copy(name.begin(), name.end(), p);
      *p++ = '"';
      *p++ = ':';
      return p;
    });
  }

  // A text of the record, escaped by the writer (a text alone, as the whole
  // of the writer's document).
  void text(const std::string& utf8) {
    writer_.Reset(buffer_);
    writer_.String(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
  }

  // A text that holds nothing to escape, such as an ISO 8601 time (digits,
  // '-', 'T', ':' and '+').
  void plain(std::string_view text) {
    put(text.size() + 2, [&](char* p) {
      *p++ = '"';
      p = std::copy(text.begin(), text.end(), p);
      *p++ = '"';
      return p;
    });
  }

  // A field's number, in its shortest decimal form.
  void number(std::int64_t value) {
    put(20, [&](char* p) { return std::to_chars(p, p + 20, value).ptr; });
  }

  void boolean(bool value) { plainWord(value ? "true" : "false"); }
  void null() { plainWord("null"); }

  // Bytes as a text of lowercase hexadecimal digits.
  void hex(const std::uint8_t* at, std::size_t size) {
    put(2 * size + 2, [&](char* p) {
      *p++ = '"';
      p = putHex(p, at, size);
      *p++ = '"';
      return p;
    });
  }

  // A field of several numbers as one array: the word table alone is 256
  // numbers, most of a record's export.
  void numbers(const std::uint8_t* at, const FieldInfo& f) {
    const std::size_t count = f.size / f.width;
    if (f.width == 2 && !f.isSigned) {
      numbersOf<2, false>(at, count);
    } else if (f.width == 4 && !f.isSigned) {
      numbersOf<4, false>(at, count);
    } else {
      // No other array in the record; its numbers one by one.
      buffer_.Put('[');
      for (std::size_t i = 0; i < f.size; i += f.width) {
        if (i > 0) buffer_.Put(',');
        number(numberAt(at + i, f.width, f.isSigned));
      }
      buffer_.Put(']');
    }
  }

  // Ends the object; gives the line.
  std::string_view end() {
    buffer_.Put('}');
    return std::string_view(buffer_.GetString(), buffer_.GetSize());
  }

 private:
  // Puts what `write` writes, at most `most` bytes, in one piece.
  template <typename Write>
  void put(std::size_t most, Write write) {
    char* const start = buffer_.Push(most);
    const char* const end = write(start);
    buffer_.Pop(most - static_cast<std::size_t>(end - start));
  }

  void plainWord(std::string_view word) {
    put(word.size(), [&](char* p) { return std::copy(word.begin(), word.end(), p); });
  }

  template <std::size_t kWidth, bool kSigned>
  void numbersOf(const std::uint8_t* at, std::size_t count) {
    constexpr std::size_t kMostDigits = 11;  // -2147483648
    put(count * (kMostDigits + 1) + 2, [&](char* p) {
      *p++ = '[';
      for (std::size_t i = 0; i < count; ++i, at += kWidth) {
        if (i > 0) *p++ = ',';
        std::uint32_t value = 0;
        for (std::size_t b = 0; b < kWidth; ++b)
          value |= static_cast<std::uint32_t>(at[b]) << (8 * b);
        if (value == 0) {
          *p++ = '0';
        } else if (kSigned) {
          p = std::to_chars(p, p + kMostDigits, static_cast<std::int32_t>(value)).ptr;
        } else {
          p = std::to_chars(p, p + kMostDigits, value).ptr;
        }
      }
      *p++ = ']';
      return p;
    });
  }

  rapidjson::StringBuffer& buffer_;
  rapidjson::Writer<rapidjson::StringBuffer> writer_;
  std::size_t pairs_ = 0;
};

// The index of a field of the table.
std::size_t indexOf(const FieldInfo& field) {
  return static_cast<std::size_t>(&field - kFields.data());
}

// A field's key, measured once: the export of a record writes some fifty.
std::string_view keyOf(const FieldInfo& field) {
  static const std::vector<std::string_view> keys = [] {
    std::vector<std::string_view> all;
    for (const FieldInfo& f : kFields) all.emplace_back(f.name);
    return all;
  }();
  return keys[indexOf(field)];
}

// The key of a time field's stored seconds: its name and "_epoch".
std::string_view epochNameOf(const FieldInfo& field) {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const FieldInfo& f : kFields) all.push_back(std::string(f.name) + "_epoch");
    return all;
  }();
  return names[indexOf(field)];
}

std::string textOf(std::string_view text, FieldTexts texts) {
  return texts == FieldTexts::kEscaped ? escapedControls(text) : std::string(text);
}

}  // namespace

const std::vector<FieldInfo>& shownFields() { return kFields; }

bool holdsTime(std::int32_t stamp) { return stamp != 0 && stamp != -1; }

void appendTableLine(const ListedRecord& record, std::string* out, FieldTexts texts,
                     const TextCells& cells) {
  // The ID's column is padded in the cells its text takes once shown: on a
  // Shift-JIS terminal a byte a cell, once converted to UTF-8 as the
  // terminal's locale gives each character (○ or ※ one cell on most, two
  // bytes in Shift-JIS). ASCII is a byte a cell everywhere.
  char level[16];
  const std::int16_t value = levelOf(record);
  if (isErasedLevel(value)) {
    std::snprintf(level, sizeof level, messages::list::kErasedLevel, value);
  } else {
    std::snprintf(level, sizeof level, "%d", value);
  }
  const std::string created = localOf(record.plain.createdTime.value());
  // The month alone: "1995/06" of "1995/06/20 09:41:07", or the mark of no time.
  const std::string counted = localOf(record.plain.countersTime.value()).substr(0, 7);
  std::string id = textOf(record.id.view(), texts);
  const std::string handle = textOf(record.plain.handle.view(), texts);
  // Only the characters up to the last that is not ASCII are measured (the
  // prefix, the same in every line); the ASCII after them is a cell a byte.
  constexpr std::size_t kIdColumn = 8;
  std::size_t width = id.size();
  if (cells) {
    std::size_t head = 0;
    for (std::size_t i = 0; i < id.size();) {
      const std::size_t length = charLength(id, i);
      i += length;
      if (length == 2 || static_cast<unsigned char>(id[i - 1]) >= 0x80) head = i;
    }
    if (head != 0) width = cells(std::string_view(id).substr(0, head)) + id.size() - head;
  }
  if (width < kIdColumn) id.append(kIdColumn - width, ' ');
  appendFormatted(out, messages::list::kLine, static_cast<long>(record.position), id.c_str(), level,
                  created.c_str(), counted.c_str(), handle.c_str());
}

void appendCsvStart(bool bom, std::string* out) {
  if (bom) out->append("\xEF\xBB\xBF");
  appendCsvHeader(out);
}

void appendCsvHeader(std::string* out) {
  out->append("record,id,level,erased,created,counters_time,handle\r\n");
}

void appendCsvRow(const ListedRecord& record, std::string* out, FieldTexts texts) {
  const std::int16_t level = levelOf(record);
  *out += std::to_string(record.position);
  *out += ',';
  appendCsvField(out, utf8Of(textOf(record.id.view(), texts)));
  *out += ',';
  *out += std::to_string(level);
  *out += isErasedLevel(level) ? ",1," : ",0,";
  *out += isoOf(record.plain.createdTime.value());
  *out += ',';
  *out += isoOf(record.plain.countersTime.value());
  *out += ',';
  appendCsvField(out, utf8Of(textOf(record.plain.handle.view(), texts)));
  out->append("\r\n");
}

void appendJsonLine(const ListedRecord& record, std::string* out) {
  // No object is built per record: one buffer that every record reuses.
  JsonLine json;
  json.key("record");
  json.number(record.position);
  json.key("id");
  json.text(utf8Of(record.id.view()));
  for (const FieldInfo& f : kFields) {
    if (!f.exported) continue;
    const std::uint8_t* at = bytesOf(record, f.offset);
    json.key(keyOf(f));
    switch (f.kind) {
      case FieldKind::kNumber:
        json.number(numberAt(at, f.width, f.isSigned));
        if (f.offset == offsetof(StoredMemberRecord, level)) {
          json.key("erased");
          json.boolean(isErasedLevel(levelOf(record)));
        }
        break;
      case FieldKind::kNumbers:
        json.numbers(at, f);
        break;
      case FieldKind::kText: {
        const std::string_view text = textAt(at, f.size);
        json.text(utf8Of(text));
        if (f.offset == offsetof(StoredMemberRecord, handle)) {
          json.key("handle_hex");
          json.hex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        }
        break;
      }
      case FieldKind::kTime: {
        const std::int32_t stamp = stampAt(at);
        const std::string iso = isoOf(stamp);
        if (iso.empty()) {
          json.null();
        } else {
          json.plain(iso);
        }
        json.key(epochNameOf(f));
        json.number(stamp);
        break;
      }
      case FieldKind::kBytes:
        json.hex(at, f.size);
        break;
    }
  }
  const std::string_view line = json.end();
  const std::size_t begin = out->size();
  out->append(line);
  // The writer escapes the C0 controls; DEL too is written as an escape, so
  // that the export holds no control byte at all. DEL stands only in texts.
  for (std::size_t at = out->find('\x7f', begin); at != std::string::npos;
       at = out->find('\x7f', at)) {
    out->replace(at, 1, "\\u007F");  // in the writer's own form of an escape
  }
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
        if (f.offset == offsetof(StoredMemberRecord, level) && isErasedLevel(levelOf(record)))
          value += " (erased)";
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
