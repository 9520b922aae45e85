// One member record of ID.DAT: the 2048 bytes exactly as stored, followed by
// the values that live only in memory. The record object is also the buffer of
// the member store's operations (member_store.h) and of the password operations.
//
// Where MemberRecord's operations are defined: the record's own (construction,
// reset, resetAsErased, setLevel, fillFrom, the password operations with a
// key word passed in) in member_record.cpp; the host's record operations on
// the default store and with its key word (acquire, release, count, read,
// readLast, write, writeIfSame, update, append, removeLast, removeLastIfSame,
// the password operations without a key word) in member_file.cpp, with that store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "kx/member/member_id.h"
#include "kx/member/store_result.h"
#include "kx/sys/little_endian.h"
#include "kx/text/fixed_text.h"
#include "kx/time/time_stamp.h"

namespace kx {

class HostConfig;

inline constexpr std::size_t kRecordSize = 2048;
// Bytes 0..1023 of a record are stored masked when its `scrambled` flag is set.
inline constexpr std::size_t kMaskedSize = 1024;

// Where record `n` begins in the member file, in 64 bits.
constexpr std::int64_t recordOffset(std::int32_t n) {
  return static_cast<std::int64_t>(n) * static_cast<std::int64_t>(kRecordSize);
}

// The number of whole records in a member file of `size` bytes, into
// *records; false when there are more than a record number can name (a
// count cut to 32 bits would make removeLast cut the file far too short).
constexpr bool wholeRecordsOf(std::int64_t size, std::int32_t* records) {
  const std::int64_t whole = size / static_cast<std::int64_t>(kRecordSize);
  if (whole > INT32_MAX) return false;
  *records = static_cast<std::int32_t>(whole);
  return true;
}

// The levels a member can have: 0 marks an erased member, 1 is the level of
// an empty record, 7 that of a newly made SYSOP record.
inline constexpr std::int16_t kErasedLevel = 0;
inline constexpr std::int16_t kHighestLevel = 7;

// An erased member's record: level 0, whatever else it holds.
constexpr bool isErasedLevel(std::int16_t level) { return level == kErasedLevel; }
// A level a member can have (0..7); a stored record may hold any other value.
constexpr bool isMemberLevel(std::int16_t level) {
  return level >= kErasedLevel && level <= kHighestLevel;
}

// Nine counters, always zeroed, moved and cleared as one block.
struct CounterBlock {
  ULittle32 counter[9] = {};
};
static_assert(sizeof(CounterBlock) == 36 && alignof(CounterBlock) == 1);

// The stored part of a member record, byte for byte.
struct StoredMemberRecord {
  SLittle32 recordNo = kNoRecord;  // the buffer holds no record
  HandleText handle;
  PasswordText password;  // held scrambled with the store's key word
  MemberText1 text1;
  MemberText2 text2;
  MemberText3 text3;
  MemberText4 text4;
  MemberText5 text5;
  MemberText6 text6;
  MemberText7 text7;
  TimeStamp createdTime;   // its low 16 bits salt the password scramble: passwordSalt()
  TimeStamp countersTime;  // the month that `monthCounters` belongs to
  TimeStamp thirdTime;
  SLittle16 level = 1;  // isErasedLevel, isMemberLevel
  ULittle16 wordTable[256] = {};
  std::uint8_t flagSet1[33] = {};
  std::uint8_t flagSet2[33] = {};
  std::uint8_t flagSet3[33] = {};
  std::uint8_t flagSet4[33] = {};
  CounterBlock counters;
  CounterBlock monthCounters;
  std::uint8_t reserved1005[2] = {};
  std::uint8_t setting1 = 0;
  std::uint8_t setting2 = 0;
  std::uint8_t setting3 = 0;
  ULittle16 setting4;
  std::uint8_t setting5 = 0;
  std::uint8_t setting6 = 0;
  std::uint8_t setting7 = 0;
  std::uint8_t reserved1015[2] = {};
  CounterBlock lastMonthCounters;
  PasswordText secondPassword;  // held scrambled with the complemented key word
  std::uint8_t reserved1072[2] = {};
  TimeStamp fourthTime;
  std::uint8_t scrambled = 0;  // non-zero: bytes 0..1023 are stored masked
  ULittle16 keyWord;           // the store's key word, in record 0
  std::uint8_t reserved1081[967] = {};

  // The record's bytes as stored.
  std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(this); }
  const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(this); }
  // The salt of both password scrambles (scramble.h): the low 16 bits of createdTime.
  std::uint16_t passwordSalt() const {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(createdTime.value()) & 0xFFFFu);
  }
};

