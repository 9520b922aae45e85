// ID.DAT made of arbitrary bytes, through mblist's reader and forms: the
// pass gives every whole record once, in order, as stored, and tells the
// partial record at the end; the handle and level read through the mask are
// the plain ones; every form of every record is whole (the JSON line parses
// back and names the record, its handle's bytes and no password); the check
// reports one line per fault it counts; the handle test finds every handle
// in itself and the empty needle everywhere.
//
// Input: the needle of the handle test, the separator "\n--8<--\n", then the
// file's bytes (without a separator, the whole input is the file).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "kx/front/mblist/list_check.h"
#include "kx/front/mblist/list_forms.h"
#include "kx/front/mblist/list_match.h"
#include "kx/member/member_id.h"
#include "kx/member/member_scan.h"

namespace {

using kx::fuzz::Bytes;
using kx::fuzz::plainByte;
using kx::fuzz::plainLevel;

std::string hexOf(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex += kHex[static_cast<unsigned char>(c) >> 4];
    hex += kHex[static_cast<unsigned char>(c) & 0x0F];
  }
  return hex;
}

std::size_t linesOf(const std::string& text) {
  std::size_t n = 0;
  for (const char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

void checkRecord(const kx::MemberScan& scan, std::int32_t i, const std::uint8_t* stored,
                 const kx::HandleMatcher& matcher, const std::string& needle) {
  const std::int32_t position = scan.first() + i;
  for (std::size_t b = 0; b < kx::kRecordSize; ++b) {
    KX_FUZZ_CHECK(scan.stored(i).bytes()[b] == stored[b]);
  }
  kx::ListedRecord listed;
  listed.position = position;
  kx::memberIdOf(position, kx::MemberIdNames::from("SYSOP", "GUEST", "AB"), listed.id);
  scan.plain(i, &listed.plain);
  for (std::size_t b = 0; b < kx::kRecordSize; ++b) {
    KX_FUZZ_CHECK(listed.plain.bytes()[b] == plainByte(stored, b));
  }
  const kx::HandleText handle = scan.plainHandle(i);
  for (std::size_t b = 0; b < sizeof handle.bytes; ++b) {
    KX_FUZZ_CHECK(static_cast<std::uint8_t>(handle.bytes[b]) == plainByte(stored, 4 + b));
  }
  KX_FUZZ_CHECK(scan.plainLevel(i) == plainLevel(stored));

  // Every form whole, each ended as it must be.
  std::string line;
  kx::appendTableLine(listed, &line);
  KX_FUZZ_CHECK(!line.empty() && line.back() == '\n' &&
                linesOf(line) == 1 + linesOf(std::string(handle.view())));
  std::string row;
  kx::appendCsvRow(listed, &row);
  KX_FUZZ_CHECK(row.size() >= 2 && row.compare(row.size() - 2, 2, "\r\n") == 0);
  std::string full;
  kx::appendFullRecord(listed, &full);
  KX_FUZZ_CHECK(full.rfind("record ", 0) == 0 && full.back() == '\n');
  std::string json;
  kx::appendJsonLine(listed, &json);
  KX_FUZZ_CHECK(json.back() == '\n' && json.find('\n') == json.size() - 1);
  for (const char c : json) KX_FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 || c == '\n');
  const nlohmann::json object = nlohmann::json::parse(json, nullptr, false);
  KX_FUZZ_CHECK(object.is_object());
  KX_FUZZ_CHECK(object.at("record") == position);
  KX_FUZZ_CHECK(object.at("handle_hex") == hexOf(handle.view()));
  KX_FUZZ_CHECK(object.at("level") == plainLevel(stored));
  for (const auto& item : object.items()) {
    KX_FUZZ_CHECK(item.key().find("assword") == std::string::npos);
  }

  std::string faults;
  const long counted = kx::checkRecord(position, scan.stored(i), listed.plain, 0x7D31, &faults);
  KX_FUZZ_CHECK(counted >= 0 && linesOf(faults) == static_cast<std::size_t>(counted));

  KX_FUZZ_CHECK(kx::HandleMatcher(std::string(handle.view())).matches(handle.view()));
  KX_FUZZ_CHECK(kx::HandleMatcher("").matches(handle.view()));
  // A needle longer than the handle, once folded, is never found in it.
  if (needle.size() > 2 * kx::HandleText::kWidth) KX_FUZZ_CHECK(!matcher.matches(handle.view()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = kx::fuzz::splitInput(data, size, "\n--8<--\n", 2);
  const std::string needle = parts.size() == 2 ? std::string(parts[0]) : std::string();
  const std::string_view file = parts.back();
  const Bytes bytes(file.begin(), file.end());
  const std::string path = kx::fuzz::scratchFolder() + "/ID.DAT";
  kx::fuzz::writeFile(path, bytes.data(), bytes.size());
  const kx::HandleMatcher matcher(needle);

  kx::MemberScan scan;
  KX_FUZZ_CHECK(scan.open(path.c_str()).done());
  KX_FUZZ_CHECK(scan.recordCount() == static_cast<std::int32_t>(bytes.size() / kx::kRecordSize));
  std::int32_t next = 0;
  for (;;) {
    const kx::StoreResult read = scan.next();
    if (!read.done()) {
      KX_FUZZ_CHECK(read.notThere());
      break;
    }
    KX_FUZZ_CHECK(scan.first() == next && scan.count() > 0 &&
                  scan.count() <= kx::MemberScan::kBlockRecords);
    for (std::int32_t i = 0; i < scan.count(); ++i) {
      checkRecord(scan, i, bytes.data() + static_cast<std::size_t>(next + i) * kx::kRecordSize,
                  matcher, needle);
    }
    next += scan.count();
  }
  KX_FUZZ_CHECK(next == scan.recordCount());
  KX_FUZZ_CHECK(scan.partialBytes() == bytes.size() % kx::kRecordSize);
  // The pass read the file and left it as it was.
  KX_FUZZ_CHECK(kx::fuzz::readFile(path) == bytes);
  scan.close();
  kx::fuzz::clearScratchFolder();
  return 0;
}
