/*
 * Runs the path rules of both styles on one machine, which works because the style is an argument.
 * Tables of cases feed the joining and folder tests, one test per row, while buffer limits and
 * trailing separators have tests of their own. Paths with double-byte characters recur because
 * their second byte can equal the backslash: the DOS rules must step over it, and to the POSIX
 * rules a backslash is an ordinary byte.
 */
#include "kx/sys/path_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace kx {
namespace {

struct JoinCase {
  PathStyle style;
  std::string dir;
  std::string name;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// JoinCase; a failing row is then shown by its style and inputs.
void PrintTo(const JoinCase& c, std::ostream* os) {
  *os << (c.style == PathStyle::kDos ? "dos '" : "posix '") << c.dir << "' + '" << c.name << "'";
}

class JoinPathTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinPathTest, JoinsFolderAndName) {
  const JoinCase& c = GetParam();
  char out[64];
  // Filled with a visible byte so that a missing terminator shows in the comparison instead of
  // being hidden by zeros.
  std::memset(out, 'X', sizeof out);
  ASSERT_EQ(joinPathWith(c.style, out, sizeof out, c.dir.c_str(), c.name.c_str()), out);
  EXPECT_EQ(std::string(out), c.expected);
}

// "\x83\x5C" is the katakana so: its second byte is the backslash byte.
INSTANTIATE_TEST_SUITE_P(
    Rules, JoinPathTest,
    ::testing::Values(JoinCase{PathStyle::kDos, "", "KX.BIN", "KX.BIN"},
                      JoinCase{PathStyle::kDos, "C:", "KX.BIN", "C:\\KX.BIN"},
                      JoinCase{PathStyle::kDos, "C:\\HOST", "KX.BIN", "C:\\HOST\\KX.BIN"},
                      JoinCase{PathStyle::kDos, "C:\\", "KX.BIN", "C:\\KX.BIN"},
                      JoinCase{PathStyle::kDos, "C:\\HOST\\", "ID.DAT", "C:\\HOST\\ID.DAT"},
                      JoinCase{PathStyle::kDos, "C:\\HOST", "", "C:\\HOST\\"},
                      JoinCase{PathStyle::kDos, "", "", ""},
                      JoinCase{PathStyle::kDos, "C:/HOST/", "A", "C:/HOST/\\A"},
                      JoinCase{PathStyle::kDos, "C:\\\x83\x5C", "ID.DAT", "C:\\\x83\x5C\\ID.DAT"},
                      JoinCase{PathStyle::kDos, "C:\\\x83\x5C\\", "ID.DAT", "C:\\\x83\x5C\\ID.DAT"},
                      JoinCase{PathStyle::kDos, "C:\\\xA5\\", "B", "C:\\\xA5\\B"},
                      JoinCase{PathStyle::kPosix, "", "KX.BIN", "KX.BIN"},
                      JoinCase{PathStyle::kPosix, "/", "KX.BIN", "/KX.BIN"},
                      JoinCase{PathStyle::kPosix, "/srv/host", "ID.DAT", "/srv/host/ID.DAT"},
                      JoinCase{PathStyle::kPosix, "/srv/host/", "ID.DAT", "/srv/host/ID.DAT"},
                      JoinCase{PathStyle::kPosix, "/srv/\x83\x5C", "ID.DAT", "/srv/\x83\x5C/ID.DAT"},
                      JoinCase{PathStyle::kPosix, "/srv/a\\", "ID.DAT", "/srv/a\\/ID.DAT"},
                      JoinCase{PathStyle::kPosix, "/srv", "", "/srv/"}));

TEST(JoinPath, RefusesAPathThatDoesNotFitAndWritesNothingPastTheBuffer) {
  // "/ab" + "/" + "cd" needs 6 characters and the terminator.
  char out[8];
  std::memset(out, 'X', sizeof out);
  EXPECT_EQ(joinPathWith(PathStyle::kPosix, out, 6, "/ab", "cd"), nullptr);
  // The length is given on both sides because the expected bytes begin with a terminator, which
  // would otherwise end the text at once.
  EXPECT_EQ(std::string(out, 8), std::string("\0XXXXXXX", 8));
  // The path has 6 characters and is refused only when its length reaches the size: 6 < 7 fits
  // exactly, 6 >= 6 above does not.
  EXPECT_EQ(joinPathWith(PathStyle::kPosix, out, 7, "/ab", "cd"), out);
  EXPECT_STREQ(out, "/ab/cd");
  // With size 0 there is no room even for the terminator, so the slash left by the join before
  // must survive.
  EXPECT_EQ(joinPathWith(PathStyle::kPosix, out, 0, "", ""), nullptr);
  EXPECT_EQ(out[0], '/');
}

struct FolderCase {
  PathStyle style;
  std::string programPath;
  std::string folder;
};

void PrintTo(const FolderCase& c, std::ostream* os) {
  *os << (c.style == PathStyle::kDos ? "dos '" : "posix '") << c.programPath << "'";
}

class FolderOfTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderOfTest, TakesTheHomeFolderFromTheProgramPath) {
  EXPECT_EQ(folderOf(GetParam().style, GetParam().programPath), GetParam().folder);
}

// In the row with so.EXE the last real separator is at index 7, which leaves the 7 bytes C:\HOST;
// cutting at the 0x5C at index 9 would leave half a character behind.
INSTANTIATE_TEST_SUITE_P(
    Rules, FolderOfTest,
    ::testing::Values(FolderCase{PathStyle::kDos, "C:\\HOST\\MBZAP.EXE", "C:\\HOST"},
                      FolderCase{PathStyle::kDos, "C:\\MBZAP.EXE", "C:"},
                      FolderCase{PathStyle::kDos, "A:MBZAP.EXE", "A:"},
                      FolderCase{PathStyle::kDos, "MBZAP.EXE", ""},
                      FolderCase{PathStyle::kDos, "\\MBZAP.EXE", ""},
                      FolderCase{PathStyle::kDos, "C:\\\x83\x5C\\MBZAP.EXE", "C:\\\x83\x5C"},
                      // A name ending in so: its backslash byte is no separator.
                      FolderCase{PathStyle::kDos, "C:\\HOST\\\x83\x5C.EXE", "C:\\HOST"},
                      FolderCase{PathStyle::kPosix, "/srv/host/mbzap", "/srv/host"},
                      FolderCase{PathStyle::kPosix, "/mbzap", "/"},
                      FolderCase{PathStyle::kPosix, "mbzap", ""},
                      FolderCase{PathStyle::kPosix, "/srv/a\\b/mbzap", "/srv/a\\b"}));

TEST(EndsWithSeparator, SeesTheTrailByteOfADoubleByteCharacterAsPartOfIt) {
  EXPECT_TRUE(endsWithSeparator(PathStyle::kDos, "C:\\"));
  // The last separator is at index 2 but the text ends at index 4, so it does not count as
  // trailing.
  EXPECT_FALSE(endsWithSeparator(PathStyle::kDos, "C:\\\x83\x5C"));
  EXPECT_TRUE(endsWithSeparator(PathStyle::kDos, "\x83\x5C\\"));
  // 0x5C after a byte that cannot lead a pair is a separator.
  EXPECT_TRUE(endsWithSeparator(PathStyle::kDos, "\xA5\\"));
  EXPECT_FALSE(endsWithSeparator(PathStyle::kDos, ""));
  EXPECT_TRUE(endsWithSeparator(PathStyle::kPosix, "/"));
  EXPECT_FALSE(endsWithSeparator(PathStyle::kPosix, "/srv\\"));
}

}  // namespace
}  // namespace kx
