/*
 * Exercises the path, copy, folder, time and line-reading helpers, mostly through tables whose
 * rows carry an input and the result it must give. The pure text rules take the path style as an
 * argument, so both styles are checked on one host, and most of those buffers are prefilled or
 * compared whole. The other tests use real files under the fixture's temporary folder and look at
 * the outcome through stat or by reading the bytes back, not just through the return value.
 * Failure cases also check what must remain untouched: a destination, a missing folder, or the
 * bytes past a buffer's stated size.
 */
#include "kx/sys/file_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "kx/sys/platform.h"
#include "test_support.h"

namespace kx {
namespace {

using testing::Bytes;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// unique_ptr calls its deleter only for a non-null pointer, so a File made from a failed fopen is
// harmless and can be tested against nullptr.
struct CloseFile {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// Gives -1 when stat fails, which matches none of the times expected below, so a missing file
// shows up as a failed comparison.
std::int64_t modificationTime(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_mtime);
}

// The file is opened for reading so that its content survives; a "wb" stream would empty it. A
// failed ASSERT returns from this helper alone, and the calling test goes on with its failure
// recorded.
void setModificationTime(const std::string& path, std::int64_t t) {
  File f(std::fopen(path.c_str(), "rb"));
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(platform().setModificationTime(f.get(), t), 0);
}

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Neighbouring bytes differ by 31 modulo 256, so a dropped or shifted byte changes the comparison.
// The content starts 7, 38, 69; index 8 gives 255 and index 9 gives 286, stored as 30.
Bytes patterned(std::size_t size) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return b;
}

// GoogleTest builds a new fixture object for each test, so names such as "source" and "dest" can
// be reused between tests. Within one test they are shared by the rows of its table.
class FileHelpers : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_.file(name); }

  // A stream on a file holding `content`, opened as the host's readers open theirs.
  File stream(const std::string& content) {
    // Each call rewrites the same lines.txt, so a caller must be done with the previous stream
    // first; the loops below ensure it by keeping the File inside the loop body. Binary mode
    // matters where text mode would translate line ends, as one row expects "a\r" to keep its
    // carriage return.
    const std::string file = path("lines.txt");
    writeFile(file, content);
    return File(std::fopen(file.c_str(), "rb"));
  }

  TempDir dir_;
};

TEST(FileHelpersText, FolderPathRules) {
  struct Case {
    PathStyle style;
    std::string path;
    std::string expected;
  };
  // A result can be longer than its input: "" grows to one character and "C:" to three. Under the
  // POSIX style a backslash is an ordinary character, hence "a\\" stays whole. In the last row
  // only the final 0x5C goes, because the one before it is the second half of a double-byte
  // character.
  const Case cases[] = {
      {PathStyle::kPosix, "/srv/host/", "/srv/host"},
      {PathStyle::kPosix, "/srv/host", "/srv/host"},
      {PathStyle::kPosix, "/", "/"},
      {PathStyle::kPosix, "", "/"},
      {PathStyle::kPosix, "host", "host"},
      {PathStyle::kPosix, "a\\", "a\\"},
      {PathStyle::kDos, "C:\\DOS\\", "C:\\DOS"},
      {PathStyle::kDos, "C:\\DOS", "C:\\DOS"},
      {PathStyle::kDos, "C:\\", "C:\\"},
      {PathStyle::kDos, "C:", "C:\\"},
      {PathStyle::kDos, "\\", "\\"},
      {PathStyle::kDos, "", "\\"},
      // The katakana "so" ends in 0x5C, which is no separator.
      {PathStyle::kDos, "C:\\\x83\x5C", "C:\\\x83\x5C"},
      {PathStyle::kDos, "C:\\\x83\x5C\\", "C:\\\x83\x5C"},
  };
  for (const Case& c : cases) {
    char out[32];
    // Both sides are char pointers, so this compares addresses: success must return the caller's
    // own buffer. ASSERT stops here on null, before `out` is read as text.
    ASSERT_EQ(folderPathWith(c.style, out, sizeof out, c.path.c_str()), out) << c.path;
    EXPECT_EQ(std::string(out), c.expected) << c.path;
  }
}

