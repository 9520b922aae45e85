#include "kx/sys/whole_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace kx {
namespace {

// A file of `bytes` that a step reads or writes at most `part` bytes of at a
// time, and that fails with EIO at the `failAt`-th step (0: never).
struct Stepper {
  std::string bytes;
  std::size_t part;
  int failAt = 0;
  std::vector<std::int64_t> offsets;  // where each step began

  std::int64_t read(std::int64_t at, char* to, std::size_t want) {
    offsets.push_back(at);
    if (static_cast<int>(offsets.size()) == failAt) {
      errno = EIO;
      return -1;
    }
    const auto from = static_cast<std::size_t>(at);
    if (from >= bytes.size()) return 0;
    const std::size_t n = std::min({want, part, bytes.size() - from});
    std::memcpy(to, bytes.data() + from, n);
    return static_cast<std::int64_t>(n);
  }

  std::int64_t write(std::int64_t at, const char* from, std::size_t want) {
    offsets.push_back(at);
    if (static_cast<int>(offsets.size()) == failAt) {
      errno = EIO;
      return -1;
    }
    const std::size_t n = std::min(want, part);
    const auto to = static_cast<std::size_t>(at);
    if (bytes.size() < to + n) bytes.resize(to + n, '\0');
    bytes.replace(to, n, from, n);
    return static_cast<std::int64_t>(n);
  }
};

TEST(WholeTransfer, AReadGoesOnPartByPartToItsSizeOrTheEnd) {
  const struct {
    const char* what;
    std::size_t part;
    std::int64_t offset;
    std::size_t size;
    int failAt;
    std::int64_t result;
    std::string got;
    std::vector<std::int64_t> offsets;
  } cases[] = {
      {"in one part", 16, 2, 5, 0, 5, "cdefg", {2}},
      {"in parts of 2", 2, 1, 5, 0, 5, "bcdef", {1, 3, 5}},
      {"cut by the end", 3, 6, 8, 0, 4, "ghij", {6, 9, 10}},
      {"past the end", 3, 12, 4, 0, 0, "", {12}},
      {"a failure after a part", 2, 0, 6, 2, -1, "ab", {0, 2}},
  };
  for (const auto& c : cases) {
    Stepper file{"abcdefghij", c.part, c.failAt, {}};
    char buffer[16] = {};
    errno = 0;
    const std::int64_t n = readWhole(
        c.offset, buffer, c.size,
        [&](std::int64_t at, char* to, std::size_t want) { return file.read(at, to, want); });
    EXPECT_EQ(n, c.result) << c.what;
    EXPECT_EQ(std::string(buffer), c.got) << c.what;
    EXPECT_EQ(file.offsets, c.offsets) << c.what;
    if (n < 0) {
      EXPECT_EQ(errno, EIO) << c.what;
    }
  }
}

TEST(WholeTransfer, AWriteGoesOnPartByPartAndAStepThatWritesNothingFails) {
  Stepper file{"..........", 3, 0, {}};
  const auto write = [&](std::int64_t offset, const char* text) {
    file.offsets.clear();
    return writeWhole(offset, text, std::strlen(text),
                      [&](std::int64_t at, const char* from, std::size_t want) {
                        return file.write(at, from, want);
                      });
  };
  EXPECT_EQ(write(1, "ABCDEFG"), 0);
  EXPECT_EQ(file.bytes, ".ABCDEFG..");
  EXPECT_EQ(file.offsets, (std::vector<std::int64_t>{1, 4, 7}));
  EXPECT_EQ(write(8, "xyz"), 0);  // on past the end
  EXPECT_EQ(file.bytes, ".ABCDEFGxyz");
  file.failAt = 2;
  errno = 0;
  EXPECT_EQ(write(0, "0123456"), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(file.offsets, (std::vector<std::int64_t>{0, 3}));
  // A step that takes nothing would loop for ever: it is a failure.
  file.failAt = 0;
  file.part = 0;
  errno = 0;
  EXPECT_EQ(write(0, "z"), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(file.offsets.size(), 1u);
}

}  // namespace
}  // namespace kx