static_assert(sizeof(StoredMemberRecord) == kRecordSize);
static_assert(alignof(StoredMemberRecord) == 1);
static_assert(offsetof(StoredMemberRecord, recordNo) == 0);
static_assert(offsetof(StoredMemberRecord, handle) == 4);
static_assert(offsetof(StoredMemberRecord, password) == 23);
static_assert(offsetof(StoredMemberRecord, text1) == 42);
static_assert(offsetof(StoredMemberRecord, text2) == 77);
static_assert(offsetof(StoredMemberRecord, text3) == 96);
static_assert(offsetof(StoredMemberRecord, text4) == 115);
static_assert(offsetof(StoredMemberRecord, text5) == 180);
static_assert(offsetof(StoredMemberRecord, text6) == 199);
static_assert(offsetof(StoredMemberRecord, text7) == 264);
static_assert(offsetof(StoredMemberRecord, createdTime) == 275);
static_assert(offsetof(StoredMemberRecord, countersTime) == 279);
static_assert(offsetof(StoredMemberRecord, thirdTime) == 283);
static_assert(offsetof(StoredMemberRecord, level) == 287);
static_assert(offsetof(StoredMemberRecord, wordTable) == 289);
static_assert(offsetof(StoredMemberRecord, flagSet1) == 801);
static_assert(offsetof(StoredMemberRecord, flagSet2) == 834);
static_assert(offsetof(StoredMemberRecord, flagSet3) == 867);
static_assert(offsetof(StoredMemberRecord, flagSet4) == 900);
static_assert(offsetof(StoredMemberRecord, counters) == 933);
static_assert(offsetof(StoredMemberRecord, monthCounters) == 969);
static_assert(offsetof(StoredMemberRecord, reserved1005) == 1005);
static_assert(offsetof(StoredMemberRecord, setting1) == 1007);
static_assert(offsetof(StoredMemberRecord, setting2) == 1008);
static_assert(offsetof(StoredMemberRecord, setting3) == 1009);
static_assert(offsetof(StoredMemberRecord, setting4) == 1010);
static_assert(offsetof(StoredMemberRecord, setting5) == 1012);
static_assert(offsetof(StoredMemberRecord, setting6) == 1013);
static_assert(offsetof(StoredMemberRecord, setting7) == 1014);
static_assert(offsetof(StoredMemberRecord, reserved1015) == 1015);
static_assert(offsetof(StoredMemberRecord, lastMonthCounters) == 1017);
static_assert(offsetof(StoredMemberRecord, secondPassword) == 1053);
static_assert(offsetof(StoredMemberRecord, reserved1072) == 1072);
static_assert(offsetof(StoredMemberRecord, fourthTime) == 1074);
static_assert(offsetof(StoredMemberRecord, scrambled) == 1078);
static_assert(offsetof(StoredMemberRecord, keyWord) == 1079);
static_assert(offsetof(StoredMemberRecord, reserved1081) == 1081);

// XORs bytes 0..1023 with the record mask (scramble.h); applying it twice
// restores them.
void maskRecord(StoredMemberRecord& record);
// A copy of `record` with its masked part XORed with the mask when its
// `scrambled` flag is set: a plain record as the file stores it, or a
// stored one as plain.
StoredMemberRecord maskToggled(const StoredMemberRecord& record);

// The member-supplied fields that fillFrom takes, laid out without gaps.
// Whatever follows its 753 bytes in the caller's data is not read.
struct MemberSource {
  std::uint8_t unused0 = 0;
  HandleText handle;
  PasswordText password;  // plain text
  MemberText2 text2;
  MemberText3 text3;
  MemberText4 text4;
  MemberText5 text5;
  MemberText6 text6;
  MemberText7 text7;
  TimeStamp createdTime;
  ULittle16 wordTable[256] = {};
};

static_assert(sizeof(MemberSource) == 753 && alignof(MemberSource) == 1);
static_assert(offsetof(MemberSource, handle) == 1);
static_assert(offsetof(MemberSource, password) == 20);
static_assert(offsetof(MemberSource, text2) == 39);
static_assert(offsetof(MemberSource, text3) == 58);
static_assert(offsetof(MemberSource, text4) == 77);
static_assert(offsetof(MemberSource, text5) == 142);
static_assert(offsetof(MemberSource, text6) == 161);
static_assert(offsetof(MemberSource, text7) == 226);
static_assert(offsetof(MemberSource, createdTime) == 237);
static_assert(offsetof(MemberSource, wordTable) == 241);

// Who the member in a record is: the handle and the creation time. A member
// whose counters or other times change (one who logs in) is still the same
// member; a record given to a new member is another one.
struct MemberIdentity {
  HandleText handle;
  std::int32_t createdTime = 0;