TEST(FileHelpersText, FolderPathThatDoesNotFitIsRefused) {
  struct Case {
    std::string path;
    std::size_t size;
    bool fits;
  };
  // The size counts the terminator and is measured against the result, not the input. "/srv/host"
  // is 9 characters and needs 10 bytes, so 9 is refused, while the empty text becomes "/" and
  // needs 2.
  const Case cases[] = {
      {"/srv/host/", 10, true},  // fits once its separator is gone
      {"/srv/host", 9, false},
      {"", 2, true},
      {"", 1, false},
  };
  for (const Case& c : cases) {
    char out[16];
    std::memset(out, '#', sizeof out);
    char* result = folderPathWith(PathStyle::kPosix, out, c.size, c.path.c_str());
    EXPECT_EQ(result != nullptr, c.fits) << c.path << " " << c.size;
    if (!c.fits) {
      EXPECT_EQ(out[0], '\0') << c.path;
    }
    // The array is larger than the size passed in, so the '#' fill from c.size onwards reveals a
    // write past the stated end without the test itself overrunning.
    for (std::size_t i = c.size; i < sizeof out; ++i) ASSERT_EQ(out[i], '#') << c.path;
  }
}

TEST(FileHelpersText, CopyDirPathDropsTheTrailingSeparator) {
  struct Case {
    PathStyle style;
    std::string source;
    std::string expected;
  };
  // Unlike folderPathWith, the empty text stays empty here instead of becoming a root. "a:/" loses
  // its slash under the POSIX style, where a drive letter means nothing, while "C:\\" is a root
  // under DOS and keeps its separator.
  const Case cases[] = {
      {PathStyle::kPosix, "/", "/"},
      {PathStyle::kPosix, "/tmp/x/", "/tmp/x"},
      {PathStyle::kPosix, "/tmp/x", "/tmp/x"},
      {PathStyle::kPosix, "x", "x"},
      {PathStyle::kPosix, "", ""},
      {PathStyle::kPosix, "a:/", "a:"},
      {PathStyle::kDos, "C:\\", "C:\\"},
      {PathStyle::kDos, "C:\\DOS\\", "C:\\DOS"},
      {PathStyle::kDos, "DOS", "DOS"},
      {PathStyle::kDos, "", ""},
      {PathStyle::kDos, "\\", "\\"},
      {PathStyle::kDos, "\x83\x5C", "\x83\x5C"},
  };
  for (const Case& c : cases) {
    char out[32];
    EXPECT_EQ(copyDirPathWith(c.style, out, sizeof out, c.source.c_str()), 0) << c.source;
    EXPECT_EQ(std::string(out), c.expected) << c.source;
  }
}

TEST(FileHelpersText, CopyDirPathThatDoesNotFitIsRefused) {
  struct Case {
    const char* source;
    std::size_t size;
    int result;
    const char* text;
  };
  // copyDirPath takes no style, so the rows use the host's own separator. Six characters remain of
  // "/tmp/x/", which fit 7 bytes with the terminator; the same text in 6 bytes is refused.
  const Case cases[] = {
#ifdef _WIN32
      {"\\tmp\\x\\", 7, 0, "\\tmp\\x"},
      {"\\tmp\\x", 6, -1, ""},
#else
      {"/tmp/x/", 7, 0, "/tmp/x"},
      {"/tmp/x", 6, -1, ""},
#endif
      {"", 1, 0, ""},
  };
  for (const Case& c : cases) {
    char out[16];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(copyDirPath(out, c.size, c.source), c.result) << c.source;
    EXPECT_STREQ(out, c.text) << c.source;
    for (std::size_t i = c.size; i < sizeof out; ++i) ASSERT_EQ(out[i], '#') << c.source;
  }
  // With size 0 there is no room even for the terminator, so the failure must leave the single
  // byte as it was.
  char none = '#';
  EXPECT_EQ(copyDirPath(&none, 0, "x"), -1);
  EXPECT_EQ(none, '#');
}

TEST_F(FileHelpers, ExistenceTests) {
  writeFile(path("file"), "data");
  writeFile(path("empty"), "");
  ASSERT_EQ(testing::makeFolder(path("folder")), 0);
  struct Case {
    std::string path;
    int dir;
    int file;
  };
  // The two answers are independent: a file's name with a trailing "/" is neither a folder nor a
  // file, so 0 from dirExists does not imply that a file is there.
  const Case cases[] = {
      {path("folder"), 1, 0},
      {path("folder") + "/", 1, 0},
      {path("file"), 0, 1},
      {path("file") + "/", 0, 0},
      {path("empty"), 0, 1},
      {path("missing"), 0, 0},
      {"/", 1, 0},
      {"", 1, 0},  // names the root
#ifdef _WIN32
      // A drive alone names its root.
      {"C:", 1, 0},
      {"C:\\", 1, 0},
      {"\\", 1, 0},
#endif
      // Longer than any path buffer: refused, whatever it names.
      {path("folder") + std::string(kMaxPath, '/'), 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dirExists(c.path.c_str()), c.dir) << c.path.substr(0, 80);
    EXPECT_EQ(fileExists(c.path.c_str()), c.file) << c.path.substr(0, 80);
  }
}

