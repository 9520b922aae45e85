#include "kx/member/member_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "kx/config/host_config.h"
#include "kx/member/member_file.h"
#include "test_support.h"

namespace kx {
namespace {

class MemberRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Record objects take hold of the member file: give them one of their own.
    DefaultStore::instance().bind(dir_.file("ID.DAT").c_str(),
                                  MemberIdNames::from("SYSOP", "GUEST", "AB"));
    fake_.clock = testing::FakePlatform::local(1995, 6, 20, 9, 41, 7);
  }
  void TearDown() override { EXPECT_EQ(DefaultStore::instance().openCount(), 0); }

  // Every stored byte is that of an empty record made at `when`.
  static void expectEmpty(const MemberRecord& r, std::int64_t when) {
    EXPECT_EQ(static_cast<std::int32_t>(r.recordNo), -2);
    EXPECT_EQ(static_cast<std::int16_t>(r.level), 1);
    EXPECT_STREQ(r.handle.chars(), "");
    EXPECT_STREQ(r.idText.chars(), "--------");
    EXPECT_EQ(r.scrambled, 0);
    EXPECT_EQ(r.createdTime.value(), when);
    EXPECT_EQ(r.countersTime.value(), when);
    EXPECT_EQ(r.thirdTime.value(), when);
    EXPECT_EQ(r.fourthTime.value(), 0);
    // Starts at 4 because the record number in bytes 0..3 is -2 and so not zero.
    for (std::size_t i = 4; i < kRecordSize; ++i) {
      // Three stamps of 4 bytes and a level of 2 make 14 bytes, 275..288; they were compared by
      // value above.
      if (i >= 275 && i < 289) continue;  // three stamps and the level
      ASSERT_EQ(r.bytes()[i], 0) << "byte " << i;
    }
  }

  testing::TempDir dir_;
  testing::FakePlatform fake_;
};

TEST_F(MemberRecordTest, NewRecordIsEmptyAndItsTailFollowsTheStoredBytes) {
  MemberRecord r;
  expectEmpty(r, fake_.clock);
  EXPECT_EQ(r.openFlag, 1);  // the store is bound: it took hold of the file
  const auto* base = reinterpret_cast<const std::uint8_t*>(&r);
  EXPECT_EQ(r.bytes(), base);
  // The stored part takes 2048 bytes and openFlag one more, which puts idText at 2049.
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&r.openFlag) - base, 2048);
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&r.idText) - base, 2049);
}

TEST_F(MemberRecordTest, ResetClearsEveryStoredByteButKeepsTheOpenFlag) {
  MemberRecord r;
  ASSERT_EQ(r.openFlag, 1);
  // A non-zero pattern in the whole stored part makes a byte that reset misses show up in
  // expectEmpty.
  std::memset(r.bytes(), 0x5A, kRecordSize);
  r.idText.assign("AB000012");
  // With the clock moved on, stamps left over from construction no longer pass for those that
  // reset must take.
  fake_.clock += 100;
  r.reset();
  expectEmpty(r, fake_.clock);
  EXPECT_EQ(r.openFlag, 1);
}

