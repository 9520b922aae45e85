// The host configuration: the 2048-byte image of KX.BIN and the values that
// exist only in memory, above all the home folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kx/sys/little_endian.h"
#include "kx/text/dyn_string.h"
#include "kx/text/fixed_text.h"

namespace kx {

inline constexpr std::size_t kHostConfigSize = 2048;
// The configuration's file in the home folder.
inline constexpr const char* kConfigFileName = "KX.BIN";
inline constexpr std::uint16_t kFormatTag = 293;
inline constexpr std::uint16_t kFormatRevision = 3;

// KX.BIN byte for byte. Bytes without a name pass through load and save unchanged.
struct HostConfigImage {
  ULittle16 formatTag;
  ULittle16 formatRevision;
  Text64B title;  // not interpreted here
  DirText dir1;
  DirText dir2;
  DirText dir3;
  DirText dir4;
  DirText dir5;  // also the folder of temporary files
  ConfigName sysopId;
  ConfigName guestId;
  ConfigName idPrefix;
  PasswordText newMemberCode;  // becomes record 0's second password when the file is new
  MemberText1 textEntries[10];
  std::uint8_t reserved810[38];
  std::uint8_t reserved848[17];
  std::uint8_t numericIdAllowed;  // non-zero: a bare record number names a member
  std::uint8_t reserved866;
  // Defaults of a new member record's settings.
  std::uint8_t newMemberSetting1;
  std::uint8_t newMemberSetting2;
  std::uint8_t newMemberSetting3;
  ULittle16 newMemberSetting4;
  std::uint8_t newMemberSetting5;
  std::uint8_t newMemberSetting6;
  std::uint8_t newMemberSetting7;
  std::uint8_t reserved875[42];
  DirText dir6;
  std::uint8_t reserved986[1062];
};

static_assert(sizeof(HostConfigImage) == kHostConfigSize);
static_assert(alignof(HostConfigImage) == 1);
static_assert(offsetof(HostConfigImage, formatTag) == 0);
static_assert(offsetof(HostConfigImage, formatRevision) == 2);
static_assert(offsetof(HostConfigImage, title) == 4);
static_assert(offsetof(HostConfigImage, dir1) == 69);
static_assert(offsetof(HostConfigImage, dir2) == 138);
static_assert(offsetof(HostConfigImage, dir3) == 207);
static_assert(offsetof(HostConfigImage, dir4) == 276);
static_assert(offsetof(HostConfigImage, dir5) == 345);
static_assert(offsetof(HostConfigImage, sysopId) == 414);
static_assert(offsetof(HostConfigImage, guestId) == 423);
static_assert(offsetof(HostConfigImage, idPrefix) == 432);
static_assert(offsetof(HostConfigImage, newMemberCode) == 441);
static_assert(offsetof(HostConfigImage, textEntries) == 460);
static_assert(offsetof(HostConfigImage, reserved810) == 810);
static_assert(offsetof(HostConfigImage, numericIdAllowed) == 865);
static_assert(offsetof(HostConfigImage, newMemberSetting1) == 867);
static_assert(offsetof(HostConfigImage, newMemberSetting2) == 868);
static_assert(offsetof(HostConfigImage, newMemberSetting3) == 869);
static_assert(offsetof(HostConfigImage, newMemberSetting4) == 870);
static_assert(offsetof(HostConfigImage, newMemberSetting5) == 872);
static_assert(offsetof(HostConfigImage, newMemberSetting6) == 873);
static_assert(offsetof(HostConfigImage, newMemberSetting7) == 874);
static_assert(offsetof(HostConfigImage, dir6) == 917);
static_assert(offsetof(HostConfigImage, reserved986) == 986);

// Whether the home folder could be taken from the program's own path.
enum class HomeState {
  kKnown,
  kUnknown,  // the program's own file could not be found
  kTooLong,  // the folder does not fit the 255 bytes the home folder holds
};

// A host's folder, the one that holds its KX.BIN and ID.DAT: what a host
// program that is not itself in that folder names.
struct HostFolder {
  std::string_view path;
};

class HostConfig : public HostConfigImage {
 public:
  // Home folder from the program's own path (set at start-up).
  HostConfig();
  // Home folder from the given program path: the folder that holds it.
  explicit HostConfig(std::string_view programPath);
  // Home folder the given host folder, as it is named. An empty one leaves
  // the home folder unknown, one longer than the home folder holds kTooLong.
  explicit HostConfig(HostFolder folder);

  // Reads KX.BIN from the home folder. 0 when 2048 bytes were read, else -1.
  int load();
  // The same, and on -1 why in *error: the errno value of the open or the
  // read that failed, or 0 when the file was read but holds fewer than 2048
  // bytes.
  int load(int* error);
  // The path of KX.BIN in the home folder, into `out` of `size` bytes; null
  // when it does not fit.
  char* configPath(char* out, std::size_t size) const;
  // Writes KX.BIN into the home folder. 0 when it was written whole, else -1.
  int save();

  // `name` in the home folder, into `out` of `size` bytes; null when it does not fit.
  char* homePath(char* out, std::size_t size, const char* name) const;

  // `name` in one of the configured folders, into `out` of `size` bytes; null
  // when the path does not fit (it is never cut).
  char* dir1Path(char* out, std::size_t size, const char* name) const;
  char* dir2Path(char* out, std::size_t size, const char* name) const;
  char* dir3Path(char* out, std::size_t size, const char* name) const;
  char* dir4Path(char* out, std::size_t size, const char* name) const;
  char* dir5Path(char* out, std::size_t size, const char* name) const;
  char* dir6Path(char* out, std::size_t size, const char* name) const;
  // The temporary file "TEMP%04d.BIN" of `number` in dir5. Numbers below
  // -9999 are refused (null): their name would not fit the 14 bytes a
  // temporary name has.
  char* tempPath(char* out, std::size_t size, std::int16_t number) const;

  HomeState homeState() const { return homeState_; }

  HostConfigImage& image() { return *this; }
  const HostConfigImage& image() const { return *this; }

  DynString homeDir;
  std::int16_t reservedNumber = 0;
  std::uint8_t reservedByte = 0;
  // Defaults of a new member record's four flag areas.
  std::uint8_t newMemberBlocks[4][33] = {};

 private:
  // The image's format stamps, and the home folder `folder` when it fits.
  void start(std::string_view folder);

  HomeState homeState_ = HomeState::kUnknown;
};

// `dir` and `name` joined by the platform's path rules into `out` of `size`
// bytes; null when the path does not fit (nothing past `out` is written).
char* joinPath(char* out, std::size_t size, const char* dir, const char* name);

}  // namespace kx