// Levels are split at the native separator alone.
const std::string S(1, testing::kSeparator);

TEST_F(FileHelpers, MakeDirPathMakesEveryLevel) {
  const std::string top = path("a");
  EXPECT_EQ(makeDirPath((top + S + "b" + S + "c").c_str()), 0);
  EXPECT_TRUE(isFolder(top));
  EXPECT_TRUE(isFolder(top + S + "b"));
  EXPECT_TRUE(isFolder(top + S + "b" + S + "c"));

  EXPECT_EQ(makeDirPath((top + S + "x" + S + "y" + S).c_str()), 0);
  EXPECT_TRUE(isFolder(top + S + "x" + S + "y"));

  // An existing folder is left as it is.
  writeFile(top + S + "b" + S + "c" + S + "keep", "kept");
  // The return value is 0 for a folder that already existed too, so the file inside is what shows
  // that it was not replaced.
  EXPECT_EQ(makeDirPath((top + S + "b" + S + "c").c_str()), 0);
  EXPECT_EQ(readFile(top + S + "b" + S + "c" + S + "keep"), Bytes({'k', 'e', 'p', 't'}));
}

TEST_F(FileHelpers, MakeDirPathFailures) {
  writeFile(path("file"), "data");
  // Deep enough to pass the platform's limit; a cut path would make its first levels.
  std::string tooLong = path("deep");
  while (tooLong.size() < kMaxPath + 10) tooLong += S + "level";
  // The three rows fail for different reasons: the name is taken by a file, a file stands where a
  // parent folder is needed, and the path is too long.
  const std::string cases[] = {path("file"), path("file") + S + "sub", tooLong};
  for (const std::string& c : cases) {
    EXPECT_EQ(makeDirPath(c.c_str()), -1) << c.substr(0, 80);
  }
  // Checks that the length is refused before the first level is made, so that no partial chain of
  // folders is left behind.
  EXPECT_FALSE(testing::exists(path("deep")));
}

TEST_F(FileHelpers, SetFileTimeRoundsTheSecondDownToEven) {
  struct Case {
    int year, month, day, hour, minute, second;
    int storedSecond;
  };
  // The rows cover odd and even seconds at both ends of a minute. The 2038 row lies days before
  // the largest 32-bit time stamp, so the cast to std::int32_t below still holds it.
  const Case cases[] = {
      {2023, 5, 10, 10, 15, 59, 58},
      {2023, 5, 10, 10, 15, 58, 58},
      {2023, 5, 10, 10, 15, 1, 0},
      {2023, 5, 10, 10, 15, 0, 0},
      {2038, 1, 1, 0, 0, 1, 0},
      // Before 1980: a DOS directory entry cannot hold it, the file system can.
      {1975, 6, 1, 10, 15, 59, 58},
  };
  const std::string file = path("stamped");
  writeFile(file, "content");
  for (const Case& c : cases) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so May 2023 is stored as 123 and 4.
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = c.hour;
    tm.tm_min = c.minute;
    tm.tm_sec = c.second;
    // A negative value marks daylight saving as unknown, so the conversion has to work it out for
    // the date instead of being told a wrong answer.
    tm.tm_isdst = -1;
    const std::int64_t t = platform().fromLocalTime(&tm);
    ASSERT_NE(t, -1);
    ASSERT_EQ(setFileTime(file.c_str(), static_cast<std::int32_t>(t)), 0) << c.year;

    const std::int64_t mtime = modificationTime(file);
    // For second 59 stored as 58 the file must read t - 1; for an even second it must read t
    // exactly. Comparing whole time stamps also catches a shift by an hour or a day.
    EXPECT_EQ(mtime, t - (c.second - c.storedSecond)) << c.year;
    std::tm stored{};
    ASSERT_TRUE(platform().toLocalTime(mtime, &stored));
    EXPECT_EQ(stored.tm_year, c.year - 1900);
    EXPECT_EQ(stored.tm_mon, c.month - 1);
    EXPECT_EQ(stored.tm_mday, c.day);
    EXPECT_EQ(stored.tm_hour, c.hour);
    EXPECT_EQ(stored.tm_min, c.minute);
    EXPECT_EQ(stored.tm_sec, c.storedSecond) << c.year;
  }
  // Stamping needs an open file, so this makes sure that none of the passes emptied or altered the
  // content.
  EXPECT_EQ(readFile(file), Bytes({'c', 'o', 'n', 't', 'e', 'n', 't'}));
}