TEST_F(MemberRecordTest, ResetWithTemplateTakesTheNewMemberDefaults) {
  HostConfig config(std::string_view("/host/mbzap"));
  // The blocks hold 0xFF, 1, 2 and 3, so a block copied to the wrong flag set is noticed.
  for (std::size_t b = 0; b < 4; ++b)
    std::memset(config.newMemberBlocks[b], b == 0 ? 0xFF : int(b), 33);
  config.newMemberSetting1 = 0x11;
  config.newMemberSetting2 = 0x22;
  config.newMemberSetting3 = 0x33;
  config.newMemberSetting4 = 0x5544;
  config.newMemberSetting5 = 0x66;
  config.newMemberSetting6 = 0x77;
  config.newMemberSetting7 = 0x88;
  config.newMemberCode.assign("CODE");  // not part of the template

  MemberRecord r;
  std::memset(r.bytes(), 0x5A, kRecordSize);
  r.reset(&config);
  for (std::size_t i = 0; i < 33; ++i) {
    ASSERT_EQ(r.flagSet1[i], 0xFF);
    ASSERT_EQ(r.flagSet2[i], 1);
    ASSERT_EQ(r.flagSet3[i], 2);
    ASSERT_EQ(r.flagSet4[i], 3);
  }
  EXPECT_EQ(r.setting1, 0x11);
  EXPECT_EQ(r.setting2, 0x22);
  EXPECT_EQ(r.setting3, 0x33);
  EXPECT_EQ(static_cast<std::uint16_t>(r.setting4), 0x5544);
  EXPECT_EQ(r.setting5, 0x66);
  EXPECT_EQ(r.setting6, 0x77);
  EXPECT_EQ(r.setting7, 0x88);

  // Apart from those, the empty record.
  EXPECT_EQ(static_cast<std::int32_t>(r.recordNo), -2);
  EXPECT_EQ(static_cast<std::int16_t>(r.level), 1);
  EXPECT_EQ(r.createdTime.value(), fake_.clock);
  EXPECT_STREQ(r.idText.chars(), "--------");
  for (std::size_t i = 4; i < kRecordSize; ++i) {
    // Four flag sets of 33 bytes fill 801..932; six one-byte settings and the two-byte setting4
    // fill 1007..1014.
    const bool fromTemplate = (i >= 801 && i < 933) || (i >= 1007 && i < 1015);
    if ((i >= 275 && i < 289) || fromTemplate) continue;
    ASSERT_EQ(r.bytes()[i], 0) << "byte " << i;
  }
}

TEST_F(MemberRecordTest, SetLevelStoresOnlyLevelsZeroToSeven) {
  struct Case {
    std::int16_t value;
    std::int16_t after;
  };
  const Case cases[] = {{0, 0},
                        {7, 7},
                        {3, 3},
                        {8, 3},
                        {-1, 3},
                        {std::numeric_limits<std::int16_t>::min(), 3},
                        {std::numeric_limits<std::int16_t>::max(), 3}};
  MemberRecord r;
  for (const Case& c : cases) {
    ASSERT_TRUE(r.setLevel(3));
    // A value that is no level is refused, and the caller is told so.
    EXPECT_EQ(r.setLevel(c.value), c.value == c.after) << "value " << c.value;
    EXPECT_EQ(static_cast<std::int16_t>(r.level), c.after) << "value " << c.value;
  }
}

TEST_F(MemberRecordTest, FillFromCopiesTheMemberFieldsCutToTheirWidths) {
  MemberSource source;
  std::memset(source.handle.bytes, 'H', sizeof source.handle.bytes);  // no terminator at all
  // The nine bytes include "xyz" behind the terminator, which must not reach the record: five
  // letters and fourteen zero bytes fill the 19-byte field.
  std::memcpy(source.password.bytes, "abcde\0xyz", 9);
  source.text2.assign("two");
  source.text3.assign("three");
  std::memset(source.text4.bytes, '4', 64);
  // The literal is split because the "f" of "five" is a hexadecimal digit and would otherwise be
  // read as part of the escape before it.
  source.text5.assign(
      "\x82\xA0"
      "five");
  source.text6.assign("six");
  std::memset(source.text7.bytes, '7', sizeof source.text7.bytes);
  source.createdTime.setValue(0x2F1A5C3B);
  // Entry 1 is 258, or 0x0102, with two different bytes, so swapped bytes would show; entry 255
  // reaches 65536 and wraps to 0.
  for (std::size_t i = 0; i < 256; ++i)
    source.wordTable[i] = static_cast<std::uint16_t>(i * 257 + 1);

  MemberRecord r;
  // From here on, fields that fillFrom does not take get recognizable values, to be found
  // unchanged at the end.
  r.recordNo = 9;
  r.text1.assign("kept");
  r.setLevel(5);
  r.scrambled = 1;
  r.countersTime.setValue(1234);
  std::memset(r.text4.bytes, 'x', sizeof r.text4.bytes);  // the old text leaves nothing behind
  r.fillFrom(source);

  EXPECT_EQ(std::string(r.handle.chars()), std::string(18, 'H'));
  // The handle begins at byte 4 and keeps 18 characters, so its terminator is byte 22, although
  // the source had none.
  EXPECT_EQ(r.bytes()[22], 0);
  EXPECT_EQ(std::string(r.password.bytes, 19), std::string("abcde") + std::string(14, '\0'));
  EXPECT_STREQ(r.text2.chars(), "two");
  EXPECT_STREQ(r.text3.chars(), "three");
  EXPECT_EQ(std::string(r.text4.chars()), std::string(64, '4'));
  EXPECT_STREQ(r.text5.chars(),
               "\x82\xA0"
               "five");
  EXPECT_STREQ(r.text6.chars(), "six");
  EXPECT_EQ(std::string(r.text7.chars()), std::string(10, '7'));
  EXPECT_EQ(r.createdTime.value(), 0x2F1A5C3B);
  for (std::size_t i = 0; i < 256; ++i) {
    ASSERT_EQ(static_cast<std::uint16_t>(r.wordTable[i]), static_cast<std::uint16_t>(i * 257 + 1));
  }
  EXPECT_EQ(static_cast<std::int32_t>(r.recordNo), 9);
  EXPECT_STREQ(r.text1.chars(), "kept");
  EXPECT_EQ(static_cast<std::int16_t>(r.level), 5);
  EXPECT_EQ(r.scrambled, 1);
  EXPECT_EQ(r.countersTime.value(), 1234);
  // Still the construction time: fillFrom replaces createdTime and no other stamp.
  EXPECT_EQ(r.thirdTime.value(), fake_.clock);
}

