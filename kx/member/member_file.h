// The member file store: the one shared stream on ID.DAT, its path and the
// member ID names. The record operations themselves are operations of
// MemberRecord (member_record.h) and work on the record object as their buffer.
#pragma once

#include <cstdint>
#include <cstdio>

#include "kx/member/member_record.h"
#include "kx/text/dyn_string.h"
#include "kx/text/fixed_text.h"

namespace kx {

class MemberFile {
 public:
  // Where the key word of the password scramble came from.
  enum class KeySetting {
    kBuiltIn,          // the environment names none
    kFromEnvironment,  // KX_SCRAMBLE_KEY, a valid key word
    kInvalid,          // KX_SCRAMBLE_KEY is not a 16-bit hexadecimal number: built-in key used
  };

  // The store's state, one per program.
  static MemberFile& instance();

  MemberFile(const MemberFile&) = delete;
  MemberFile& operator=(const MemberFile&) = delete;

  // Names the member file and the ID names. A stream open on another file is
  // closed: the record objects that hold the file keep their hold, and their
  // next operation opens the new file. Binding the same file again keeps it.
  void bind(const char* path, const char* idPrefix, const char* guestId, const char* sysopId);
  // Back to the state of start-up: unbound, no path, no names, no stream.
  // Record objects that hold the file keep their hold; their operations then
  // find no file until the store is bound again.
  void unbind();

  bool bound() const { return bound_; }
  std::int16_t openCount() const { return openCount_; }
  std::uint16_t scrambleKey() const { return scrambleKey_; }
  KeySetting keySetting() const { return keySetting_; }
  const char* path() const { return path_.chars(); }

  // True when the last record operation (count, read, write, append,
  // removeLast) failed because the file itself could not be opened,
  // positioned, read, written, truncated or committed; not when a record is
  // simply not there (past the end, a negative number, a level other than 0).
  bool faulted() const { return faulted_; }

  // The member ID of record number `n`: the guest's name for -1, the SYSOP's
  // for 0, else the prefix and the number zero-padded to 8 characters in all.
  void memberId(std::int32_t n, IdText& out) const;

 private:
  friend class MemberRecord;

  MemberFile();
  ~MemberFile();

  // Opens the shared stream; false when the file can be neither opened nor created.
  bool open();
  void closeStream();
  // Starts a record operation of `record`: clears the fault of the last one,
  // takes hold of the file and clears the stream's error state. Null when the
  // record cannot hold the file (unbound store, or a file that cannot be opened).
  std::FILE* startOperation(MemberRecord& record);
  int fault() {
    faulted_ = true;
    return -1;
  }

  std::int16_t openCount_ = 0;
  std::FILE* file_ = nullptr;
  DynString path_;
  bool pathFits_ = true;  // false: the path was longer than the store can hold
  IdText idPrefix_;
  IdText guestId_;
  IdText sysopId_;
  bool bound_ = false;
  std::uint16_t scrambleKey_;
  KeySetting keySetting_;
  bool faulted_ = false;
};

}  // namespace kx
