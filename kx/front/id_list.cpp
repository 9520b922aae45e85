#include "kx/front/id_list.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "kx/text/ascii.h"
#include "kx/text/hex_text.h"

namespace kx {
namespace {

constexpr std::string_view kRecordKey = "record=";
constexpr std::string_view kCreatedKey = "created=";
constexpr std::string_view kHandleKey = "handle=";

// A decimal number of 32 bits, every byte a digit ('-' first where `signed`).
bool readNumber(std::string_view digits, bool isSigned, std::int32_t* out) {
  const bool negative = isSigned && !digits.empty() && digits[0] == '-';
  if (negative) digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 10) return false;
  std::int64_t value = 0;
  for (const char c : digits) {
    if (!isAsciiDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  *out = static_cast<std::int32_t>(value);
  return true;
}

int hexValue(char c) {
  if (isAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of an even count of hexadecimal digits, for a handle's 18 at most.
bool readHex(std::string_view hex, std::string* out) {
  if (hex.size() % 2 != 0 || hex.size() > 2 * HandleText::kWidth) return false;
  out->clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hexValue(hex[i]), low = hexValue(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

// The value of the field `key` after the last TAB of *line, which is then
// cut off *line; false when that piece is not that field.
bool takeLastField(std::string_view* line, std::string_view key, std::string_view* value) {
  const std::size_t tab = line->rfind('\t');
  if (tab == std::string_view::npos) return false;
  const std::string_view field = line->substr(tab + 1);
  if (field.substr(0, key.size()) != key) return false;
  *value = field.substr(key.size());
  *line = line->substr(0, tab);
  return true;
}

}  // namespace

IdListLine readIdListLine(std::string_view text) {
  IdListLine line;
  if (text.find(std::string("\t").append(kRecordKey)) == std::string_view::npos) {
    line.id = std::string(text);
    return line;
  }
  // Read from the end: the fields hold no TAB, an ID may.
  line.form = IdListLine::Form::kBroken;
  line.id = std::string(text.substr(0, text.find('\t')));
  std::string_view rest = text, record, created, handle;
  if (!takeLastField(&rest, kHandleKey, &handle) || !takeLastField(&rest, kCreatedKey, &created) ||
      !takeLastField(&rest, kRecordKey, &record) || !readNumber(record, false, &line.record) ||
      !readNumber(created, true, &line.created) || !readHex(handle, &line.handle)) {
    return line;
  }
  line.form = IdListLine::Form::kIdentity;
  line.id = std::string(rest);
  return line;
}

void appendIdListLine(std::string_view id, std::int32_t record, const StoredMemberRecord& plain,
                      std::string* out) {
  out->append(id);
  out->push_back('\t');
  out->append(kRecordKey);
  out->append(std::to_string(record));
  out->push_back('\t');
  out->append(kCreatedKey);
  out->append(std::to_string(plain.createdTime.value()));
  out->push_back('\t');
  out->append(kHandleKey);
  const std::string_view handle = plain.handle.view();
  appendHex(out, reinterpret_cast<const std::uint8_t*>(handle.data()), handle.size());
  out->push_back('\n');
}

bool isListedMember(const IdListLine& line, const StoredMemberRecord& plain) {
  return line.form == IdListLine::Form::kIdentity && plain.createdTime.value() == line.created &&
         plain.handle.view() == line.handle;
}

}  // namespace kx