  static MemberIdentity of(const StoredMemberRecord& record);
  bool operator==(const MemberIdentity& other) const;
  bool operator!=(const MemberIdentity& other) const { return !(*this == other); }
};

// The flags of read and of the changes, each a type of its own, so that one
// cannot be passed where the other belongs, nor a bare number for either.
// The host's programs pass 16-bit values: static_cast<Rollover>(v) takes
// one, of which only 1 rolls over; static_cast<Commit>(v) commits for any
// value but 0.
enum class Rollover : std::int16_t { kNo = 0, kYes = 1 };
inline constexpr Rollover kNoRollover = Rollover::kNo;
inline constexpr Rollover kRollover = Rollover::kYes;  // monthly counters to the current month
enum class Commit : std::int16_t { kNo = 0, kYes = 1 };
inline constexpr Commit kNoCommit = Commit::kNo;
inline constexpr Commit kCommit = Commit::kYes;  // durable before it is told done

class MemberRecord;
// A change that update makes to a record as read under its lock: true to
// write the changed record, false to leave the record as it is (nothing
// written). It must not call the store it runs under.
using RecordChange = std::function<bool(MemberRecord&)>;

// A record buffer. Construction takes a reference on the default store's file
// (member_file.h; when that store is bound) and leaves an empty record;
// destruction drops the reference. A record used with a MemberStore of its
// own takes no reference: the store keeps its file open itself.
class MemberRecord : public StoredMemberRecord {
 public:
  MemberRecord();
  ~MemberRecord();
  MemberRecord(const MemberRecord&) = delete;
  MemberRecord& operator=(const MemberRecord&) = delete;

  // Makes the buffer an empty record; with a template, also the new-member
  // defaults of the host configuration. `openFlag` keeps its value.
  void reset(const HostConfig* templ = nullptr);
  // Makes the buffer the empty record of an erased member `n`: an empty
  // record with level 0, record number `n`, fresh stamps and the scrambled
  // flag set, so that it is stored masked.
  void resetAsErased(std::int32_t n);
  // Stores `value` when it is a member's level (isMemberLevel) and gives true; anything else
  // leaves the level as it was and gives false.
  bool setLevel(std::int16_t value);
  // Copies the member-supplied fields of `source`; the password is copied as
  // plain text, neither scrambled nor unscrambled.
  void fillFrom(const MemberSource& source);

  // The host's record operations, on the default store (member_file.cpp),
  // with this record as the buffer: each does what MemberStore's operation
  // of the same name does (member_store.h), after the record has taken its
  // hold on the file, and leaves the buffer as that one says. The host's
  // 0 / -1 is the result's code().
  void acquire();
  void release();
  // The number of whole records; 0 when the file cannot be used.
  std::int32_t count();
  // The same, into *records (0 unless done).
  StoreResult count(std::int32_t* records);
  StoreResult read(std::int32_t n, Rollover rollover);
  StoreResult write(Commit commit);
  StoreResult readLast(std::int32_t* n, std::int64_t* partialBytes = nullptr);
  StoreResult append(const HostConfig* config);  // null: no configuration
  StoreResult removeLast();
  StoreResult writeIfSame(const MemberIdentity& shown, Commit commit);
  StoreResult update(std::int32_t n, const MemberIdentity& shown, const RecordChange& change,
                     Commit commit);
  StoreResult removeLastIfSame(std::int32_t n, const MemberIdentity& shown);

  // Password fields, scrambled with a key word: the one passed in, or
  // without it the default store's (member_file.cpp). The second password
  // takes the complemented key word. The check operations give 0 for a
  // match, else the difference of the first scrambled bytes that differ.
  void setPassword(const char* text, std::uint16_t key);
  void setSecondPassword(const char* text, std::uint16_t key);
  void revealPassword(std::uint16_t key);
  void revealSecondPassword(std::uint16_t key);
  int checkPassword(const char* candidate, std::uint16_t key) const;
  int checkSecondPassword(const char* candidate, std::uint16_t key) const;
  void setPassword(const char* text);
  void setSecondPassword(const char* text);
  void revealPassword();
  void revealSecondPassword();
  int checkPassword(const char* candidate) const;
  int checkSecondPassword(const char* candidate) const;

  // Never stored: 1 while this object holds a reference on the default store's file.
  std::uint8_t openFlag = 0;
  // Never stored: the member ID of the record in the buffer.
  IdText idText;
};

static_assert(sizeof(MemberRecord) == kRecordSize + 1 + sizeof(IdText));

}  // namespace kx
