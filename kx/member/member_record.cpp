/*
 * Implements the record buffer's own operations: emptying it, filling it from member-supplied
 * data, masking its first half and scrambling its two passwords. Both scrambles are salted from
 * createdTime, so that field must be final before a password is set and unchanged when one is
 * checked. The first password lies inside the masked half and the second beyond it, so a masked
 * record must be unmasked before the first can be checked.
 */
#include "kx/member/member_record.h"

#include <cstring>

#include "kx/config/host_config.h"
#include "kx/member/scramble.h"

namespace kx {
namespace {

// `~` works on an int, so the cast cuts the result back to 16 bits: 0x1234 gives 0xEDCB.
std::uint16_t secondKey(std::uint16_t key) { return static_cast<std::uint16_t>(~key); }

// Runs over the full width without stopping at a zero byte. Bytes are taken as unsigned, so stored
// 0x80 against 0x7F gives 1 rather than a negative number.
int compareFields(const PasswordText& stored, const PasswordText& candidate) {
  for (std::size_t i = 0; i < PasswordText::kWidth; ++i) {
    const int a = static_cast<unsigned char>(stored.bytes[i]);
    const int b = static_cast<unsigned char>(candidate.bytes[i]);
    if (a != b) return a - b;
  }
  return 0;
}

}  // namespace

void maskRecord(StoredMemberRecord& record) { maskBytes(record.bytes(), kMaskedSize); }

// The flag is byte 1078, beyond the 1024 masked ones, so it reads the same in both forms and a
// second call restores the record.
StoredMemberRecord maskToggled(const StoredMemberRecord& record) {
  StoredMemberRecord toggled = record;
  if (toggled.scrambled != 0) maskRecord(toggled);
  return toggled;
}

MemberRecord::MemberRecord() {
  // reset leaves the empty record: every byte zero but the record number
  // (none), level 1 and three stamps (created, counters, third) at the
  // current time; the fourth stays 0.
  acquire();
  reset();
}

MemberRecord::~MemberRecord() { release(); }

void MemberRecord::reset(const HostConfig* templ) {
  // Clears the 2048 stored bytes only: openFlag lies behind them and keeps the constructor's hold
  // on the file, while idText needs its own assignment.
  std::memset(bytes(), 0, kRecordSize);
  // A cleared number would be 0, the SYSOP's record.
  recordNo = kNoRecord;
  idText.assign("--------");
  handle.assign("");
  setLevel(1);
  const TimeStamp now;  // one reading of the clock for all three stamps
  createdTime = now;
  countersTime = now;
  thirdTime = now;
  if (templ == nullptr) return;

  std::memcpy(flagSet1, templ->newMemberBlocks[0], sizeof flagSet1);
  std::memcpy(flagSet2, templ->newMemberBlocks[1], sizeof flagSet2);
  std::memcpy(flagSet3, templ->newMemberBlocks[2], sizeof flagSet3);
  std::memcpy(flagSet4, templ->newMemberBlocks[3], sizeof flagSet4);
  setting1 = templ->newMemberSetting1;
  setting2 = templ->newMemberSetting2;
  setting3 = templ->newMemberSetting3;
  setting4 = templ->newMemberSetting4;
  setting5 = templ->newMemberSetting5;
  setting6 = templ->newMemberSetting6;
  setting7 = templ->newMemberSetting7;
}

// reset runs first because it would wipe the three values set after it. The buffer itself stays
// plain here; only the flag is set.
void MemberRecord::resetAsErased(std::int32_t n) {
  reset();
  setLevel(kErasedLevel);
  recordNo = n;
  scrambled = 1;
}

MemberIdentity MemberIdentity::of(const StoredMemberRecord& record) {
  MemberIdentity identity;
  identity.handle = record.handle;
  identity.createdTime = record.createdTime.value();
  return identity;
}

// Compares the whole handle field, so bytes left behind a terminator count too.
bool MemberIdentity::operator==(const MemberIdentity& other) const {
  return std::memcmp(handle.bytes, other.handle.bytes, sizeof handle.bytes) == 0 &&
         createdTime == other.createdTime;
}

bool MemberRecord::setLevel(std::int16_t value) {
  if (!isMemberLevel(value)) return false;
  level = value;
  return true;
}

// Replaces createdTime and with it the salt: a password scrambled earlier, the second one
// included, is then checked against a different salt.
void MemberRecord::fillFrom(const MemberSource& source) {
  handle.assign(source.handle.chars());
  password.assign(source.password.chars());
  text2.assign(source.text2.chars());
  text3.assign(source.text3.chars());
  text4.assign(source.text4.chars());
  text5.assign(source.text5.chars());
  text6.assign(source.text6.chars());
  text7.assign(source.text7.chars());
  createdTime = source.createdTime;
  for (std::size_t i = 0; i < 256; ++i) wordTable[i] = source.wordTable[i];
}

void MemberRecord::setPassword(const char* text, std::uint16_t key) {
  scrambleField(passwordSalt(), password, text, key);
}

void MemberRecord::setSecondPassword(const char* text, std::uint16_t key) {
  scrambleField(passwordSalt(), secondPassword, text, secondKey(key));
}

// Works in place; until setPassword runs again, checkPassword would compare plain bytes with
// scrambled ones.
void MemberRecord::revealPassword(std::uint16_t key) {
  unscrambleField(passwordSalt(), password, key);
}

void MemberRecord::revealSecondPassword(std::uint16_t key) {
  unscrambleField(passwordSalt(), secondPassword, secondKey(key));
}

// Scrambles the candidate instead of revealing the stored field, so the record stays untouched.
int MemberRecord::checkPassword(const char* candidate, std::uint16_t key) const {
  PasswordText scrambledCandidate;
  scrambleField(passwordSalt(), scrambledCandidate, candidate, key);
  return compareFields(password, scrambledCandidate);
}

int MemberRecord::checkSecondPassword(const char* candidate, std::uint16_t key) const {
  PasswordText scrambledCandidate;
  scrambleField(passwordSalt(), scrambledCandidate, candidate, secondKey(key));
  return compareFields(secondPassword, scrambledCandidate);
}

}  // namespace kx
