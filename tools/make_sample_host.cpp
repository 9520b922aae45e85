// Makes a sample host folder: KX.BIN with a SYSOP name, a guest name and an
// ID prefix, and ID.DAT with the SYSOP and members, written through the
// library as the host's own tools would.
//
// A host worth cleaning, the same on every run: records 1 to 4 the first
// sign-ups of 1995 (yamada, suzuki, tanaka, KATO, level 2); the members after
// them signed up over the years since, of levels 1 to 7 in the proportions of
// a real host (mostly 1 to 3), handles Japanese in full width and in half
// width beside ASCII ones; the level-1 sign-ups that never came back (their
// counters still of the month they signed up in); members erased in the
// middle, and a run of erased members at the end. The members past the
// first five are written in blocks, stored masked as the host stores them.
//
//   make_sample_host FOLDER [RECORDS]
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "kx/config/host_config.h"
#include "kx/member/member_file.h"
#include "kx/member/member_record.h"
#include "kx/member/scramble.h"
#include "kx/sys/platform.h"

namespace {

constexpr long kDefaultRecords = 200;

// The host's time: it opened in March 1995; the sample is of December 2026.
constexpr std::int32_t kOpened = 794358249;        // 1995-03-05 08:04:09 JST, the SYSOP
constexpr std::int32_t kFirstSignUps = 799254000;  // 1995-05-01 00:00:00 JST
constexpr std::int32_t kNow = 1796050800;          // 2026-12-01 00:00:00 JST
constexpr std::int32_t kDay = 86400;

// Erased members at the end of the file, for --trim and /l.
constexpr long kErasedAtTheEnd = 3;

int usage() {
  std::fprintf(stderr,
               "usage: make_sample_host FOLDER [RECORDS]\n"
               "  RECORDS: the records of ID.DAT, the SYSOP's included (1 or more, default %ld)\n",
               kDefaultRecords);
  return 2;
}

int fail(const std::string& what, int error) {
  std::fprintf(stderr, "make_sample_host: %s: %s\n", what.c_str(),
               error != 0 ? std::strerror(error) : "failed");
  return 1;
}

// The same numbers on every run and every machine.
class Dice {
 public:
  explicit Dice(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  // 0 to n - 1.
  std::uint32_t below(std::uint32_t n) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint32_t>(state_ % n);
  }
  std::int32_t between(std::int32_t from, std::int32_t to) {
    return to <= from
               ? from
               : from + static_cast<std::int32_t>(below(static_cast<std::uint32_t>(to - from)));
  }

 private:
  std::uint64_t state_;
};

// Handles in Shift-JIS: full width, half width and ASCII.
const char* const kHandles[] = {
    "\x82\xB3\x82\xC6\x82\xA4",                  // さとう
    "\x82\xBD\x82\xA9\x82\xCD\x82\xB5",          // たかはし
    "\x82\xA2\x82\xC6\x82\xA4",                  // いとう
    "\x82\xED\x82\xBD\x82\xC8\x82\xD7",          // わたなべ
    "\x83\x69\x83\x4A\x83\x80\x83\x89",          // ナカムラ
    "\x83\x52\x83\x6F\x83\x84\x83\x56",          // コバヤシ
    "\x8E\x52\x96\x7B",                          // 山本
    "\x8B\x67\x93\x63",                          // 吉田
    "\x83\x5C\x83\x74\x83\x67\x8D\x48\x96\x5B",  // ソフト工房 (ソ ends in 0x5C)
    "\x95\x5C\x8E\xA6",                          // 表示 (表 ends in 0x5C)
    "\x82\xAB\x82\xCC\x82\xB1",                  // きのこ
    "\x82\x60\x82\x61\x82\x62",                  // ＡＢＣ
    "\x82\x6A\x82\x60\x82\x73\x82\x6E",          // ＫＡＴＯ
    "\xB6\xC0\xB6\xC5",                          // ｶﾀｶﾅ
    "\xD4\xCF\xC0\xDE",                          // ﾔﾏﾀﾞ
    "\xBD\xBD\xDE\xB7",                          // ｽｽﾞｷ
    "\xCA\xDF\xBF\xBA\xDD",                      // ﾊﾟｿｺﾝ
    "\xB6\xDE\xDD\xC0\xDE\xD1",                  // ｶﾞﾝﾀﾞﾑ
    "kato",
    "Taro",
    "NetRunner",
    "MIKE",
    "yoshi",
    "pc98user",
    "moonlight",
    "BBS-LOVER",
};
constexpr std::uint32_t kHandleCount = sizeof kHandles / sizeof kHandles[0];

// A level as a real host has them: mostly 1 to 3.
std::int16_t levelOf(Dice& dice) {
  const std::uint32_t r = dice.below(100);
  if (r < 35) return 1;
  if (r < 70) return 2;
  if (r < 85) return 3;
  if (r < 92) return 4;
  if (r < 97) return 5;
  if (r < 99) return 6;
  return 7;
}

// Member `n` of a file of `records`, from the first five on: signed up in
// its turn over the years, erased (one in twelve, and the last few), or a
// member of its level with its counters of the last month it was counted.
void makeMember(long n, long records, const kx::HostConfig& config, kx::MemberRecord& record) {
  Dice dice(static_cast<std::uint64_t>(n));
  record.reset(&config);
  record.recordNo = static_cast<std::int32_t>(n);
  const long span = records > 5 ? records - 5 : 1;
  const std::int64_t step = (static_cast<std::int64_t>(kNow) - kFirstSignUps) / span;
  const std::int32_t signedUp = static_cast<std::int32_t>(
      kFirstSignUps + step * (n - 5) + dice.below(static_cast<std::uint32_t>(step > 1 ? step : 1)));
  const bool erased = n >= records - kErasedAtTheEnd || dice.below(12) == 0;
  if (erased) {
    // As mbzap leaves a record: no handle, level 0, every stamp the time of the erase.
    const std::int32_t at = dice.between(signedUp, kNow);
    record.setLevel(0);
    record.createdTime = kx::TimeStamp(at);
    record.countersTime = kx::TimeStamp(at);
    record.thirdTime = kx::TimeStamp(at);
    return;
  }
  std::string handle = kHandles[dice.below(kHandleCount)];
  if (dice.below(3) == 0) handle += std::to_string(n % 100);
  record.handle.assign(handle.c_str());
  const std::int16_t level = levelOf(dice);
  record.setLevel(level);
  record.createdTime = kx::TimeStamp(signedUp);
  record.thirdTime = kx::TimeStamp(signedUp);
  // A level-1 sign-up mostly never came back: counted in the month it signed
  // up in. The others were counted in some month since, most of them lately.
  std::int32_t counted = signedUp;
  if (level > 1 || dice.below(3) == 0) {
    const std::int32_t lately = kNow - 3 * 365 * kDay;
    counted = dice.between(dice.below(4) == 0 || signedUp > lately ? signedUp : lately, kNow);
  }
  record.countersTime = kx::TimeStamp(counted);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return usage();
  const std::string folder = argv[1];
  long records = kDefaultRecords;
  if (argc == 3) {
    char* end = nullptr;
    errno = 0;
    records = std::strtol(argv[2], &end, 10);
    if (errno != 0 || *end != '\0' || records < 1 || records > 1048576) return usage();
  }
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) return fail(folder, made.value());

