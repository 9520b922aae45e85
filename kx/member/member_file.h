// The member file store: the one shared stream on ID.DAT, its path and the
// member ID names. The record operations themselves are operations of
// MemberRecord (member_record.h) and work on the record object as their buffer;
// each gives a StoreResult (store_result.h) that tells why it failed.
#pragma once

#include <cstdint>
#include <cstdio>

#include "kx/member/member_id.h"
#include "kx/member/member_record.h"
#include "kx/text/dyn_string.h"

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
  // False when the path is longer than the store holds (DynString's 255
  // bytes): cut, it would name another file, so the store is then bound to
  // no file and every operation is a fault.
  bool bind(const char* path, const MemberIdNames& names);
  // Back to the state of start-up: unbound, no path, no names, no stream.
  // Record objects that hold the file keep their hold; their operations then
  // find no file until the store is bound again.
  void unbind();

  bool bound() const { return bound_; }
  std::int16_t openCount() const { return openCount_; }
  std::uint16_t scrambleKey() const { return scrambleKey_; }
  KeySetting keySetting() const { return keySetting_; }
  const char* path() const { return path_.chars(); }

  // The member ID of record number `n` under the bound names.
  void memberId(std::int32_t n, IdText& out) const { memberIdOf(n, names_, out); }

 private:
  friend class MemberRecord;

  MemberFile();
  ~MemberFile();

  // Opens the shared stream; false when the file can be neither opened nor created.
  bool open();
  void closeStream();
  // Starts a record operation of `record`: takes hold of the file and clears
  // the stream's error state. Null when the record cannot hold the file: an
  // unbound store (*failure kNotThere) or a file that cannot be opened (kFault).
  std::FILE* start(MemberRecord& record, StoreResult* failure);
  // As start, and gives the file's size in *size; a size that cannot be had is a fault.
  std::FILE* startSized(MemberRecord& record, std::int64_t* size, StoreResult* failure);

  std::int16_t openCount_ = 0;
  std::FILE* file_ = nullptr;
  DynString path_;
  bool pathFits_ = true;  // false: the path was longer than the store can hold
  MemberIdNames names_;
  bool bound_ = false;
  int openError_ = 0;  // why the last open failed, as errno
  std::uint16_t scrambleKey_;
  KeySetting keySetting_;
};

}  // namespace kx
