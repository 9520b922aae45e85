// Every operation that writes into an object or buffer while it reads a text,
// given a text that lies inside what it writes: the object's own text or a
// part of it. The result must be the one that the same text gives from a
// copy elsewhere; under the sanitizers a read of freed or overwritten memory
// stops the test as well.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstring>
#include <string>

#include "kx/config/host_config.h"
#include "kx/member/member_file.h"
#include "kx/sys/file_helpers.h"
#include "kx/text/dyn_string.h"
#include "kx/text/fixed_text.h"
#include "kx/text/sjis.h"
#include "test_support.h"

namespace kx {
namespace {

constexpr std::size_t kBuffer = 64;

// A buffer holding `text`, zero behind it.
struct Buffer {
  explicit Buffer(const std::string& text) { text.copy(bytes, sizeof bytes - 1); }
  std::string all() const { return std::string(bytes, sizeof bytes); }
  char bytes[kBuffer] = {};
};

std::string roomOf(const DynString& s) {
  return std::string(s.chars(), static_cast<std::size_t>(s.length()) + 1);
}

std::string fieldOf(const HandleText& f) { return std::string(f.bytes, sizeof f.bytes); }

// One case: `run` does the operation, with the aliased argument when
// `aliased` is true and with a copy of the same text otherwise, and gives
// what it wrote.
struct AliasCase {
  const char* what;
  std::string (*run)(bool aliased);
};

// The argument: `own` itself, or a copy of its text kept alive in `copy`.
const char* argument(bool aliased, const char* own, std::string& copy) {
  if (aliased) return own;
  copy = own;
  return copy.c_str();
}

const AliasCase kCases[] = {
    {"DynString assign of its text",
     [](bool aliased) {
       DynString s("hello world");
       std::string copy;
       s.assign(argument(aliased, s.chars(), copy));
       return roomOf(s);
     }},
    {"DynString assign of its tail",
     [](bool aliased) {
       DynString s("hello world");
       std::string copy;
       s.assign(argument(aliased, s.chars() + 3, copy));
       return roomOf(s);
     }},
    {"DynString append of its text",
     [](bool aliased) {
       DynString s("hello world");
       std::string copy;
       s.appendText(argument(aliased, s.chars(), copy));
       return roomOf(s);
     }},
    {"DynString append of its tail",
     [](bool aliased) {
       DynString s("hello world");
       std::string copy;
       s.appendText(argument(aliased, s.chars() + 6, copy));
       return roomOf(s);
     }},
    {"DynString store of its tail",
     [](bool aliased) {
       DynString s("hello world");
       std::string copy;
       s.storeText(argument(aliased, s.chars() + 2, copy));
       return roomOf(s);
     }},
    {"FixedText assign of its tail",
     [](bool aliased) {
       HandleText f;
       f.assign("a handle name here");
       std::string copy;
       f.assign(argument(aliased, f.chars() + 4, copy));
       return fieldOf(f);
     }},
    {"toHalfWidth in place",
     [](bool aliased) {
       // Full-width A B, katakana ka, a kanji that stays: the text shrinks.
       Buffer b("\x82\x60\x82\x61\x83\x4A\x88\x9F!");
       std::string copy;
       toHalfWidth(b.bytes, argument(aliased, b.bytes, copy));
       return b.all();
     }},
    {"toHalfWidth of its tail",
     [](bool aliased) {
       Buffer b("xy\x82\x60\x82\x61z");
       std::string copy;
       toHalfWidth(b.bytes, argument(aliased, b.bytes + 2, copy));
       return b.all();
     }},
    {"upperCopy of its tail",
     [](bool aliased) {
       Buffer b("abc def");
       std::string copy;
       upperCopy(b.bytes, argument(aliased, b.bytes + 1, copy));
       return b.all();
     }},
    {"lowerCopy in place",
     [](bool aliased) {
       Buffer b("ABC DEF");
       std::string copy;
       lowerCopy(b.bytes, argument(aliased, b.bytes, copy));
       return b.all();
     }},
    {"joinPath of its own folder and name",
     [](bool aliased) {
       Buffer b("host");
       std::string copyDir, copyName;
       joinPath(b.bytes, sizeof b.bytes, argument(aliased, b.bytes, copyDir),
                argument(aliased, b.bytes, copyName));
       return b.all();
     }},
    {"joinPath of a name that the folder overwrites",
     [](bool aliased) {
       // The folder is the tail of the buffer, the name its start.
       Buffer b("ID.DAT");
       std::string copyDir, copyName;
       joinPath(b.bytes, sizeof b.bytes, argument(aliased, b.bytes + 3, copyDir),
                argument(aliased, b.bytes, copyName));
       return b.all();
     }},
    {"homePath of a name in its output",
     [](bool aliased) {
       const HostConfig config(std::string("/srv/host/mbzap"));
       Buffer b("KX.BIN");
       std::string copy;
       config.homePath(b.bytes, sizeof b.bytes, argument(aliased, b.bytes, copy));
       return b.all();
     }},
    {"dir1Path of a name in its output",
     [](bool aliased) {
       HostConfig config(std::string("/srv/host/mbzap"));
       config.dir1.assign("/srv/files");
       Buffer b("NEWS.TXT");
       std::string copy;
       config.dir1Path(b.bytes, sizeof b.bytes, argument(aliased, b.bytes + 4, copy));
       return b.all();
     }},
    {"copyDirPath of its tail",
     [](bool aliased) {
       Buffer b("xx/srv/host/");
       std::string copy;
       copyDirPath(b.bytes, sizeof b.bytes, argument(aliased, b.bytes + 2, copy));
       return b.all();
     }},
    {"folderPathWith of its own text",
     [](bool aliased) {
       Buffer b("C:\\HOST\\");
       std::string copy;
       folderPathWith(PathStyle::kDos, b.bytes, sizeof b.bytes, argument(aliased, b.bytes, copy));
       return b.all();
     }},
    {"bind to the store's own path",
     [](bool aliased) {
       DefaultStore& store = DefaultStore::instance();
       store.bind("/srv/host/ID.DAT", MemberIdNames::from("SYSOP", "GUEST", "AB"));
       std::string copy;
       store.bind(argument(aliased, store.path(), copy),
                  MemberIdNames::from("SYSOP", "GUEST", "CD"));
       const std::string bound = store.path();
       IdText id;
       store.memberId(7, id);
       store.unbind();
       return bound + "|" + id.chars();
     }},
};

TEST(Aliasing, TextsInsideTheirOwnOutputGiveTheSameResult) {
  for (const AliasCase& c : kCases) {
    const std::string apart = c.run(false);
    EXPECT_EQ(c.run(true), apart) << c.what;
  }
}

TEST(Aliasing, ACopyOntoItsOwnSourceIsRefusedAndKeepsTheFile) {
  testing::TempDir dir;
  const std::string source = dir.file("KX.BIN");
  const testing::Bytes content(3000, 0x42);
  testing::writeFile(source, content);
  std::string sameFile = dir.path() + testing::kSeparator + "." + testing::kSeparator + "KX.BIN";
  EXPECT_EQ(copyFile(source.c_str(), source.c_str()), -1);
  EXPECT_EQ(copyFile(sameFile.c_str(), source.c_str()), -1);
#ifndef _WIN32
  // Another name of the same file.
  const std::string link = dir.file("LINK.BIN");
  ASSERT_EQ(::link(source.c_str(), link.c_str()), 0);
  EXPECT_EQ(copyFile(link.c_str(), source.c_str()), -1);
#endif
  EXPECT_EQ(testing::readFile(source), content);
}

}  // namespace
}  // namespace kx
