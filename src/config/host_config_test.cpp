/*
 * Checks how a HostConfig derives its home folder from the program path, and how load and save
 * move its 2048-byte image from and to KX.BIN in that folder. The path tests work on strings
 * alone, while the file tests share a fixture with a temporary folder. They write known bytes
 * there, or block the name with a folder or a device link, then compare return codes and raw image
 * bytes.
 */
#include "config/host_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "sys/platform.h"
#include "test_support.h"

namespace kx {
namespace {

using testing::Bytes;
using testing::TempDir;

std::string image(const HostConfig& c) {
  return std::string(reinterpret_cast<const char*>(&c.image()), kHostConfigSize);
}

TEST(HostConfig, ConstructionGivesTheDefaults) {
  HostConfig c("/srv/host/mbzap");
  EXPECT_STREQ(c.homeDir.chars(), "/srv/host");
  EXPECT_EQ(c.homeState(), HomeState::kKnown);
  std::string expected(kHostConfigSize, '\0');
  expected[0] = 0x25;  // 293
  expected[1] = 0x01;
  expected[2] = 0x03;
  EXPECT_EQ(image(c), expected);
  for (const auto& block : c.newMemberBlocks) {
    for (std::uint8_t b : block) EXPECT_EQ(b, 0);
  }
}

TEST(HostConfig, HomeFolderRules) {
  struct Case {
    std::string programPath;
    HomeState state;
    std::string home;
  };
  // The leading slash counts: 1 + 254 bytes make 255, the longest folder kept, and one more letter
  // tips the case over to kTooLong.
  const std::string folder255 = "/" + std::string(254, 'h');
  const std::string folder256 = "/" + std::string(255, 'h');
  const Case cases[] = {
      {"/mbzap", HomeState::kKnown, "/"},
      {"/srv/host/mbzap", HomeState::kKnown, "/srv/host"},
      {folder255 + "/mbzap", HomeState::kKnown, folder255},
      // Cut to 255 bytes it would name another folder: it is not kept at all.
      {folder256 + "/mbzap", HomeState::kTooLong, ""},
      {"", HomeState::kUnknown, ""},
  };
  for (const Case& c : cases) {
    HostConfig config(c.programPath);
    EXPECT_EQ(config.homeState(), c.state) << c.programPath;
    EXPECT_EQ(std::string(config.homeDir.chars()), c.home) << c.programPath;
  }
}

TEST(HostConfig, HomePathJoinsTheHomeFolder) {
  HostConfig root("/mbzap");
  char out[kMaxPath];
  EXPECT_STREQ(root.homePath(out, sizeof out, "KX.BIN"), "/KX.BIN");
  HostConfig host("/srv/host/mbzap");
  EXPECT_STREQ(host.homePath(out, sizeof out, "ID.DAT"), "/srv/host/ID.DAT");
  // Ten bytes hold "/srv/host" with its terminator but not the joined path, which takes 16 + 1;
  // the result is then null, not a cut path.
  char small[10];
  EXPECT_EQ(host.homePath(small, sizeof small, "ID.DAT"), nullptr);
}

class HostConfigFile : public ::testing::Test {
 protected:
  std::string kxBin() const { return dir_.file("KX.BIN"); }
  // The constructor takes only the folder from this path, so homeDir becomes the temporary folder
  // and load finds the KX.BIN written there.
  HostConfig config() const { return HostConfig(dir_.file("mbzap")); }

  TempDir dir_;
};

// Since 7 is odd, 256 bytes in a row hold each value once. The pattern starts 3, 10, 17, 24,
// unlike the header that save writes.
Bytes patterned(std::size_t size) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

TEST_F(HostConfigFile, LoadNeedsAWhole2048ByteImage) {
  struct Case {
    std::size_t size;
    int result;
  };
  // One byte short fails; at 4096 the first 2048 bytes are taken and the rest is ignored.
  for (const Case c : {Case{2047, -1}, Case{2048, 0}, Case{4096, 0}, Case{0, -1}}) {
    const Bytes bytes = patterned(c.size);
    testing::writeFile(kxBin(), bytes);
    HostConfig loaded = config();
    EXPECT_EQ(loaded.load(), c.result) << c.size;
    if (c.result == 0) {
      EXPECT_EQ(image(loaded), std::string(bytes.begin(), bytes.begin() + 2048)) << c.size;
      EXPECT_STREQ(loaded.homeDir.chars(), dir_.path().c_str());
    }
  }
}

TEST_F(HostConfigFile, LoadFailsWithoutAFile) {
  HostConfig missing = config();
  EXPECT_EQ(missing.load(), -1);
  // A failed load leaves the defaults of construction in place.
  EXPECT_EQ(image(missing), image(config()));
  // A folder named KX.BIN cannot be read as an image either.
  ASSERT_EQ(::mkdir(kxBin().c_str(), 0755), 0);
  EXPECT_EQ(missing.load(), -1);
}

TEST_F(HostConfigFile, SaveAfterLoadChangesOnlyTheHeaderWords) {
  Bytes bytes = patterned(2048);
  testing::writeFile(kxBin(), bytes);
  HostConfig c = config();
  ASSERT_EQ(c.load(), 0);
  ASSERT_EQ(c.save(), 0);
  // The patterned bytes 3, 10, 17, 24 give way to 0x0125 and 3, low byte first, the values
  // construction sets.
  bytes[0] = 0x25;
  bytes[1] = 0x01;
  bytes[2] = 0x03;
  bytes[3] = 0x00;
  EXPECT_EQ(testing::readFile(kxBin()), bytes);
}

TEST_F(HostConfigFile, NamedFieldsSitAtTheirOffsets) {
  testing::writeFile(kxBin(), testing::ConfigBytes::standard()
                                  .text(69, "/dir1")
                                  .text(917, "/dir6")
                                  .byte(865, 1)
                                  .text(441, "code")
                                  .byte(870, 0x34)
                                  .byte(871, 0x12)
                                  .bytes);
  HostConfig c = config();
  ASSERT_EQ(c.load(), 0);
  EXPECT_STREQ(c.sysopId.chars(), "SYSOP");
  EXPECT_STREQ(c.guestId.chars(), "GUEST");
  EXPECT_STREQ(c.idPrefix.chars(), "AB");
  EXPECT_STREQ(c.dir1.chars(), "/dir1");
  EXPECT_STREQ(c.dir6.chars(), "/dir6");
  EXPECT_STREQ(c.newMemberCode.chars(), "code");
  EXPECT_EQ(c.numericIdAllowed, 1);
  // 0x34 at 870 is the low byte, 0x12 at 871 the high one.
  EXPECT_EQ(static_cast<std::uint16_t>(c.newMemberSetting4), 0x1234);
}

TEST_F(HostConfigFile, SaveReportsAFailedWrite) {
  HostConfig c = config();
  // A folder in the way cannot be opened for writing.
  ASSERT_EQ(::mkdir(kxBin().c_str(), 0755), 0);
  EXPECT_EQ(c.save(), -1);
  // The folder must go first, as symlink fails on a name that exists.
  ASSERT_EQ(::rmdir(kxBin().c_str()), 0);
  // A full device takes the buffered bytes and fails when the close writes them.
  ASSERT_EQ(::symlink("/dev/full", kxBin().c_str()), 0);
  EXPECT_EQ(c.save(), -1);
}

}  // namespace
}  // namespace kx
