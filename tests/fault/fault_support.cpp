/*
 * Builds the member file the fault tests start from, works out the exact bytes a change should
 * leave behind, and judges a finished run against them. The records from usualRecords are the
 * starting point. After a run, keptItsWord reads the file back and has newState derive the
 * expected result from the bytes before. It then weighs exit status, output and file together.
 * Comparisons are made on raw bytes, and readable only shapes the text of failure messages.
 */
#include "fault_support.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace kx::testing {

const char* opName(Op op) { return op == Op::kErase ? "erase" : "last"; }

std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  // The fallback list serves only an unset PATH; one that is set but empty yields no folders here
  // and leaves just the two tried below.
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin:/usr/sbin:/sbin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  for (const char* folder : {"/usr/sbin", "/sbin"}) {
    const std::string candidate = std::string(folder) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::string();
}

namespace {

// Indexed by record number, so usualHandle needs n in 0..4. Entry 0 is plain ASCII and is returned
// without conversion.
const char* const kHandles[] = {"SysopHandle", "やまだ", "すずき", "たなか", "KATO"};

// Each byte is widened to unsigned before its shift, so a high top byte never shifts into the sign
// of an int. Bytes 01 02 00 00 give 1 + 2 * 256 = 513.
std::int32_t little32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
      static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

std::string usualHandle(int n) { return n == 0 ? kHandles[0] : sjis(kHandles[n]); }

std::vector<RecordBytes> usualRecords() {
  std::vector<RecordBytes> records = {RecordBytes::member(0, usualHandle(0), 7)};
  for (int n = 1; n <= 4; ++n) records.push_back(RecordBytes::member(n, usualHandle(n)));
  records[4].level(0);
  return records;
}

RecordBytes erasedRecord(std::int32_t n, std::int32_t t) {
  RecordBytes r;
  // All three stamps carry the same time. newState reads the one at 275 back with the same mask,
  // so offset and mask must agree in both places.
  r.recordNo(n).level(0).stamp(275, t).stamp(279, t).stamp(283, t).scrambled(1).masked(kRecordMask);
  return r;
}

Bytes newState(const Change& change, const Bytes& before, const Bytes& now, std::int64_t from,
               std::int64_t to) {
  // Record 2 starts at byte 4096. Removing record 4 of five keeps the first 8192 of 10240 bytes.
  const std::size_t at = static_cast<std::size_t>(change.record) * kRecord;
  if (change.op == Op::kRemoveLast) return Bytes(before.begin(), before.begin() + at);
  // The stamp the run wrote, when it is one of the run's time.
  std::int64_t t = from;
  // A file too short to hold the whole record is not read for a stamp; `from` then stays in the
  // expected bytes.
  if (now.size() >= at + kRecord) {
    std::uint8_t stamp[4];
    for (std::size_t i = 0; i < 4; ++i) stamp[i] = now[at + 275 + i] ^ kRecordMask;
    const std::int64_t written = little32(stamp);
    // A stamp outside the run's time is not adopted, so the comparison fails on it. The other two
    // stamps must equal this first one to match.
    if (written >= from && written <= to) t = written;
  }
  Bytes after = before;
  const RecordBytes record = erasedRecord(change.record, static_cast<std::int32_t>(t));
  // Overwrites in place without growing the copy, so `before` must already hold the whole record.
  std::copy(record.bytes.begin(), record.bytes.end(), after.begin() + static_cast<long>(at));
  return after;
}

::testing::AssertionResult sameFile(const std::optional<Bytes>& now, const Bytes& expected) {
  if (!now) return ::testing::AssertionFailure() << "ID.DAT is gone or no file";
  if (*now == expected) return ::testing::AssertionSuccess();
  // Stops at the first difference or at the end of the shorter file: 8192 equal bytes against
  // 10240 expected report byte 8192, record 4.
  std::size_t at = 0;
  while (at < now->size() && at < expected.size() && (*now)[at] == expected[at]) ++at;
  return ::testing::AssertionFailure()
         << "ID.DAT differs from byte " << at << " on (record " << at / kRecord << "); it holds "
         << now->size() << " bytes, " << expected.size() << " expected";
}

std::string readable(const std::string& text) {
  return convertText(text, "UTF-8", "CP932").value_or(text);
}

::testing::AssertionResult keptItsWord(const Host& host, const Change& change, const RunResult& r,
                                       const Bytes& before, std::int64_t from, std::int64_t to,
                                       bool killed) {
  const std::optional<Bytes> now = host.members();
  const auto said = [&] {
    return " [status " + std::to_string(r.status) + ", signal " + std::to_string(r.signal) +
           ", out \"" + readable(r.out) + "\", err \"" + readable(r.err) + "\"]";
  };
  if (!now) return ::testing::AssertionFailure() << "ID.DAT is gone or no file" << said();
  const Bytes after = newState(change, before, *now, from, to);
  const bool isOld = *now == before;
  const bool isNew = *now == after;
  const auto neither = [&] {
    return "ID.DAT is neither as before nor as after (" + std::to_string(now->size()) +
           " bytes; before " + std::to_string(before.size()) + ", after " +
           std::to_string(after.size()) + ")";
  };
  // A run meant to be killed that ended on its own falls through and is held to the full checks.
  if (killed && r.signal == SIGKILL) {
    if (isOld || isNew) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "killed: " << neither() << said();
  }
  if (r.signal != 0) return ::testing::AssertionFailure() << "ended by a signal" << said();

  const std::string asked = banner() + question(change.op, change.id, change.handle);
  if (r.status == 0) {
    if (r.out != asked + done(change.op, change.id, change.handle) || !r.err.empty()) {
      return ::testing::AssertionFailure() << "status 0 without the success text" << said();
    }
    if (!isNew) {
      return ::testing::AssertionFailure()
             << "status 0, but " << (isOld ? "ID.DAT is unchanged" : neither()) << said();
    }
    return ::testing::AssertionSuccess();
  }
  if (r.status != 255) return ::testing::AssertionFailure() << "status is not 255" << said();
  // Each refusal is followed by the line about the file and why.
  const struct {
    // The faulty configuration is told on standard output, the other refusals on standard error.
    // Only the last comes after the question.
    std::string out, err, file;
  } messages[] = {
      {banner() + configFaulty(), "", host.kxBin()},
      {banner(), cannotOpen(), host.idDat()},
      {banner(), cannotRead(), host.idDat()},
      {asked, failed(change.op, change.id, change.handle), host.idDat()},
  };
  bool known = false;
  for (const auto& m : messages) {
    known = known || (r.out == m.out && refusedWhere(r.err, m.err, m.file));
  }
  if (!known) return ::testing::AssertionFailure() << "status 255 without its message" << said();
  // A refusal may leave either whole state, but not a mixture of the two.
  if (!isOld && !isNew) return ::testing::AssertionFailure() << neither() << said();
  return ::testing::AssertionSuccess();
}

}  // namespace kx::testing