TEST_F(MemberRecordTest, FillFromChangesNoByteButTheFieldsItTakes) {
  // The source in the middle of other bytes, and the record full of a
  // pattern of its own: a copy one byte or one word too far shows.
  struct Framed {
    std::uint8_t before[16];
    MemberSource source;
    std::uint8_t after[16];
  } framed;
  std::fill(std::begin(framed.before), std::end(framed.before), 0xC3);
  std::fill(std::begin(framed.after), std::end(framed.after), 0xC3);
  for (std::size_t i = 0; i < sizeof framed.source; ++i) {
    reinterpret_cast<std::uint8_t*>(&framed.source)[i] = static_cast<std::uint8_t>(i % 255 + 1);
  }
  MemberRecord r;
  for (std::size_t i = 0; i < kRecordSize; ++i)
    r.bytes()[i] = static_cast<std::uint8_t>(i * 13 + 5);
  const std::vector<std::uint8_t> before(r.bytes(), r.bytes() + kRecordSize);
  r.fillFrom(framed.source);
  const auto* source = reinterpret_cast<const std::uint8_t*>(&framed.source);
  // Where each field taken lies in the record and in the source, by the
  // file format: handle 4, password 23 (19 bytes each), text2 77 and text3
  // 96 (19), text4 115 (65), text5 180 (19), text6 199 (65), text7 264
  // (11), createdTime 275 (4), the word table 289 (512).
  const struct {
    std::size_t at, from, size;
    bool text;  // copied as a text: up to its terminator, the rest zero
  } taken[] = {
      {4, 1, 19, true},     {23, 20, 19, true},     {77, 39, 19, true},   {96, 58, 19, true},
      {115, 77, 65, true},  {180, 142, 19, true},   {199, 161, 65, true}, {264, 226, 11, true},
      {275, 237, 4, false}, {289, 241, 512, false},
  };
  std::vector<bool> inField(kRecordSize, false);
  for (const auto& t : taken) {
    for (std::size_t i = 0; i < t.size; ++i) {
      inField[t.at + i] = true;
      // The source's bytes are never 0 but at the last place of a text.
      const std::uint8_t wanted = t.text && i + 1 == t.size ? 0 : source[t.from + i];
      EXPECT_EQ(r.bytes()[t.at + i], wanted) << "byte " << t.at + i;
    }
  }
  for (std::size_t i = 0; i < kRecordSize; ++i) {
    if (!inField[i]) {
      EXPECT_EQ(r.bytes()[i], before[i]) << "byte " << i << " is no field taken";
    }
  }
}

}  // namespace
}  // namespace kx
