// The whole command, in process: arguments, the answer and both files come
// from the input, the home folder is one of two scratch folders taken in
// turn, so that every run follows one on another host. Whatever it is given,
// the run ends with 0 or 255 (--help and --version with 0 and nothing looked
// at, unless they are the value of --host, --from, --keep or --restore),
// leaves KX.BIN alone, and changes ID.DAT only in
// the two ways the command may: one member record (not the SYSOP's) turned
// into an erased member's empty record (several with --from), or the file
// cut before its last record when that was an erased member's (not record 0,
// and no partial record behind it; several such records with --trim); either
// only after a yes (or --yes). Nothing
// is made in the other host's folder (but the keep file --keep names), and
// the store is left unbound. The run's working folder is the scratch folder,
// so that a file it makes by a relative name goes when the scratch does.
//
// Input: four parts joined by the line "--8<--" (a newline before and after):
// the arguments (separated by zero bytes), standard input, KX.BIN, ID.DAT.
// A file whose part is missing does not exist.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "kx/config/host_config.h"
#include "kx/front/console.h"
#include "kx/front/mbzap/options.h"
#include "kx/front/messages.h"
#include "kx/member/member_record.h"
#include "kx/member/scramble.h"

namespace {

using kx::fuzz::Bytes;
using kx::fuzz::plainByte;
using kx::fuzz::plainLevel;

constexpr std::string_view kSeparator = "\n--8<--\n";
constexpr std::size_t kMaxArguments = 32;

constexpr std::size_t kRecordNo = offsetof(kx::StoredMemberRecord, recordNo);
constexpr std::size_t kCreatedTime = offsetof(kx::StoredMemberRecord, createdTime);
constexpr std::size_t kFlag = offsetof(kx::StoredMemberRecord, scrambled);

// The stored empty record of an erased member `n`: its number, level 0, the
// flag set, the three time stamps as they come, every other byte zero.
bool isErasedRecord(const std::uint8_t* stored, std::int32_t n) {
  if (stored[kFlag] != 1) return false;
  for (std::size_t i = 0; i < kx::kRecordSize; ++i) {
    const std::uint8_t b = plainByte(stored, i);
    if (i >= kRecordNo && i < kRecordNo + 4) {
      if (b != static_cast<std::uint8_t>(static_cast<std::uint32_t>(n) >> (8 * (i - kRecordNo)))) {
        return false;
      }
    } else if (i >= kCreatedTime && i < kCreatedTime + 12) {
      continue;
    } else if (i != kFlag && b != 0) {
      return false;
    }
  }
  return true;
}

std::FILE* streamWith(std::string_view bytes) {
  std::FILE* f = std::tmpfile();
  KX_FUZZ_CHECK(f != nullptr);
  KX_FUZZ_CHECK(bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  std::rewind(f);
  return f;
}

std::string contentOf(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char block[4096];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) text.append(block, n);
  std::fclose(f);
  return text;
}

void writePart(const std::string& path, std::string_view bytes) {
  kx::fuzz::writeFile(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// What the arguments allow a run to change.
struct Allowed {
  bool yes = false;   // the answer or --yes said yes
  bool many = false;  // --from: several members erased
  bool trim = false;  // --trim: several records removed from the end
};

// What ID.DAT may have become.
void checkMemberFile(const std::optional<Bytes>& before, const std::optional<Bytes>& after,
                     bool configLoads, const Allowed& allowed) {
  if (!configLoads) {
    // The run ends before the member file is looked at.
    KX_FUZZ_CHECK(after == before);
    return;
  }
  // An absent file stays absent (the usage and the /l-with-ID refusal come
  // before the file is looked at) or is created empty by the count.
  if (!after) {
    KX_FUZZ_CHECK(!before);
    return;
  }
  const Bytes old = before.value_or(Bytes());
  if (*after == old) return;
  KX_FUZZ_CHECK(allowed.yes);
  const std::size_t count = old.size() / kx::kRecordSize;
  if (after->size() == old.size()) {
    // An erase: one record (some with --from), each now an erased member's.
    std::size_t changed = 0;
    for (std::size_t n = 0; n < count; ++n) {
      const std::size_t at = n * kx::kRecordSize;
      if (std::memcmp(after->data() + at, old.data() + at, kx::kRecordSize) == 0) continue;
      KX_FUZZ_CHECK(n >= 1);
      KX_FUZZ_CHECK(isErasedRecord(after->data() + at, static_cast<std::int32_t>(n)));
      ++changed;
    }
    KX_FUZZ_CHECK(changed == 1 || (allowed.many && changed > 1));
    KX_FUZZ_CHECK(std::equal(old.begin() + count * kx::kRecordSize, old.end(),
                             after->begin() + count * kx::kRecordSize));
    return;
  }
  // A removal: the file ends where a whole record began, and every record
  // cut (one, some with --trim) was an erased member's, never record 0, with
  // no partial record behind them.
  KX_FUZZ_CHECK(old.size() == count * kx::kRecordSize);
  KX_FUZZ_CHECK(after->size() % kx::kRecordSize == 0 && after->size() < old.size());
  const std::size_t kept = after->size() / kx::kRecordSize;
  KX_FUZZ_CHECK(kept >= 1 && (kept == count - 1 || allowed.trim));
  KX_FUZZ_CHECK(std::equal(after->begin(), after->end(), old.begin()));
  for (std::size_t n = kept; n < count; ++n) {
    KX_FUZZ_CHECK(plainLevel(old.data() + n * kx::kRecordSize) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> parts = kx::fuzz::splitInput(data, size, kSeparator, 4);
  // Two host folders, taken in turn, so that each run follows one on another
  // host in the same process: it must work on its own host alone.
  static unsigned runs = 0;
  static const bool inScratch = ::chdir(kx::fuzz::scratchFolder().c_str()) == 0;
  KX_FUZZ_CHECK(inScratch);
  const std::string hosts[2] = {kx::fuzz::scratchFolder() + "/host-a",
                                kx::fuzz::scratchFolder() + "/host-b"};
  const std::string& folder = hosts[runs % 2];
  const std::string& otherFolder = hosts[(runs + 1) % 2];
  ++runs;
  KX_FUZZ_CHECK(::mkdir(folder.c_str(), 0700) == 0 && ::mkdir(otherFolder.c_str(), 0700) == 0);
  const std::string configPath = folder + "/KX.BIN";
  const std::string memberPath = folder + "/ID.DAT";
  const std::string programPath = folder + "/mbzap";

  // The arguments, the program's own path first.
  std::vector<std::string> arguments{programPath};
  std::string_view argText = parts[0];
  while (arguments.size() <= kMaxArguments) {
    const std::size_t end = argText.find('\0');
    arguments.emplace_back(argText.substr(0, end));
    if (end == std::string_view::npos) break;
    argText.remove_prefix(end + 1);
  }
  std::vector<const char*> argv;
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  const std::string_view answer = parts.size() > 1 ? parts[1] : std::string_view();
  if (parts.size() > 2) writePart(configPath, parts[2]);
  if (parts.size() > 3) writePart(memberPath, parts[3]);
  const auto configBefore = kx::fuzz::readFile(configPath);
  const auto memberBefore = kx::fuzz::readFile(memberPath);

  kx::Console console;
  console.in = streamWith(answer);
  console.out = std::tmpfile();
  console.err = std::tmpfile();
  KX_FUZZ_CHECK(console.out != nullptr && console.err != nullptr);
  const int status =
      kx::runProgram(static_cast<int>(arguments.size()), argv.data(), programPath, console);
  std::fclose(console.in);
  const std::string out = contentOf(console.out);
  const std::string err = contentOf(console.err);

  KX_FUZZ_CHECK(status == kx::kExitSuccess || status == kx::kExitFailure);
  // --help and --version, whole arguments anywhere but as the value of
  // an option that takes one (the argument after it), are answered before
  // anything is loaded: status 0, the usage or the version, no banner.
  const auto takesValue = [](const std::string& a) {
    return a == "--host" || a == "--from" || a == "--keep" || a == "--restore";
  };
  const char* longOption = nullptr;
  bool keepGiven = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (longOption == nullptr && (arguments[i] == "--help" || arguments[i] == "--version")) {
      longOption = argv[i];
    }
    if (arguments[i] == "--keep" || arguments[i].rfind("--keep=", 0) == 0) keepGiven = true;
    if (takesValue(arguments[i])) ++i;
  }
  if (longOption != nullptr) {
    KX_FUZZ_CHECK(status == kx::kExitSuccess && err.empty());
    const bool help = std::string_view(longOption) == "--help";
    const std::string_view start = help ? kx::messages::kUsage : "mbzap ";
    KX_FUZZ_CHECK(out.compare(0, start.size(), start) == 0);
    KX_FUZZ_CHECK(kx::fuzz::readFile(configPath) == configBefore);
    KX_FUZZ_CHECK(kx::fuzz::readFile(memberPath) == memberBefore);
  } else {
    KX_FUZZ_CHECK(out.compare(0, std::strlen(kx::messages::kBanner), kx::messages::kBanner) == 0);
  }
  // A refusal or an error is always told.
  if (status == kx::kExitFailure) {
    KX_FUZZ_CHECK(!err.empty() || out.find(kx::messages::kConfigFaulty) != std::string::npos);
  }
  // Nothing was made in the other host's folder, unless --keep named a file there.
  KX_FUZZ_CHECK(keepGiven || kx::fuzz::folderIsEmpty(otherFolder));

  KX_FUZZ_CHECK(kx::fuzz::readFile(configPath) == configBefore);
  const bool configLoads = configBefore && configBefore->size() >= kx::kHostConfigSize;
  Allowed allowed;
  allowed.yes = !answer.empty() && (answer[0] == 'Y' || answer[0] == 'y');
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "--yes") allowed.yes = true;
    if (a == "--trim") allowed.trim = true;
    if (a.rfind("--from=", 0) == 0) allowed.many = true;
    if (a == "--from") allowed.many = true;
    if (takesValue(a)) ++i;  // its value, whatever it looks like
  }
  checkMemberFile(memberBefore, kx::fuzz::readFile(memberPath), configLoads, allowed);

  kx::fuzz::clearScratchFolder();
  return 0;
}
