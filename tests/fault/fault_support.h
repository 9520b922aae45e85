// Helpers of the fault and bad-input tests: a host folder with the built
// program, and the check that a run kept its word about the member file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "expected_texts.h"
#include "test_support.h"

namespace kx::testing {

// Bytes of a record of ID.DAT.
inline constexpr std::size_t kRecord = 2048;

// The operation's short name, for the names of test cases.
const char* opName(Op op);

// A program on the PATH, or empty.
std::string findProgram(const std::string& name);

// A host folder: the built program, the usual KX.BIN, and ID.DAT as a test
// writes it. Made under `base` (the system's temporary folder when empty) and
// removed with everything in it.
class Host {
 public:
  explicit Host(const std::string& base = "");
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  const std::string& dir() const { return dir_; }
  const std::string& program() const { return program_; }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }
  std::string idDat() const { return file("ID.DAT"); }
  std::string kxBin() const { return file("KX.BIN"); }

  Bytes writeMembers(const std::vector<RecordBytes>& records) const;
  void writeMemberBytes(const Bytes& bytes) const;
  // ID.DAT now; nullopt when it is not a readable file.
  std::optional<Bytes> members() const;

  // Runs the program with `args` through `wrapper` (a command and its
  // arguments put in front, e.g. strace or setpriv; empty: the program itself).
  RunResult run(const std::vector<std::string>& args, std::optional<std::string> input,
                const std::vector<std::string>& wrapper = {},
                const std::map<std::string, std::string>& env = {}) const;

 private:
  std::string dir_;
  std::string program_;
};

// The usual member file: the SYSOP, members 1..3, and member 4 erased, so that
// both operations have something to change. Handles are Shift-JIS.
std::vector<RecordBytes> usualRecords();
std::string usualHandle(int n);

// The bytes of ID.DAT after the operation, when it is whole. For the erase the
// three time stamps are the time of the run: `newState` takes them from `now`
// (the file as found) when they lie in [from, to], so that the comparison is exact.
struct Change {
  Op op = Op::kErase;
  std::int32_t record = 0;  // the record erased or removed
  std::string id;           // as shown
  std::string handle;       // as shown
};
Bytes newState(const Change& change, const Bytes& before, const Bytes& now, std::int64_t from,
               std::int64_t to);

// The empty record of an erased member `n`, as stored, its stamps at `t`.
RecordBytes erasedRecord(std::int32_t n, std::int32_t t);

// Whether a run kept its word: status 0 only with the success text and the new
// file; otherwise status 255, one of the program's messages, and the file as
// before or as after. `killed`: the run was ended by SIGKILL on purpose, and
// then only the file counts.
::testing::AssertionResult keptItsWord(const Change& change, const RunResult& r,
                                       const Bytes& before, const std::optional<Bytes>& now,
                                       std::int64_t from, std::int64_t to, bool killed = false);

// ID.DAT holds exactly `expected`; else where it first differs.
::testing::AssertionResult sameFile(const std::optional<Bytes>& now, const Bytes& expected);

// Printable form of program output for failure messages (Shift-JIS shown as UTF-8).
std::string readable(const std::string& sjisText);

// True when this build runs under AddressSanitizer.
constexpr bool sanitized() {
#ifdef KX_FAULT_SANITIZED
  return true;
#else
  return false;
#endif
}

}  // namespace kx::testing
