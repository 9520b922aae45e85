// Typed member IDs against arbitrary ID names: resolveMemberId gives a valid
// record number or none, and every member ID the store shows resolves back.
//
// Input: sysopId, guestId, idPrefix (9 bytes each, as in KX.BIN, terminator
// not guaranteed), numericIdAllowed (1 byte), the record count (4 bytes,
// little-endian), then the typed text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "kx/config/host_config.h"
#include "kx/member/member_file.h"
#include "kx/member/member_id.h"

namespace {

constexpr std::size_t kHeaderSize = 3 * sizeof(kx::ConfigName) + 1 + 4;

bool equalFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::size_t digitCount(std::int32_t n) {
  std::size_t count = 1;
  while (n >= 10) {
    n /= 10;
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderSize) return 0;
  kx::HostConfig config{std::string_view()};
  std::memcpy(config.sysopId.bytes, data, sizeof(kx::ConfigName));
  std::memcpy(config.guestId.bytes, data + 9, sizeof(kx::ConfigName));
  std::memcpy(config.idPrefix.bytes, data + 18, sizeof(kx::ConfigName));
  config.numericIdAllowed = data[27];
  const auto recordCount = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(data[28]) | static_cast<std::uint32_t>(data[29]) << 8 |
      static_cast<std::uint32_t>(data[30]) << 16 | static_cast<std::uint32_t>(data[31]) << 24);
  const std::string typed = kx::fuzz::textOf(data + kHeaderSize, size - kHeaderSize);

  const std::int32_t n = kx::resolveMemberId(typed.c_str(), config, recordCount);
  KX_FUZZ_CHECK(n == kx::kSysopRecord || n == kx::kGuestRecord || n == kx::kNoRecord ||
                (n >= 1 && n < recordCount));

  // The ID the store gives a member record names that record again, as long
  // as the prefix leaves room for all its digits and no configured name is
  // that same text.
  if (recordCount > 1) {
    std::uint32_t pick = 0;
    for (char c : typed) pick = pick * 31u + static_cast<unsigned char>(c);
    const auto member =
        static_cast<std::int32_t>(1 + pick % static_cast<std::uint32_t>(recordCount - 1));
    kx::DefaultStore& store = kx::DefaultStore::instance();
    store.bind("", kx::MemberIdNames::of(config));
    kx::IdText id;
    store.memberId(member, id);
    const std::string_view shown = id.view();
    if (config.idPrefix.view().size() + digitCount(member) <= kx::IdText::kWidth &&
        !equalFolded(shown, config.sysopId.view()) && !equalFolded(shown, config.guestId.view())) {
      KX_FUZZ_CHECK(kx::resolveMemberId(id.chars(), config, recordCount) == member);
    }
  }
  return 0;
}
