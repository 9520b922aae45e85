// Helpers of the fault and bad-input tests: the usual member file, and the
// check that a run kept its word about it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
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
::testing::AssertionResult keptItsWord(const Host& host, const Change& change,
                                       const RunResult& r, const Bytes& before,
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
