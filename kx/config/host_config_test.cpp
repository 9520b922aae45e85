/*
 * Checks how a HostConfig settles its home folder and how its 2048-byte image is loaded, saved and
 * laid out. The path tests build configurations from strings alone, with Windows and POSIX cases
 * that probe the same limits. The tests on the HostConfigFile fixture put a KX.BIN into a
 * temporary folder, point a configuration at it and compare raw bytes, so a shifted field or a
 * stray write shows.
 */
#include "kx/config/host_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "kx/sys/platform.h"
#include "test_support.h"

namespace kx {
namespace {

using testing::Bytes;
using testing::TempDir;

// The size is passed because the image holds zero bytes, at which a plain C string would end.
std::string image(const HostConfig& c) {
  return std::string(reinterpret_cast<const char*>(&c.image()), kHostConfigSize);
}

// A program file in a host folder, and that folder, in the native path form.
#ifdef _WIN32
constexpr const char* kHostProgram = "C:\\HOST\\MBZAP.EXE";
constexpr const char* kHostFolder = "C:\\HOST";
#else
constexpr const char* kHostProgram = "/srv/host/mbzap";
constexpr const char* kHostFolder = "/srv/host";
#endif

TEST(HostConfig, ConstructionGivesTheDefaults) {
  HostConfig c(kHostProgram);
  EXPECT_STREQ(c.homeDir.chars(), kHostFolder);
  EXPECT_EQ(c.homeState(), HomeState::kKnown);
  std::string expected(kHostConfigSize, '\0');
  // The low byte comes first: 0x25 + 0x01 * 256 = 293, and the next word is 3. Every byte not set
  // here must be zero.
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
#ifdef _WIN32
  // 3 bytes of drive and separator plus 252 letters make 255, the longest folder kept; folder256
  // is one byte past it.
  const std::string folder255 = "C:\\" + std::string(252, 'h');
  const std::string folder256 = "C:\\" + std::string(253, 'h');
  const Case cases[] = {
      // The root of a drive gives the drive alone.
      {"C:\\MBZAP.EXE", HomeState::kKnown, "C:"},
      {"C:\\HOST\\MBZAP.EXE", HomeState::kKnown, "C:\\HOST"},
      {"C:/HOST/MBZAP.EXE", HomeState::kKnown, "C:/HOST"},
      {"\\\\server\\share\\HOST\\MBZAP.EXE", HomeState::kKnown, "\\\\server\\share\\HOST"},
      {folder255 + "\\MBZAP.EXE", HomeState::kKnown, folder255},
      // Cut to 255 bytes it would name another folder: it is not kept at all.
      {folder256 + "\\MBZAP.EXE", HomeState::kTooLong, ""},
      {"", HomeState::kUnknown, ""},
  };
#else
  // 1 + 254 bytes make 255, the longest folder kept; one more letter turns kKnown into kTooLong.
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
#endif
  for (const Case& c : cases) {
    HostConfig config(c.programPath);
    EXPECT_EQ(config.homeState(), c.state) << c.programPath;
    EXPECT_EQ(std::string(config.homeDir.chars()), c.home) << c.programPath;
  }
}

// A host program that is not in the host's folder names the folder itself.
TEST(HostConfig, AHostFolderIsTheHomeFolderAsNamed) {
  struct Case {
    std::string folder;
    HomeState state;
    const char* memberFile;  // homePath of ID.DAT
  };
  char out[kMaxPath];
#ifdef _WIN32
  const std::string folder255 = "C:\\" + std::string(252, 'h');
  const Case cases[] = {
      {"C:\\HOST", HomeState::kKnown, "C:\\HOST\\ID.DAT"},
      {"C:\\HOST\\", HomeState::kKnown, "C:\\HOST\\ID.DAT"},
      {folder255, HomeState::kKnown, nullptr},
      {folder255 + "h", HomeState::kTooLong, nullptr},
      {"", HomeState::kUnknown, nullptr},
  };
#else
  const std::string folder255 = "/" + std::string(254, 'h');
  const Case cases[] = {
      {"/srv/host", HomeState::kKnown, "/srv/host/ID.DAT"},
      {"/srv/host/", HomeState::kKnown, "/srv/host/ID.DAT"},
      {"/", HomeState::kKnown, "/ID.DAT"},
      {folder255, HomeState::kKnown, nullptr},
      {folder255 + "h", HomeState::kTooLong, nullptr},
      {"", HomeState::kUnknown, nullptr},
  };
#endif
  for (const Case& c : cases) {
    // HostFolder picks the constructor that keeps the whole name; a bare string is taken as a
    // program path and loses its last part.
    const HostConfig config(HostFolder{c.folder});
    EXPECT_EQ(config.homeState(), c.state) << c.folder;
    // homeDir keeps a trailing separator as given, while homePath does not double it: /srv/host/
    // and ID.DAT give /srv/host/ID.DAT.
    EXPECT_EQ(std::string(config.homeDir.chars()), c.state == HomeState::kKnown ? c.folder : "")
        << c.folder;
    if (c.memberFile != nullptr) {
      EXPECT_STREQ(config.homePath(out, sizeof out, "ID.DAT"), c.memberFile) << c.folder;
    }
  }
}

TEST(HostConfig, HomePathJoinsTheHomeFolder) {
  char out[kMaxPath];
#ifdef _WIN32
  HostConfig root("C:\\MBZAP.EXE");
  EXPECT_STREQ(root.homePath(out, sizeof out, "KX.BIN"), "C:\\KX.BIN");
  HostConfig host(kHostProgram);
  EXPECT_STREQ(host.homePath(out, sizeof out, "ID.DAT"), "C:\\HOST\\ID.DAT");
#else
  // The home of /mbzap is / itself, which already ends in a separator, so the join must add none.
  HostConfig root("/mbzap");
  EXPECT_STREQ(root.homePath(out, sizeof out, "KX.BIN"), "/KX.BIN");
  HostConfig host(kHostProgram);
  EXPECT_STREQ(host.homePath(out, sizeof out, "ID.DAT"), "/srv/host/ID.DAT");
#endif
  // Both /srv/host/ID.DAT (16 bytes) and C:\HOST\ID.DAT (14) exceed 10 bytes, and a path that does
  // not fit gives null, not a cut name.
  char small[10];
  EXPECT_EQ(host.homePath(small, sizeof small, "ID.DAT"), nullptr);
}

// Gives each test a temporary folder of its own. The program path only names that folder; the
// tests create no program file there.
class HostConfigFile : public ::testing::Test {
 protected:
  std::string kxBin() const { return dir_.file("KX.BIN"); }
  HostConfig config() const { return HostConfig(dir_.file(testing::kProgramName)); }

