/*
 * Checks the path builders over the six configured folders and the temporary file names. A table
 * pairs each builder with the field it has to read, and most tests loop over it, setting a field
 * directly and comparing the path that comes back. The others use one builder to probe the exact
 * buffer size and the range of temporary numbers. Expected paths are put together with the
 * platform's separator, so the same cases hold on each system.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kx/config/host_config.h"
#include "kx/sys/path_rules.h"

namespace kx {
namespace {

using Builder = char* (HostConfig::*)(char*, std::size_t, const char*) const;

const std::string kSep(1, separatorOf(kNativePathStyle));

struct FolderBuilder {
  const char* label;
  Builder build;
  // Points into the base class, where the folders are declared, yet applies to a HostConfig object
  // as well.
  DirText HostConfigImage::*field;
};

const FolderBuilder kBuilders[] = {
    {"dir1Path", &HostConfig::dir1Path, &HostConfigImage::dir1},
    {"dir2Path", &HostConfig::dir2Path, &HostConfigImage::dir2},
    {"dir3Path", &HostConfig::dir3Path, &HostConfigImage::dir3},
    {"dir4Path", &HostConfig::dir4Path, &HostConfigImage::dir4},
    {"dir5Path", &HostConfig::dir5Path, &HostConfigImage::dir5},
    {"dir6Path", &HostConfig::dir6Path, &HostConfigImage::dir6},
};

// Every folder set to a text of its own, so that a builder taking the wrong
// field shows.
HostConfig configWithFolders() {
  HostConfig config("/h/mbzap");
  // Numbered in table order, so dir1 gets "d1" and dir6 gets "d6", each behind a separator; the
  // test below counts the same way.
  int n = 1;
  for (const FolderBuilder& b : kBuilders) {
    (config.*b.field).assign((kSep + "d" + std::to_string(n++)).c_str());
  }
  return config;
}

TEST(HostPaths, EachBuilderJoinsItsOwnFolder) {
  const HostConfig config = configWithFolders();
  int n = 1;
  for (const FolderBuilder& b : kBuilders) {
    char out[64];
    const std::string expected = kSep + "d" + std::to_string(n++) + kSep + "USER.DAT";
    EXPECT_EQ((config.*b.build)(out, sizeof out, "USER.DAT"), out) << b.label;
    EXPECT_EQ(std::string(out), expected) << b.label;
  }
}

TEST(HostPaths, FolderTexts) {
  struct Case {
    std::string dir;
    std::string name;
    std::string expected;
  };
  // A text of the full width has to come through uncut.
  const std::string full(DirText::kWidth, 'a');
  const Case cases[] = {
      {"", "USER.DAT", "USER.DAT"},
      {kSep + "tmp" + kSep + "x", "USER.DAT", kSep + "tmp" + kSep + "x" + kSep + "USER.DAT"},
      {kSep + "tmp" + kSep + "x" + kSep, "USER.DAT", kSep + "tmp" + kSep + "x" + kSep + "USER.DAT"},
      {kSep, "USER.DAT", kSep + "USER.DAT"},
      {full, "N", full + kSep + "N"},
  };
  // An empty folder gives the bare name, and a folder that already ends in a separator gets no
  // second one.
  for (const FolderBuilder& b : kBuilders) {
    for (const Case& c : cases) {
      // Built anew for each case with the other folders empty, so a builder reading the wrong one
      // would return the bare name.
      HostConfig config("/h/mbzap");
      (config.*b.field).assign(c.dir.c_str());
      char out[128];
      EXPECT_EQ((config.*b.build)(out, sizeof out, c.name.c_str()), out) << b.label << " " << c.dir;
      EXPECT_EQ(std::string(out), c.expected) << b.label << " " << c.dir;
    }
  }
}

TEST(HostPaths, UnterminatedFieldIsReadNoFurtherThanItsWidth) {
  // As a loaded image may hold it: every byte of the field set, the next
  // field right behind it.
  for (const FolderBuilder& b : kBuilders) {
    HostConfig config = configWithFolders();
    // Overwrites the terminator too. Reading on from dir1 would then add the text of dir2 to the
    // path.
    std::memset((config.*b.field).bytes, 'a', sizeof(DirText));
    char out[128];
    ASSERT_NE((config.*b.build)(out, sizeof out, "N"), nullptr) << b.label;
    EXPECT_EQ(std::string(out), std::string(DirText::kWidth, 'a') + kSep + "N") << b.label;
  }
}

TEST(HostPaths, PathThatDoesNotFitIsRefusedWithinTheBuffer) {
  const HostConfig config = configWithFolders();
  // 3 + 1 + 8 characters, so 13 bytes are enough with the terminator and 12 are not.
  const std::string expected = kSep + "d1" + kSep + "USER.DAT";  // 12 characters
  struct Case {
    std::size_t size;
    bool fits;
  };
  const Case cases[] = {{expected.size() + 1, true}, {expected.size(), false}, {1, false}};
  for (const Case& c : cases) {
    char out[32];
    // The marks show any write past the size passed in, although the array itself is larger.
    std::memset(out, '#', sizeof out);
    char* result = config.dir1Path(out, c.size, "USER.DAT");
    if (c.fits) {
      EXPECT_EQ(result, out);
      EXPECT_EQ(std::string(out), expected);
    } else {
      EXPECT_EQ(result, nullptr) << c.size;
      // A refused path leaves an empty string, not a cut one.
      EXPECT_EQ(out[0], '\0') << c.size;
    }
    for (std::size_t i = c.size; i < sizeof out; ++i) ASSERT_EQ(out[i], '#') << c.size;
  }
}

TEST(HostPaths, TempPathNames) {
  struct Case {
    std::int16_t number;
    const char* name;  // null: refused
  };
  // The four places of %04d include the minus sign, so -1 becomes "-001". Longer numbers are not
  // cut: "TEMP32767.BIN" and "TEMP-9999.BIN" have 13 characters and just fit 14 bytes with the
  // terminator, while -10000 would need 15.
  const Case cases[] = {
      {42, "TEMP0042.BIN"},     {7, "TEMP0007.BIN"},      {0, "TEMP0000.BIN"},
      {12345, "TEMP12345.BIN"}, {32767, "TEMP32767.BIN"}, {-1, "TEMP-001.BIN"},
      {-9999, "TEMP-9999.BIN"}, {-10000, nullptr},        {-32768, nullptr},
  };
  HostConfig config("/h/mbzap");
  const std::string dir = kSep + "tmp" + kSep + "x";
  config.dir5.assign(dir.c_str());
  // Would show up in the path if the name were joined to dir1 instead of dir5.
  config.dir1.assign("wrong");
  for (const Case& c : cases) {
    char out[64];
    char* result = config.tempPath(out, sizeof out, c.number);
    if (c.name == nullptr) {
      EXPECT_EQ(result, nullptr) << c.number;
      EXPECT_STREQ(out, "") << c.number;
    } else {
      EXPECT_EQ(result, out) << c.number;
      EXPECT_EQ(std::string(out), dir + kSep + c.name) << c.number;
    }
  }
}

TEST(HostPaths, TempPathInEmptyFolderOrTooSmallBuffer) {
  HostConfig config("/h/mbzap");
  char out[32];
  // dir5 is still empty from construction, so the name stands without a folder or separator.
  EXPECT_STREQ(config.tempPath(out, sizeof out, 42), "TEMP0042.BIN");
  EXPECT_EQ(config.tempPath(out, 12, 42), nullptr);  // "TEMP0042.BIN" needs 13 bytes
  EXPECT_STREQ(config.tempPath(out, 13, 42), "TEMP0042.BIN");
}

}  // namespace
}  // namespace kx