  // The configuration of a program file in that folder.
  kx::HostConfig config(folder + "/mbzap");
  config.sysopId.assign("SYSOP");
  config.guestId.assign("GUEST");
  config.idPrefix.assign("AB");
  config.newMemberCode.assign("welcome");
  errno = 0;
  if (config.save() != 0) return fail(folder + "/KX.BIN", errno);

  char path[kx::kMaxPath];
  if (config.homePath(path, sizeof path, "ID.DAT") == nullptr) {
    return fail(folder + "/ID.DAT", ENAMETOOLONG);
  }
  std::remove(path);
  kx::DefaultStore::instance().bind(path, kx::MemberIdNames::of(config));
  // The SYSOP, then the first sign-ups: yamada, suzuki, tanaka (hiragana)
  // and KATO, members of level 2 who are counted still.
  const struct {
    const char* handle;
    std::int32_t signedUp;
  } first[] = {
      {"\x83\x56\x83\x58\x83\x65\x83\x80", kOpened},  // システム (system)
      {"\x82\xE2\x82\xDC\x82\xBE", 794491800},        // やまだ, 1995-03-06 21:10:00
      {"\x82\xB7\x82\xB8\x82\xAB", 794536212},        // すずき, 1995-03-07 09:30:12
      {"\x82\xBD\x82\xC8\x82\xA9", 795696300},        // たなか, 1995-03-20 19:45:00
      {"KATO", 796705200},                            // 1995-04-01 12:00:00
  };
  const long named = static_cast<long>(sizeof first / sizeof first[0]);
  for (long n = 0; n < records && n < named; ++n) {
    kx::MemberRecord record;
    record.reset(&config);
    record.handle.assign(first[n].handle);
    record.setLevel(2);
    record.createdTime = kx::TimeStamp(first[n].signedUp);
    record.thirdTime = kx::TimeStamp(first[n].signedUp);
    record.countersTime = kx::TimeStamp(kNow - static_cast<std::int32_t>(n) * 40 * kDay);
    errno = 0;
    if (!record.append(&config).done()) return fail(path, errno);
  }
  kx::DefaultStore::instance().unbind();
  if (records > named) {
    std::FILE* file = kx::platform().openFile(path, kx::FileMode::kUpdate);
    if (file == nullptr || std::fseek(file, 0, SEEK_END) != 0) return fail(path, errno);
    std::vector<unsigned char> block;
    kx::MemberRecord record;
    for (long n = named; n < records; ++n) {
      makeMember(n, records, config, record);
      kx::StoredMemberRecord stored = record;
      if (stored.scrambled != 0) kx::maskRecord(stored);
      block.insert(block.end(), stored.bytes(), stored.bytes() + kx::kRecordSize);
      if (block.size() >= (std::size_t{1} << 22) || n + 1 == records) {
        if (std::fwrite(block.data(), 1, block.size(), file) != block.size()) {
          const int error = errno;
          std::fclose(file);
          return fail(path, error);
        }
        block.clear();
      }
    }
    if (std::fclose(file) != 0) return fail(path, errno);
  }
  std::printf("sample host: %s (KX.BIN, ID.DAT with %ld records)\n", folder.c_str(), records);
  return 0;
}