  TempDir dir_;
};

Bytes patterned(std::size_t size) {
  Bytes b(size);
  // The bytes run 3, 10, 17 and so on, wrapping from 255 at index 36 to 6 at index 37. As 7 is
  // odd, 256 bytes in a row all differ, so a small shift shows.
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

TEST_F(HostConfigFile, LoadNeedsAWhole2048ByteImage) {
  struct Case {
    std::size_t size;
    int result;
  };
  // 2047 is one byte short; of 4096 only the first 2048 are taken. The pattern starts with the
  // word 0x0A03, not 293, so load must not insist on that header value.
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

TEST_F(HostConfigFile, AConfigurationMadeFromTheHostFolderLoadsItsKxBin) {
  const Bytes bytes = patterned(2048);
  testing::writeFile(kxBin(), bytes);
  HostConfig loaded(HostFolder{dir_.path()});
  ASSERT_EQ(loaded.load(), 0);
  EXPECT_EQ(image(loaded), std::string(bytes.begin(), bytes.end()));
}

TEST_F(HostConfigFile, LoadFailsWithoutAFile) {
  HostConfig missing = config();
  EXPECT_EQ(missing.load(), -1);
  // A failed load leaves the defaults in place.
  EXPECT_EQ(image(missing), image(config()));
  // A folder named KX.BIN cannot be read as an image either.
  ASSERT_EQ(testing::makeFolder(kxBin()), 0);
  EXPECT_EQ(missing.load(), -1);
}

TEST_F(HostConfigFile, SaveAfterLoadChangesOnlyTheHeaderWords) {
  Bytes bytes = patterned(2048);
  testing::writeFile(kxBin(), bytes);
  HostConfig c = config();
  ASSERT_EQ(c.load(), 0);
  ASSERT_EQ(c.save(), 0);
  // The pattern put 3, 10, 17 and 24 here; save must replace them with the words 293 and 3 and
  // keep the other 2044 bytes.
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
  // The low byte 0x34 at 870 and the high byte 0x12 at 871 make 0x1234.
  EXPECT_EQ(static_cast<std::uint16_t>(c.newMemberSetting4), 0x1234);
}

TEST_F(HostConfigFile, SaveReportsAFailedWrite) {
  HostConfig c = config();
  // A folder in the way cannot be opened for writing.
  ASSERT_EQ(testing::makeFolder(kxBin()), 0);
  EXPECT_EQ(c.save(), -1);
#ifndef _WIN32
  // The folder has to go first, since symlink fails on a name that exists.
  ASSERT_EQ(::rmdir(kxBin().c_str()), 0);
  // A full device takes the buffered bytes and fails when the close writes them.
  ASSERT_EQ(::symlink("/dev/full", kxBin().c_str()), 0);
  EXPECT_EQ(c.save(), -1);
#endif
}

}  // namespace
}  // namespace kx
