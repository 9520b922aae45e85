/*
 * Tests the record mask, the password field scramble and the reading of the key word. The scramble
 * is held from two sides: round trips show that unscrambleField undoes scrambleField, while fixed
 * hexadecimal results pin the stored form, whose change a round trip alone would not notice. Tests
 * that need the default store's key word run in a fixture that binds that store to a file in a
 * temporary directory. Where a test sets a password, it sets createdTime first, because the salt
 * is taken from it.
 */
#include "kx/member/scramble.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "expected_texts.h"
#include "kx/member/golden_record_test.h"
#include "kx/member/member_file.h"
#include "test_support.h"

namespace kx {
namespace {

std::string fieldHex(const PasswordText& f) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < 18; ++i) {
    // Without the cast, a byte from 0x80 up could be negative where char is signed, and b >> 4
    // would index before the digits.
    const auto b = static_cast<unsigned char>(f.bytes[i]);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Built with an explicit length, since a scrambled or padded field may hold zero bytes that would
// end a C string early.
std::string fieldText(const PasswordText& f) { return std::string(f.bytes, 18); }

// The text as a field holds it once unscrambled: "secret" becomes its 6 bytes and 12 zeros, and a
// text of 26 letters keeps its first 18.
std::string padded(const std::string& text) {
  std::string out = text.substr(0, 18);
  out.resize(18, '\0');
  return out;
}

// A plain record whose createdTime gives the salt `s`.
StoredMemberRecord withSalt(std::uint16_t s) {
  StoredMemberRecord r;
  r.createdTime.setValue(0x30000000 | s);
  return r;
}

TEST(Scramble, GoldenRecordPinsLayoutMaskAndPasswordScramble) {
  StoredMemberRecord r;
  golden::setFields(r);
  maskRecord(r);
  const std::vector<std::uint8_t> stored(r.bytes(), r.bytes() + kRecordSize);
  EXPECT_EQ(stored, golden::storedBytes());

  // And back: the stored bytes unmask and unscramble to the fields.
  StoredMemberRecord back;
  // Starts from the golden bytes rather than from r, so the way back is tested even if the way
  // there fails.
  std::memcpy(back.bytes(), golden::storedBytes().data(), kRecordSize);
  ASSERT_NE(back.scrambled, 0);  // readable before unmasking
  maskRecord(back);
  EXPECT_EQ(static_cast<std::int32_t>(back.recordNo), 5);
  EXPECT_STREQ(back.handle.chars(), "\x91\xBE\x98\x59");
  EXPECT_EQ(static_cast<std::int16_t>(back.level), 3);
  EXPECT_EQ(back.createdTime.value(), 0x2F1A5C3B);
  unscrambleField(back.passwordSalt(), back.password, kBuiltInScrambleKey);
  EXPECT_EQ(fieldText(back.password), padded("secret"));
  // The second password is scrambled under the complement of the key word: 0x7D31 for the first
  // gives 0x82CE here.
  unscrambleField(back.passwordSalt(), back.secondPassword,
                  static_cast<std::uint16_t>(~kBuiltInScrambleKey));
  EXPECT_EQ(fieldText(back.secondPassword), padded("code"));
}

TEST(Scramble, MaskCoversExactlyTheFirst1024BytesAndUndoesItself) {
  StoredMemberRecord r;
  // 7 is odd, so the pattern runs through all 256 byte values before it repeats, and neighbouring
  // bytes differ. A mask that is shifted or stops early shows up.
  for (std::size_t i = 0; i < kRecordSize; ++i) r.bytes()[i] = static_cast<std::uint8_t>(i * 7);
  const std::vector<std::uint8_t> before(r.bytes(), r.bytes() + kRecordSize);
  maskRecord(r);
  for (std::size_t i = 0; i < kRecordSize; ++i) {
    const std::uint8_t expected =
        i < 1024 ? static_cast<std::uint8_t>(before[i] ^ testing::kRecordMask) : before[i];
    ASSERT_EQ(r.bytes()[i], expected) << "byte " << i;
  }
  maskRecord(r);
  EXPECT_EQ(std::vector<std::uint8_t>(r.bytes(), r.bytes() + kRecordSize), before);
}

TEST(Scramble, UnscrambleUndoesScrambleForAnyKeySaltAndText) {
  // Pairs of equal words give rotation 0, and 0x0011 with 0x0000 gives 17, the largest. 0x82CE is
  // the complement of the built-in 0x7D31, and 0x8000 and 0xFFFF lose a bit in the shifts.
  const std::uint16_t values[] = {0x0000, 0x0001, 0x0011, 0x7D31, 0x5C3B,
                                  0x8000, 0x82CE, 0xFFFE, 0xFFFF};
  const std::string texts[] = {
      "",
      "a",
      "secret",
      "\x82\xA0\x82\xA2\x82\xA4",    // Shift-JIS あいう
      "\xFF\x80\x01\x7F",            // any byte but zero
      "ABCDEFGHIJKLMNOPQ",           // 17
      "ABCDEFGHIJKLMNOPQR",          // 18
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ",  // cut at 18
  };
  for (std::uint16_t key : values) {
    for (std::uint16_t salt : values) {
      const StoredMemberRecord r = withSalt(salt);
      for (const std::string& text : texts) {
        PasswordText f;
        scrambleField(r.passwordSalt(), f, text.c_str(), key);
        // Byte 18 is checked after both directions, because the rotation must wrap within the 18
        // bytes before it.
        ASSERT_EQ(f.bytes[18], '\0');
        unscrambleField(r.passwordSalt(), f, key);
        ASSERT_EQ(fieldText(f), padded(text)) << "key " << key << " salt " << salt;
        ASSERT_EQ(f.bytes[18], '\0');
      }
    }
  }
}

TEST(Scramble, EveryKeyUndoesItsScrambleAndTouchesOnlyTheField) {
  // Every key word, so that every rotation and every word of the key runs
  // (under the sanitizers, every index into the field and its copy), with
  // a field of 18 bytes and its terminator between two guards.
  struct Guarded {
    std::uint8_t before[8];
    PasswordText field;
    std::uint8_t after[8];
  };
  for (const std::uint16_t salt : {std::uint16_t{0x0000}, std::uint16_t{0x5C3B}}) {
    // The counter is wider than the key: a 16-bit one would wrap from 0xFFFF to 0 and the loop
    // would not end.
    for (std::uint32_t key = 0; key <= 0xFFFF; ++key) {
      Guarded g;
      std::memset(g.before, 0xEE, sizeof g.before);
      std::memset(g.after, 0xEE, sizeof g.after);
      scrambleField(salt, g.field, "ABCDEFGHIJKLMNOPQR", static_cast<std::uint16_t>(key));
      ASSERT_EQ(g.field.bytes[18], '\0') << key;
      unscrambleField(salt, g.field, static_cast<std::uint16_t>(key));
      ASSERT_EQ(fieldText(g.field), "ABCDEFGHIJKLMNOPQR") << "key " << key << " salt " << salt;
      ASSERT_EQ(g.field.bytes[18], '\0') << key;
      for (std::size_t i = 0; i < 8; ++i) {
        ASSERT_EQ(g.before[i], 0xEE) << key;
        ASSERT_EQ(g.after[i], 0xEE) << key;
      }
    }
  }
}

TEST(Scramble, TheFieldOpsChangeNoByteOutsideTheirField) {
  // A record full of a pattern, each password field scrambled and
  // unscrambled in place: every other byte stays, the terminator too.
  for (const std::uint16_t key : {0x0000, 0x7D31, 0xFFFF}) {
    StoredMemberRecord r;
    for (std::size_t i = 0; i < kRecordSize; ++i)
      r.bytes()[i] = static_cast<std::uint8_t>(i * 29 + 3);
    // The pattern would leave other values in the terminators. They are set before the snapshot,
    // so that before holds them as zeros.
    r.password.bytes[18] = '\0';
    r.secondPassword.bytes[18] = '\0';
    const std::vector<std::uint8_t> before(r.bytes(), r.bytes() + kRecordSize);
    for (PasswordText* field : {&r.password, &r.secondPassword}) {
      const std::size_t at =
          static_cast<std::size_t>(field->bytes - reinterpret_cast<char*>(r.bytes()));
      // Kept so that the field can be put back after its round. Otherwise the comparison for the
      // second field would find the first one changed.
      const PasswordText plain = *field;
      // The field holds pattern bytes here, not a scrambled text. Each step of the unscramble only
      // moves or XORs bytes, so it takes any content.
      unscrambleField(r.passwordSalt(), *field, key);
      scrambleField(r.passwordSalt(), *field, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", key);
      unscrambleField(r.passwordSalt(), *field, key);
      EXPECT_EQ(fieldText(*field), "ABCDEFGHIJKLMNOPQR");
      *field = plain;
      for (std::size_t i = 0; i < kRecordSize; ++i) {
        if (i >= at && i < at + 19) continue;
        ASSERT_EQ(r.bytes()[i], before[i]) << "byte " << i << ", key " << key;
      }
    }
  }
}

TEST(Scramble, RotationEndsAsWorkedOutByHand) {
  struct Case {
    std::uint16_t key;
    std::uint16_t salt;  // (salt ^ key) mod 18 is the rotation
    const char* hex;
  };
  // In the first row 'J' (4A), byte 9 of the text, is swapped to the front under a zero mask, 'L'
  // (4C) becomes 16 by XOR with 5A, and 'I' (49) ends the field as B6 by XOR with FF. The second
  // row has the same rotation but other masks: its fourth word is XORed with FFFF ^ FFFE = 0001,
  // which turns 50 into 51. In the third row the rotation of 17 brings the last byte, B6, to the
  // front.
  const Case cases[] = {
      {0x0000, 0x0000, "4A421678AFD05048750A4B434D454F47AEB6"},  // rotation 0
      {0xFFFF, 0xFFFF, "4A421678AFD05148750AB43CB3BA4FC7AEB6"},  // rotation 0
      {0x0011, 0x0000, "B65B420778BED04148640A5A435C455E47BF"},  // rotation 17
      {0x1234, 0x1225, "B65B420778BED02E7E640A484A1661695CBF"},  // rotation 17
  };
  for (const Case& c : cases) {
    PasswordText f;
    scrambleField(withSalt(c.salt).passwordSalt(), f, "ABCDEFGHIJKLMNOPQR", c.key);
    EXPECT_EQ(fieldHex(f), c.hex) << "key " << c.key << " salt " << c.salt;
  }
}

class ScramblePasswords : public ::testing::Test {
 protected:
  void SetUp() override {
    // A record object reaches for the member file: give it one of its own.
    DefaultStore::instance().bind(dir_.file("ID.DAT").c_str(),
                                  MemberIdNames::from("SYSOP", "GUEST", "AB"));
  }
  // Runs after each test of the fixture, so a test that leaves the default store open fails here.
  void TearDown() override { EXPECT_EQ(DefaultStore::instance().openCount(), 0); }

  // Asked of the store instead of taken from kBuiltInScrambleKey, so the expected fields are made
  // with the key word the store really uses.
  std::uint16_t key() const { return DefaultStore::instance().scrambleKey(); }

  testing::TempDir dir_;
};

TEST_F(ScramblePasswords, SetRevealAndCheckUseTheKeyAndItsComplement) {
  MemberRecord r;
  // Must come before the passwords are set: a later change of the low 16 bits would change the
  // salt, and the checks would no longer match.
  r.createdTime.setValue(0x2F1A5C3B);
  r.setPassword("secret");
  r.setSecondPassword("code");

  PasswordText expected;
  scrambleField(r.passwordSalt(), expected, "secret", key());
  EXPECT_EQ(fieldHex(r.password), fieldHex(expected));
  scrambleField(r.passwordSalt(), expected, "code", static_cast<std::uint16_t>(~key()));
  EXPECT_EQ(fieldHex(r.secondPassword), fieldHex(expected));

  EXPECT_EQ(r.checkPassword("secret"), 0);
  EXPECT_NE(r.checkPassword("Secret"), 0);
  // Each password matches only its own check: the text of one is refused by the other.
  EXPECT_NE(r.checkPassword("code"), 0);
  EXPECT_EQ(r.checkSecondPassword("code"), 0);
  EXPECT_NE(r.checkSecondPassword("secret"), 0);
  // A candidate is cut at 18 like the stored text.
  r.setPassword("ABCDEFGHIJKLMNOPQR");
  EXPECT_EQ(r.checkPassword("ABCDEFGHIJKLMNOPQRXYZ"), 0);
  EXPECT_NE(r.checkPassword("ABCDEFGHIJKLMNOPQ"), 0);

  // Set again because the field now holds the 18-letter text. The reveals come last, since they
  // leave plain text in the fields where the checks above need the scrambled form.
  r.setPassword("secret");
  r.revealPassword();
  EXPECT_EQ(fieldText(r.password), padded("secret"));
  r.revealSecondPassword();
  EXPECT_EQ(fieldText(r.secondPassword), padded("code"));
}

TEST(Scramble, CheckGivesTheDifferenceOfTheFirstDifferingBytes) {
  // The stored field is the scramble of "ABCDEFGHIJKLMNOPQR" under key 0 and
  // salt 0, worked out by hand (RotationEndsAsWorkedOutByHand), with bytes
  // changed: the check of that text gives stored minus candidate at the
  // first byte that differs.
  const char* golden = "4A421678AFD05048750A4B434D454F47AEB6";
  struct Change {
    std::size_t at;
    int delta;
  };
  // No change wraps its byte: for example B6 + 30 = E6 at byte 17 and 16 - 16 = 00 at byte 2. So
  // the expected difference is the delta itself.
  const std::vector<std::vector<Change>> cases = {
      {}, {{0, 1}}, {{5, -3}}, {{17, 0x30}}, {{2, -0x16}, {9, 5}}, {{16, 0x51}, {3, -1}},
  };
  MemberRecord r;
  r.createdTime.setValue(0);
  for (const std::vector<Change>& changes : cases) {
    // The field is rebuilt from the hexadecimal text for each case, so the changes of one case do
    // not carry over to the next.
    for (std::size_t i = 0; i < 18; ++i) {
      r.password.bytes[i] =
          static_cast<char>(std::stoi(std::string(golden + 2 * i, 2), nullptr, 16));
    }
    r.password.bytes[18] = '\0';
    std::size_t first = 18;
    int expected = 0;
    for (const Change& c : changes) {
      r.password.bytes[c.at] =
          static_cast<char>(static_cast<unsigned char>(r.password.bytes[c.at]) + c.delta);
      // Changes may be listed out of order: in the last case byte 16 comes before byte 3, and the
      // expected result is the -1 of byte 3.
      if (c.at < first) {
        first = c.at;
        expected = c.delta;
      }
    }
    // The key is passed in, since the golden bytes hold for key 0 only and not for the store's key
    // word.
    EXPECT_EQ(r.checkPassword("ABCDEFGHIJKLMNOPQR", 0x0000), expected)
        << changes.size() << " changes, first at " << first;
  }
}

TEST_F(ScramblePasswords, EmptyPasswordIsTheScrambleOfEighteenZeros) {
  MemberRecord r;
  r.createdTime.setValue(0x2F1A5C3B);
  r.setPassword("");
  // Zeros stay zeros through the swap, so the field becomes the masks themselves. The first two
  // masks differ by kFieldMask1, so they cannot both be zero, whatever the key and salt.
  EXPECT_NE(fieldText(r.password), std::string(18, '\0'));
  EXPECT_EQ(r.password.bytes[18], '\0');
  EXPECT_EQ(r.checkPassword(""), 0);
  EXPECT_NE(r.checkPassword("a"), 0);
}

TEST_F(ScramblePasswords, OnlyTheLow16BitsOfCreatedTimeSaltThePassword) {
  MemberRecord r;
  r.createdTime.setValue(0x2F1A5C3B);
  r.setPassword("secret");
  // Adding 65536 gives 0x2F1B5C3B, whose low half is still 5C3B. Adding 1 below makes it 5C3C,
  // another salt, and the same password no longer matches.
  r.createdTime.setValue(0x2F1A5C3B + 65536);
  EXPECT_EQ(r.checkPassword("secret"), 0);
  r.createdTime.setValue(0x2F1A5C3B + 1);
  EXPECT_NE(r.checkPassword("secret"), 0);
}

TEST(Scramble, KeyWordIsReadAsSixteenBitHexadecimal) {
  struct Case {
    const char* text;
    bool valid;
    std::uint16_t key;
  };
  // The value is limited, not the number of digits: "00001a2b" passes, while "10000", the first
  // value past FFFF, fails. Only one prefix is skipped, so "0x0x1" stops at its second x.
  const Case cases[] = {
      {"1A2B", true, 0x1A2B}, {"0x1a2b", true, 0x1A2B}, {"0X1A2B", true, 0x1A2B},
      {"ffff", true, 0xFFFF}, {"0", true, 0x0000},      {"00001a2b", true, 0x1A2B},
      {"", false, 0},         {"0x", false, 0},         {"10000", false, 0},
      {"1A2G", false, 0},     {" 1A2B", false, 0},      {"1A2B ", false, 0},
      {"-1", false, 0},       {"+1", false, 0},         {"0x0x1", false, 0},
      {"1A2Bh", false, 0},
  };
  for (const Case& c : cases) {
    // 0x5555 is the result of no valid case, so finding it afterwards shows that a refused text
    // left the key alone.
    std::uint16_t key = 0x5555;
    EXPECT_EQ(parseScrambleKey(c.text, &key), c.valid) << '"' << c.text << '"';
    EXPECT_EQ(key, c.valid ? c.key : 0x5555) << '"' << c.text << '"';
  }
  std::uint16_t key = 0x5555;
  EXPECT_FALSE(parseScrambleKey(nullptr, &key));
}

// The key word a value of KX_SCRAMBLE_KEY gives: read by the program that
// makes a store, when it makes it.
TEST(Scramble, KeyWordOfTheEnvironmentsValue) {
  using Setting = ScrambleKeySetting;
  struct Case {
    const char* value;  // null: not set
    Setting setting;
    std::uint16_t key;
  };
  // The setting tells where the key word came from, not whether it differs: "7D31" equals the
  // built-in one and still counts as the environment's. An empty value is invalid, unlike a
  // variable that is not set, and "12345" is hexadecimal but too large.
  const Case cases[] = {
      {nullptr, Setting::kBuiltIn, kBuiltInScrambleKey},
      {"1A2B", Setting::kFromEnvironment, 0x1A2B},
      {"0x00ff", Setting::kFromEnvironment, 0x00FF},
      {"7D31", Setting::kFromEnvironment, kBuiltInScrambleKey},
      {"zz", Setting::kInvalid, kBuiltInScrambleKey},
      {"", Setting::kInvalid, kBuiltInScrambleKey},
      {"12345", Setting::kInvalid, kBuiltInScrambleKey},
  };
  for (const Case& c : cases) {
    const ScrambleKey key = scrambleKeyOf(c.value);
    const char* shown = c.value != nullptr ? c.value : "(not set)";
    EXPECT_EQ(key.setting, c.setting) << shown;
    EXPECT_EQ(key.key, c.key) << shown;
  }
}

TEST(Scramble, KeyWordIsReadFromTheEnvironmentWhenAsked) {
  // The variable as it was is put back, so that the programs that later
  // tests start see the environment the tests were given.
  const char* was = std::getenv(kScrambleKeyVariable);
  // The old value is held as a copy, because the pointer from getenv may not outlive a change of
  // the environment. The destructor puts it back however the test ends.
  struct Restore {
    std::optional<std::string> value;
    ~Restore() {
#ifdef _WIN32
      // On Windows an empty value removes the variable, so this one call covers both cases.
      _putenv_s(kScrambleKeyVariable, value ? value->c_str() : "");
#else
      if (value) {
        ::setenv(kScrambleKeyVariable, value->c_str(), 1);
      } else {
        ::unsetenv(kScrambleKeyVariable);
      }
#endif
    }
  } restore{was != nullptr ? std::optional<std::string>(was) : std::nullopt};
  const auto set = [](const char* value) {
#ifdef _WIN32
    _putenv_s(kScrambleKeyVariable, value);
#else
    ::setenv(kScrambleKeyVariable, value, 1);
#endif
  };
  set("1A2B");
  ScrambleKey key = scrambleKeyFromEnvironment();
  EXPECT_EQ(key.setting, ScrambleKeySetting::kFromEnvironment);
  EXPECT_EQ(key.key, 0x1A2B);
  set("not hex");
  // The second call must see the new value, so a key word remembered from the first call would
  // fail here.
  key = scrambleKeyFromEnvironment();
  EXPECT_EQ(key.setting, ScrambleKeySetting::kInvalid);
  EXPECT_EQ(key.key, kBuiltInScrambleKey);
}

}  // namespace
}  // namespace kx