TEST_F(FileHelpers, SetFileTimeWithoutAFile) {
  ASSERT_EQ(testing::makeFolder(path("folder")), 0);
  const std::int32_t stamp = 1700000000;
  EXPECT_EQ(setFileTime(path("missing").c_str(), stamp), -1);
  EXPECT_FALSE(testing::exists(path("missing")));
  EXPECT_EQ(setFileTime(path("folder").c_str(), stamp), -1);
}

TEST_F(FileHelpers, CopyFileKeepsBytesAndTime) {
  struct Case {
    std::size_t size;
    std::size_t oldDestSize;  // a destination there before, longer than the copy
  };
  // The sizes sit around the block loop: nothing, one byte, exactly one block, and 2 * 8192 + 123
  // = 16507 bytes, which is two full blocks and a partial one. The last two rows copy over 30000
  // older bytes, so a destination that was not emptied would keep a tail of 0xEE.
  const Case cases[] = {
      {0, 0}, {1, 0}, {kCopyBufferSize, 0}, {2 * kCopyBufferSize + 123, 0}, {0, 30000}, {10, 30000},
  };
  const std::int64_t sourceTime = 1500000001;  // odd: the copy keeps the very second
  for (const Case& c : cases) {
    const std::string source = path("source");
    const std::string dest = path("dest");
    writeFile(source, patterned(c.size));
    // This must follow the write, which would otherwise renew the time.
    setModificationTime(source, sourceTime);
    if (c.oldDestSize != 0) {
      writeFile(dest, Bytes(c.oldDestSize, 0xEE));
    } else {
      // Removes the copy of the previous row so that this one has to create its destination. The
      // result is ignored because on the first row there is nothing to remove.
      std::remove(dest.c_str());
    }
    EXPECT_EQ(copyFile(dest.c_str(), source.c_str()), 0) << c.size;
    EXPECT_EQ(readFile(dest), patterned(c.size)) << c.size;
    EXPECT_EQ(modificationTime(dest), sourceTime) << c.size;
    EXPECT_EQ(readFile(source), patterned(c.size)) << c.size;
  }
}

TEST_F(FileHelpers, CopyFileThatCannotOpen) {
  writeFile(path("source"), "data");
  // A missing source must be noticed before the destination is created, or an empty "dest" would
  // be left. The second call shows that copyFile does not make missing folders.
  EXPECT_EQ(copyFile(path("dest").c_str(), path("missing").c_str()), -1);
  EXPECT_FALSE(testing::exists(path("dest")));
  EXPECT_EQ(copyFile(path("nofolder/dest").c_str(), path("source").c_str()), -1);
  EXPECT_FALSE(testing::exists(path("nofolder")));
}

#ifndef _WIN32
TEST_F(FileHelpers, IncompleteCopyIsAFailure) {
  // A copy that cannot be written whole: a full device takes nothing, be the
  // data left in the stream's buffer or written block by block.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  for (const std::size_t size : {std::size_t{10}, 3 * kCopyBufferSize}) {
    writeFile(path("source"), patterned(size));
    EXPECT_EQ(copyFile("/dev/full", path("source").c_str()), -1) << size;
  }
}

#endif

TEST_F(FileHelpers, CopyOfAFolderLeavesTheDestinationAlone) {
  ASSERT_EQ(testing::makeFolder(path("folder")), 0);
  EXPECT_EQ(copyFile(path("dest").c_str(), path("folder").c_str()), -1);
  EXPECT_FALSE(testing::exists(path("dest")));
  // An existing destination keeps its data.
  writeFile(path("dest"), patterned(100));
  // Opening for writing empties a file, so the source has to be refused before that happens; the
  // 100 old bytes prove the order.
  EXPECT_EQ(copyFile(path("dest").c_str(), path("folder").c_str()), -1);
  EXPECT_EQ(readFile(path("dest")), patterned(100));
}

