// The batches of a member store (member_store.h): many confirmed changes
// made durable together, at the cost of one sync for many records rather
// than one each.
//
// A batch works in chunks of kBatchRecords. Within a chunk every record is
// changed under its own lock (a removal from the end under the lock of the
// whole file), each only while it is still what the caller was shown; then
// one sync makes the chunk durable, and only then is the chunk told (the
// callback). A sync that fails undoes every change of its chunk (each put
// back while its place still holds what the batch wrote) and tells them as
// failed; the batch then stops. Memory stays at a few MiB whatever the
// number of records.
//
// With a keep file, the records a chunk takes go into it, as stored, and it
// is synced before the first byte of the member file is written; a keep
// that cannot be written stops the batch before its chunk is touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "kx/member/keep_file.h"
#include "kx/member/member_record.h"
#include "kx/member/store_result.h"

namespace kx {

inline constexpr std::size_t kBatchRecords = 256;

// A member of an erase or removal batch, as the caller read and showed it.
struct BatchMember {
  std::int32_t n = kNoRecord;
  MemberIdentity shown;
  // Set by the batch: whether it came to this member, and what came of it
  // (kDone, kChanged, kReplaced, kBusy, kFault, kNotUndone).
  bool tried = false;
  StoreResult result = StoreResult::kNotThere;
};

// What a restore did with one entry of a keep file.
struct KeptRestore {
  enum Outcome {
    kRestored,     // put back
    kAlreadyBack,  // its place holds the member already (restored before, or never taken)
    kPlaceTaken,   // its place holds something else: another member, a changed record
    kEndMoved,     // (removed from the end) the file no longer ends where the removal left it
    kDamaged,      // the entry is not as it was written; nothing read from it is used
    kFailed,       // the member file failed (result tells why); nothing changed there,
                   // unless result is kNotUndone
  };
  std::int64_t entry = 0;  // its place in the keep file
  std::int32_t n = kNoRecord;
  KeptChange change = KeptChange::kErased;
  HandleText handle;  // the kept member's, plain
  bool tried = false;
  Outcome outcome = kFailed;
  StoreResult result = StoreResult::kNotThere;
};

// What became of a batch as a whole.
struct BatchResult {
  // The member file's sync: a fault when it failed (every change of the
  // chunk it was to cover undone, each told as failed).
  StoreResult memberFile = StoreResult::kDone;
  // The keep: not done when it could not be written or synced (nothing of
  // that chunk changed in the member file).
  KeepResult keep = KeepResult::kDone;
  // The put-back after a failed sync could not be made sure: what the
  // member file holds of that chunk on the disk is not known.
  bool undoUnsure = false;

  bool done() const { return memberFile.done() && keep.done(); }
};

// Told after each chunk is durable (or undone): items [first, first + count)
// of the batch. False stops the batch there (between two chunks).
using BatchTold = std::function<bool(std::size_t first, std::size_t count)>;
// Asked between two records: true stops the batch there.
using BatchStop = std::function<bool()>;

}  // namespace kx
