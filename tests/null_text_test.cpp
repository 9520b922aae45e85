// Every library call that takes a text, given none (a null pointer): it is
// taken as the empty text, or, where a path is meant, as a path that names
// nothing. None of them may crash.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "fake_platform.h"
#include "kx/config/host_config.h"
#include "kx/member/member_file.h"
#include "kx/member/member_id.h"
#include "kx/member/member_record.h"
#include "kx/member/scramble.h"
#include "kx/sys/direct_console.h"
#include "kx/sys/file_helpers.h"
#include "kx/text/bit_set.h"
#include "kx/text/fixed_text.h"
#include "kx/text/sjis.h"
#include "kx/time/time_stamp.h"
#include "scoped_platform.h"

namespace kx {
namespace {

TEST(NullTexts, TextOperationsTakeNullAsTheEmptyText) {
  HandleText field;
  field.assign("old");
  // Starts from "old" and compares the full width of the field, so a terminator at the front alone
  // would not pass: the bytes after it must be zero too.
  field.assign(nullptr);
  EXPECT_EQ(std::string(field.bytes, sizeof field.bytes), std::string(sizeof field.bytes, '\0'));

  // Filled beforehand, so the first conversion must write a terminator itself to give the empty
  // text.
  char out[8] = "xxxxxxx";
  EXPECT_STREQ(toHalfWidth(out, nullptr), "");
  EXPECT_STREQ(upperCopy(out, nullptr), "");
  EXPECT_STREQ(lowerCopy(out, nullptr), "");
  EXPECT_EQ(foldChar(nullptr), 0);
  EXPECT_EQ(commentMarkerLength(nullptr), 0);
  // An empty needle is found in any text, even an empty one, but an empty text contains no "t".
  EXPECT_EQ(containsText(nullptr, nullptr), 1);
  EXPECT_EQ(containsText("text", nullptr), 1);
  EXPECT_EQ(containsText(nullptr, "t"), 0);
  EXPECT_EQ(indexOfChar(nullptr, 'a'), -1);
  // The terminator counts as findable, as with strchr, so in the empty text it is at index 0.
  EXPECT_EQ(indexOfChar(nullptr, '\0'), 0);

  std::uint8_t bits[2] = {0, 0};
  EXPECT_EQ(setRangeList(bits, 0, 15, nullptr), 0);
  EXPECT_EQ(bits[0] | bits[1], 0);
}

TEST(NullTexts, PathsThatAreNullNameNothing) {
  char out[32] = "xxxx";
  const std::string separator(1, testing::kSeparator);
  EXPECT_STREQ(joinPath(out, sizeof out, nullptr, "KX.BIN"), "KX.BIN");
  // A null last part still leaves the separator after "srv", while a null first part above puts
  // none in front of the name.
  EXPECT_EQ(std::string(joinPath(out, sizeof out, "srv", nullptr)), "srv" + separator);
  const HostConfig config("host" + separator + "mbzap");
  EXPECT_EQ(std::string(config.homePath(out, sizeof out, nullptr)), "host" + separator);
  // The buffer still holds the home folder from the call before, so the empty result has to be
  // written.
  EXPECT_STREQ(config.dir1Path(out, sizeof out, nullptr), "");
  EXPECT_EQ(copyDirPath(out, sizeof out, nullptr), 0);
  EXPECT_STREQ(out, "");

  EXPECT_EQ(copyFile(nullptr, nullptr), -1);
  EXPECT_EQ(fileExists(nullptr), 0);
  EXPECT_EQ(dirExists(nullptr), 0);
  EXPECT_EQ(makeDirPath(nullptr), -1);
  EXPECT_EQ(setFileTime(nullptr, 803608867), -1);
  // Counts the bytes instead of passing them to the native console. It is declared outside the
  // block below, so it outlives the installation and the count can be read afterwards.
  struct Console : PlatformWrapper {
    Console() : PlatformWrapper(nativePlatform()) {}
    void putConsoleByte(unsigned char) override { ++sent; }
    int sent = 0;
  } console;
  {
    const testing::ScopedPlatform installed(&console);
    putConsoleText("ab");
    ASSERT_EQ(console.sent, 2);  // the console is the one counted here
    putConsoleText(nullptr);
  }
  EXPECT_EQ(console.sent, 2);  // sends nothing
}

TEST(NullTexts, TimesReadFromNullAreTheEmptyText) {
  testing::FakePlatform clock;
  clock.clock = testing::localSeconds(1995, 6, 20, 9, 41, 7);
  // Two levels of null: a cursor that points at no text, which must stay null, and no cursor at
  // all.
  const char* none = nullptr;
  EXPECT_EQ(TimeStamp::scanNumber(&none), 0);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(TimeStamp::scanNumber(nullptr), 0);
  std::tm tm{};
  tm.tm_hour = 5;
  EXPECT_EQ(TimeStamp::parseDate(&tm, nullptr), -1);
  EXPECT_EQ(TimeStamp::parseTime(&tm, nullptr), 0);  // the empty text is 00:00:00
  // Starts at 1, unlike the fake clock, to show that a failed parse replaces the old value with
  // the current time.
  TimeStamp stamp(1);
  EXPECT_EQ(stamp.parse(nullptr), -1);
  EXPECT_EQ(stamp.value(), clock.clock);
}

TEST(NullTexts, MemberOperationsTakeNullAsTheEmptyText) {
  MemberRecord record;
  record.setPassword(nullptr);
  EXPECT_EQ(record.checkPassword(""), 0);
  EXPECT_EQ(record.checkPassword(nullptr), 0);
  record.setSecondPassword(nullptr);
  EXPECT_EQ(record.checkSecondPassword(nullptr), 0);
  record.revealPassword();
  EXPECT_STREQ(record.password.chars(), "");

  // Preset so that a refused text can be seen to leave the caller's key alone.
  std::uint16_t key = 0x1234;
  EXPECT_FALSE(parseScrambleKey(nullptr, &key));
  EXPECT_EQ(key, 0x1234);

  DefaultStore& store = DefaultStore::instance();
  store.bind(nullptr, MemberIdNames::from(nullptr, nullptr, nullptr));
  EXPECT_STREQ(store.path(), "");
  IdText id;
  // Record 0 takes the SYSOP name, which was bound as null just above.
  store.memberId(0, id);
  EXPECT_STREQ(id.chars(), "");
  // The default store is shared by the whole process, so a binding left here would reach later
  // tests.
  store.unbind();

  // The empty text equals the empty SYSOP name of a new configuration.
  const HostConfig config(std::string("/srv/host/mbzap"));
  EXPECT_EQ(resolveMemberId(nullptr, config, 10), 0);
}

}  // namespace
}  // namespace kx
