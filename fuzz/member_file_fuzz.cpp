// ID.DAT made of arbitrary bytes, through the member file store: every whole
// record counts and reads (plain, or unmasked when its flag says so), the
// rollover moves the month counters only, a record written back at its own
// number changes only its number, and removeLast and append change the file
// exactly as far as they may.
//
// Input: one byte of options (bit 0: removeLast; bit 1: append; bit 2: append
// with a configuration), then the file's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "kx/config/host_config.h"
#include "kx/member/member_file.h"
#include "kx/member/member_record.h"
#include "kx/member/scramble.h"

namespace {

using kx::fuzz::Bytes;
using kx::fuzz::plainByte;
using kx::fuzz::plainLevel;

constexpr std::size_t kMonthCounters = offsetof(kx::StoredMemberRecord, monthCounters);
constexpr std::size_t kLastMonthCounters = offsetof(kx::StoredMemberRecord, lastMonthCounters);
constexpr std::size_t kFlag = offsetof(kx::StoredMemberRecord, scrambled);
constexpr std::size_t kCounterBytes = sizeof(kx::CounterBlock);

bool inBlock(std::size_t i, std::size_t start) { return i >= start && i < start + kCounterBytes; }

// A revealed password field that a check with its text can match: nothing
// but zero bytes behind the text.
bool zeroFilledBehindText(const kx::PasswordText& field) {
  const std::string_view text = field.view();
  for (std::size_t i = text.size(); i < kx::PasswordText::kWidth; ++i) {
    if (field.bytes[i] != '\0') return false;
  }
  return true;
}

void checkRecords(kx::MemberRecord& record, kx::MemberRecord& rolled, std::int32_t count,
                  const Bytes& original, Bytes& expected) {
  kx::DefaultStore& store = kx::DefaultStore::instance();
  for (std::int32_t n = 0; n < count; ++n) {
    const std::uint8_t* stored = original.data() + static_cast<std::size_t>(n) * kx::kRecordSize;
    KX_FUZZ_CHECK(record.read(n, kx::kNoRollover).done());
    for (std::size_t i = 0; i < kx::kRecordSize; ++i) {
      KX_FUZZ_CHECK(record.bytes()[i] == plainByte(stored, i));
    }
    kx::IdText id;
    store.memberId(n, id);
    KX_FUZZ_CHECK(record.idText.view() == id.view());

    KX_FUZZ_CHECK(rolled.read(n, kx::kRollover).done());
    for (std::size_t i = 0; i < kx::kRecordSize; ++i) {
      if (inBlock(i, kMonthCounters) || inBlock(i, kLastMonthCounters)) continue;
      KX_FUZZ_CHECK(rolled.bytes()[i] == record.bytes()[i]);
    }
    // Either nothing moved, the month moved to last month, or both were cleared.
    const bool same = std::memcmp(rolled.bytes() + kMonthCounters, record.bytes() + kMonthCounters,
                                  kLastMonthCounters + kCounterBytes - kMonthCounters) == 0;
    const kx::CounterBlock zero{};
    const bool monthCleared = std::memcmp(&rolled.monthCounters, &zero, kCounterBytes) == 0;
    const bool lastIsMonth =
        std::memcmp(&rolled.lastMonthCounters, &record.monthCounters, kCounterBytes) == 0;
    const bool lastCleared = std::memcmp(&rolled.lastMonthCounters, &zero, kCounterBytes) == 0;
    KX_FUZZ_CHECK(same || (monthCleared && (lastIsMonth || lastCleared)));

    // Passwords: what is revealed is what the check accepts.
    rolled.revealPassword();
    rolled.revealSecondPassword();
    if (zeroFilledBehindText(rolled.password)) {
      KX_FUZZ_CHECK(record.checkPassword(rolled.password.chars()) == 0);
    }
    if (zeroFilledBehindText(rolled.secondPassword)) {
      KX_FUZZ_CHECK(record.checkSecondPassword(rolled.secondPassword.chars()) == 0);
    }

    // Written back at its own number: only the record number changes, and
    // the buffer stays the plain record it was.
    record.recordNo = n;
    KX_FUZZ_CHECK(record.write(kx::kNoCommit).done());
    KX_FUZZ_CHECK(record.recordNo == n && record.idText.view() == id.view());
    for (std::size_t i = 4; i < kx::kRecordSize; ++i) {
      KX_FUZZ_CHECK(record.bytes()[i] == plainByte(stored, i));
    }
    std::uint8_t* target = expected.data() + static_cast<std::size_t>(n) * kx::kRecordSize;
    const auto number = static_cast<std::uint32_t>(n);
    for (std::size_t i = 0; i < 4; ++i) {
      const auto b = static_cast<std::uint8_t>(number >> (8 * i));
      target[i] = stored[kFlag] != 0 ? static_cast<std::uint8_t>(b ^ kx::kRecordMask) : b;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t options = data[0];
  const Bytes original(data + 1, data + size);
  const std::string path = kx::fuzz::scratchFolder() + "/ID.DAT";
  kx::fuzz::writeFile(path, original.data(), original.size());

  kx::DefaultStore& store = kx::DefaultStore::instance();
  store.bind(path.c_str(), kx::MemberIdNames::from("SYSOP", "GUEST", "AB"));
  {
    kx::MemberRecord record;
    kx::MemberRecord rolled;
    KX_FUZZ_CHECK(store.openCount() == 2);
    std::int32_t count = 0;
    KX_FUZZ_CHECK(record.count(&count).done());
    KX_FUZZ_CHECK(static_cast<std::size_t>(count) == original.size() / kx::kRecordSize);

    Bytes expected = original;
    checkRecords(record, rolled, count, original, expected);
    // No record past the end or before the start; neither is a fault.
    for (std::int32_t n : {count, count + 1, -1, -2, std::numeric_limits<std::int32_t>::min(),
                           std::numeric_limits<std::int32_t>::max()}) {
      KX_FUZZ_CHECK(record.read(n, kx::kNoRollover).notThere());
      KX_FUZZ_CHECK(record.recordNo == -2);
    }
    KX_FUZZ_CHECK(kx::fuzz::readFile(path) == expected);

    if ((options & 1) != 0) {
      // Only an erased member's record goes, never record 0, never with a
      // partial record after it, and the file ends before it.
      const bool erasedLast =
          count > 0 &&
          plainLevel(expected.data() + static_cast<std::size_t>(count - 1) * kx::kRecordSize) == 0;
      const bool partial = expected.size() % kx::kRecordSize != 0;
      const kx::StoreResult removed = record.removeLast();
      KX_FUZZ_CHECK(!removed.unusable());
      KX_FUZZ_CHECK(removed.done() == (erasedLast && count > 1 && !partial));
      KX_FUZZ_CHECK(removed.sysop() == (erasedLast && count == 1));
      KX_FUZZ_CHECK(removed.partialTail() == (erasedLast && count > 1 && partial));
      if (removed.done()) {
        expected.resize(static_cast<std::size_t>(count - 1) * kx::kRecordSize);
        KX_FUZZ_CHECK(record.count() == count - 1);
      }
      KX_FUZZ_CHECK(kx::fuzz::readFile(path) == expected);
    }

    if ((options & 2) != 0) {
      // The new record goes behind the whole records, over a partial one;
      // the buffer holds it as appended, plain, with its new number.
      const auto next = static_cast<std::int32_t>(expected.size() / kx::kRecordSize);
      kx::HostConfig config{std::string_view()};
      config.newMemberCode.assign("NEWCODE");
      record.reset();
      const kx::StoreResult appended = record.append((options & 4) != 0 ? &config : nullptr);
      KX_FUZZ_CHECK(appended.done() && appended.recordNo() == next && record.recordNo == next);
      const auto after = kx::fuzz::readFile(path);
      KX_FUZZ_CHECK(after && after->size() == static_cast<std::size_t>(next + 1) * kx::kRecordSize);
      KX_FUZZ_CHECK(
          std::equal(after->begin(), after->begin() + next * kx::kRecordSize, expected.begin()));
      KX_FUZZ_CHECK(rolled.read(next, kx::kNoRollover).done());
      KX_FUZZ_CHECK(rolled.recordNo == next && rolled.scrambled == 1);
      KX_FUZZ_CHECK(std::memcmp(rolled.bytes(), record.bytes(), kx::kRecordSize) == 0);
      KX_FUZZ_CHECK(rolled.level == (next == 0 ? 7 : 1));
      if (next == 0 && (options & 4) != 0)
        KX_FUZZ_CHECK(rolled.checkSecondPassword("NEWCODE") == 0);
    }
  }
  // The last record object has let go of the file.
  KX_FUZZ_CHECK(store.openCount() == 0);
  kx::fuzz::clearScratchFolder();
  return 0;
}
