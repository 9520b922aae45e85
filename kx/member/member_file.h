// The default store of the host's programs: one MemberStore (member_store.h)
// per program, under the host's API. MemberRecord's own record operations
// (read, write, append, ...) and its password operations without a key word
// work on it; a record object holds its file open from its construction (or
// first operation) to its destruction, and the file is closed when the last
// record object lets go.
//
// The default store is made at the first call of instance(), which reads the
// key word from the environment then. A program that wants more than one
// member file, or a key word of its own, makes MemberStore objects instead.
#pragma once

#include <cstdint>
#include <mutex>

#include "kx/member/member_id.h"
#include "kx/member/member_record.h"
#include "kx/member/member_store.h"
#include "kx/member/scramble.h"

namespace kx {

class DefaultStore {
 public:
  // Where the key word of the password scramble came from.
  using KeySetting = ScrambleKeySetting;

  // The program's default store: its MemberStore, its key word and the
  // count of record objects that hold its file. One per program.
  static DefaultStore& instance();

  DefaultStore(const DefaultStore&) = delete;
  DefaultStore& operator=(const DefaultStore&) = delete;

  // Names the member file and the ID names. A file open on another path is
  // closed: the record objects that hold the file keep their hold, and their
  // next operation opens the new file. Binding the same path again keeps the
  // open file while it is still the file there, else opens the one there now.
  // False when the path is longer than the store holds (DynString's 255
  // bytes): cut, it would name another file, so every operation is then a
  // fault, though bound() is true: pathFits() tells that one apart.
  // The host's programs make a missing member file at their first use of it.
  bool bind(const char* path, const MemberIdNames& names) {
    return store_.bind(path, names, IfMissing::kCreate);
  }
  // Back to the state of start-up: bound to no file, no path, no names, the
  // file closed. Record objects that hold the file keep their hold; their
  // operations then find no file (kNotThere) until the store is bound again.
  void unbind() { store_.unbind(); }

  bool bound() const { return store_.bound(); }
  bool pathFits() const { return store_.pathFits(); }
  std::int16_t openCount() const;
  std::uint16_t scrambleKey() const { return key_.key; }
  KeySetting keySetting() const { return key_.setting; }
  const char* path() const { return store_.path(); }

  // The member ID of record number `n` under the bound names.
  void memberId(std::int32_t n, IdText& out) const { store_.memberId(n, out); }

  // The store itself.
  MemberStore& store() { return store_; }

 private:
  friend class MemberRecord;

  DefaultStore();
  ~DefaultStore();

  // The default store when instance() has made it, else null: a record
  // object made before (or without) it holds nothing.
  static DefaultStore* made();

  mutable std::mutex holdMutex_;  // guards openCount_ and the records' holds
  std::int16_t openCount_ = 0;
  ScrambleKey key_;
  MemberStore store_;
};

}  // namespace kx
