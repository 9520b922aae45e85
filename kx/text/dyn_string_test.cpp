/*
 * These tests pin down how a DynString keeps its room, the value length() gives, apart from the
 * text, which ends at the first zero and may be shorter. Most build a string, change it by one or
 * two calls and compare the whole room byte for byte, so leftovers behind the text show up as well
 * as a wrong text. Copies out go into an array prefilled with 'X', where a surviving 'X' marks the
 * end of what was written.
 */
#include "kx/text/dyn_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kx {
namespace {

// The whole buffer, terminator at `length` included, as bytes.
std::string roomOf(const DynString& s) {
  // The explicit size keeps zeros inside the room; building from the pointer alone would stop at
  // the first one.
  return std::string(s.chars(), static_cast<std::size_t>(s.length()) + 1);
}

TEST(DynString, StartsEmptyWithAOneByteBuffer) {
  DynString s;
  EXPECT_EQ(s.length(), 0);
  EXPECT_EQ(roomOf(s), std::string(1, '\0'));
  DynString empty("");
  EXPECT_EQ(empty.length(), 0);
  EXPECT_STREQ(empty.chars(), "");
}

TEST(DynString, AssignCutsAt255Bytes) {
  const std::string text(300, 'k');
  DynString s(text.c_str());
  EXPECT_EQ(s.length(), 255);
  EXPECT_EQ(std::string(s.chars()), text.substr(0, 255));
  // A cut may split a double-byte character: the bytes are kept as they are.
  std::string sjis(254, 'a');
  // 254 + 2 = 256 bytes, one too many: 0x83 stays as the last byte and 0x5C is dropped.
  sjis += "\x83\x5C";
  s.assign(sjis.c_str());
  EXPECT_EQ(std::string(s.chars()), sjis.substr(0, 255));
}

TEST(DynString, SetLengthClampsAndEmptiesTheText) {
  struct Case {
    std::int16_t count;
    std::int16_t length;
  };
  for (const Case c : {Case{-5, 0}, Case{0, 0}, Case{10, 10}, Case{255, 255}, Case{300, 255}}) {
    // Starting from a non-empty text makes any byte that survives the resize visible.
    DynString s("old text");
    s.setLength(c.count);
    EXPECT_EQ(s.length(), c.length) << c.count;
    EXPECT_EQ(roomOf(s), std::string(static_cast<std::size_t>(c.length) + 1, '\0')) << c.count;
  }
}

TEST(DynString, StoreTextStaysWithinTheRoom) {
  DynString s;
  s.setLength(4);
  s.storeText("abcdefgh");
  EXPECT_EQ(roomOf(s), std::string("abcd\0", 5));
  s.storeText("x");
  EXPECT_EQ(roomOf(s), std::string("x\0\0\0\0", 5));
}

TEST(DynString, CopiesOutWithZeroOrBlankFill) {
  DynString s;
  s.setLength(10);
  char out[12];
  std::memset(out, 'X', sizeof out);
  s.copyToPadded(out);
  // With room 10 and no text, the terminator is at 0, blanks fill 1 to 9 and the closing zero is
  // at 10, so 11 bytes are written.
  EXPECT_EQ(std::string(out, 11), std::string("\0         \0", 11));
  EXPECT_EQ(out[11], 'X');

  s.setLength(6);
  s.storeText("abc");
  std::memset(out, 'X', sizeof out);
  s.copyToPadded(out);
  EXPECT_EQ(std::string(out, 8), std::string("abc\0  \0X", 8));
  std::memset(out, 'X', sizeof out);
  s.copyTo(out);
  EXPECT_EQ(std::string(out, 8), std::string("abc\0\0\0\0X", 8));

  // A text that fills its room gets no blank.
  DynString full("abcdef");
  std::memset(out, 'X', sizeof out);
  full.copyToPadded(out);
  EXPECT_EQ(std::string(out, 8), std::string("abcdef\0X", 8));
}

TEST(DynString, AppendGoesBehindTheRoom) {
  struct Case {
    std::string first;
    std::string second;
    std::string expected;  // the whole room
  };
  const std::string a250(250, 'a');
  const std::string a255(255, 'a');
  const Case cases[] = {
      {"abc", "de", "abcde"},
      {"abc", "", "abc"},
      {a250, "0123456789", a250 + "01234"},
      {a255, "more", a255},
  };
  // In the third case 250 + 10 would be 260, so only five digits fit; in the fourth no room is
  // left and the text stays as it was.
  for (const Case& c : cases) {
    DynString s(c.first.c_str());
    s.appendText(c.second.c_str());
    EXPECT_EQ(static_cast<std::size_t>(s.length()), c.expected.size()) << c.first.size();
    EXPECT_EQ(std::string(s.chars(), static_cast<std::size_t>(s.length())), c.expected);
    EXPECT_EQ(s.chars()[s.length()], '\0');
  }
  // A text shorter than its room leaves zeros between the two parts.
  DynString room;
  room.setLength(4);
  room.storeText("ab");
  room.appendText("cd");
  // The room grows from 4 to 6: "cd" lands at index 4, not at 2 where the text ends.
  EXPECT_EQ(roomOf(room), std::string("ab\0\0cd\0", 7));
  EXPECT_STREQ(room.chars(), "ab");
}

TEST(DynString, CopiesKeepLengthAndText) {
  DynString sized;
  sized.setLength(4);
  DynString copy(sized);
  EXPECT_EQ(copy.length(), 4);
  EXPECT_STREQ(copy.chars(), "");

  DynString text("host");
  DynString other(text);
  EXPECT_STREQ(other.chars(), "host");
  // Different pointers show that the copy has a buffer of its own.
  EXPECT_NE(other.chars(), text.chars());
  DynString assigned;
  assigned = text;
  EXPECT_EQ(roomOf(assigned), roomOf(text));
  const DynString& same = assigned;
  // Self-assignment has to read the text before the old buffer goes.
  assigned = same;
  EXPECT_STREQ(assigned.chars(), "host");

  // Bytes behind the first zero (an append behind a short text) are not
  // part of the text: assignment copies as construction does, up to it.
  DynString gapped;
  gapped.setLength(4);
  gapped.storeText("ab");
  gapped.appendText("cd");
  const DynString constructed(gapped);
  DynString assignedGapped("something else");
  assignedGapped = gapped;
  // The copy keeps the room of 6 but loses "cd", which lies behind the zero at index 2.
  EXPECT_EQ(roomOf(constructed), std::string("ab\0\0\0\0\0", 7));
  EXPECT_EQ(roomOf(assignedGapped), roomOf(constructed));
}

TEST(DynString, NullIsTheEmptyText) {
  DynString made(nullptr);
  EXPECT_EQ(roomOf(made), std::string(1, '\0'));
  DynString s("kept");
  s.appendText(nullptr);
  EXPECT_EQ(roomOf(s), std::string("kept\0", 5));
  s.storeText(nullptr);
  // storeText keeps the room of 4, hence five zeros; assign below shrinks it to 0, leaving one.
  EXPECT_EQ(roomOf(s), std::string(5, '\0'));
  s.assign(nullptr);
  EXPECT_EQ(roomOf(s), std::string(1, '\0'));
}

}  // namespace
}  // namespace kx