// Collects what a reader yields until its first null, copying each text because the buffer is
// reused. The size must be positive here, since it also sets the length of the vector. The cap of
// about a hundred lines turns an endless reader into a failed comparison instead of a hang.
std::vector<std::string> allLines(std::FILE* f, std::int16_t size,
                                  char* (*reader)(char*, std::int16_t, std::FILE*)) {
  std::vector<std::string> lines;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  while (reader(buffer.data(), size, f) != nullptr) {
    lines.emplace_back(buffer.data());
    if (lines.size() > 100) break;  // a reader that never ends
  }
  // The end stays the end.
  if (reader(buffer.data(), size, f) != nullptr) lines.emplace_back("<after end>");
  return lines;
}

TEST_F(FileHelpers, ReadLineGivesNonEmptyLines) {
  struct Case {
    std::string content;
    std::int16_t size;
    std::vector<std::string> lines;
  };
  const std::string a100(100, 'a');
  const std::string a79(79, 'a');
  // Size 80 leaves 79 characters and the terminator. The rows of 78 to 100 characters surround
  // that edge: when the line feed comes right after the 79th character, it must be consumed
  // without producing an extra line. With size 2, "abc" yields "a" and the rest is skipped. Blanks
  // and carriage returns count as content, and a last line without a line feed is still delivered.
  const Case cases[] = {
      {"short\n", 80, {"short"}},
      {a100 + "\nnext\n", 80, {a79, "next"}},
      {a79 + "b\nnext\n", 80, {a79, "next"}},
      {a79 + "\nnext\n", 80, {a79, "next"}},
      {a100, 80, {a79}},
      {"\n\nfirst\n\n\nsecond\n", 80, {"first", "second"}},
      {"   \n\t\n", 80, {"   ", "\t"}},
      {"\n\n\n", 80, {}},
      {"", 80, {}},
      {"one\nlast", 80, {"one", "last"}},
      {"a\r\nb\r\n", 80, {"a\r", "b\r"}},
      {"abc\nd\n", 2, {"a", "d"}},
  };
  for (const Case& c : cases) {
    File f = stream(c.content);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(allLines(f.get(), c.size, readLine), c.lines) << c.content.substr(0, 20);
  }
}

TEST_F(FileHelpers, ReadFirstWord) {
  struct Case {
    std::string content;
    std::int16_t size;
    std::vector<std::string> words;
  };
  // A line that starts with a blank or ';' yields an empty text, not null, so callers must test
  // for null to find the end. With size 4, "ABCDEF GH" gives "ABC"; neither "DEF" nor "GH" may
  // appear as a word of its own before "IJ".
  const Case cases[] = {
      {"ABC DEF\n", 80, {"ABC"}},
      {"ABC;note\n", 80, {"ABC"}},
      {"ABC\tDEF\n", 80, {"ABC"}},
      {"ABC\n", 80, {"ABC"}},
      {" ABC\n", 80, {""}},
      {";note\n", 80, {""}},
      {"\n\nONE two\n\nTWO;x\n", 80, {"ONE", "TWO"}},
      {"ABCDEF GH\nIJ\n", 4, {"ABC", "IJ"}},
      {"\n\n", 80, {}},
  };
  for (const Case& c : cases) {
    File f = stream(c.content);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(allLines(f.get(), c.size, readFirstWord), c.words) << c.content;
  }
}

TEST_F(FileHelpers, LineReadersWithoutRoomReadNothing) {
  for (auto reader : {readLine, readFirstWord}) {
    for (const std::int16_t size : {std::int16_t{1}, std::int16_t{0}, std::int16_t{-5}}) {
      File f = stream("line\n");
      ASSERT_NE(f, nullptr);
      char buffer[4] = {'#', '#', '#', '#'};
      EXPECT_EQ(reader(buffer, size, f.get()), nullptr) << size;
      // Only size 1 has room for the terminator; for 0 and -5 the buffer must not be touched at
      // all.
      EXPECT_EQ(buffer[0], size == 1 ? '\0' : '#') << size;
      EXPECT_EQ(buffer[1], '#') << size;
      // The position is still 0, so a caller can retry with a larger buffer and lose no input.
      EXPECT_EQ(std::ftell(f.get()), 0) << size;
    }
  }
}

}  // namespace
}  // namespace kx
