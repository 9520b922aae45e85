// The member store's batches: eraseAllIfSame, removeTailIfSame and
// restoreKept, each in chunks made durable by one sync.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "kx/member/member_store.h"
#include "kx/member/put_back.h"
#include "kx/member/scramble.h"
#include "kx/sys/file_lock.h"

namespace kx {
namespace {

constexpr std::int64_t kRecordBytes = static_cast<std::int64_t>(kRecordSize);
// Rounds of an erase with a keep: a member whose record changed between its
// keep and its erase (a login meanwhile) is kept again as it is then.
constexpr int kKeepRounds = 4;

StoreResult faulted(int error) { return StoreResult::faultOf(error); }

bool sameBytes(const StoredMemberRecord& a, const StoredMemberRecord& b) {
  return std::memcmp(a.bytes(), b.bytes(), kRecordSize) == 0;
}

bool sameMember(const StoredMemberRecord& stored, const MemberIdentity& shown) {
  return MemberIdentity::of(maskToggled(stored)) == shown;
}

// The file a batch works on, under the lock of one change: the open file
// (still the file at the store's path) and its size.
class Place {
 public:
  Place(Platform& p, File& f, const char* path, LockKind kind, std::int64_t offset,
        std::int64_t length)
      : file_(f), lock_(p, f, kind, offset, length) {
    if (!lock_.held()) {
      result_ = lockFailure(lock_);
      return;
    }
    result_ = stillAtPath(f, path);
    if (!result_.done()) return;
    size_ = f.size();
    if (size_ < 0) result_ = faulted(errno);
  }

  // Record `n` alone, for a change within the file.
  static Place record(Platform& p, File& f, const char* path, std::int32_t n,
                      LockKind kind = LockKind::kExclusive) {
    return Place(p, f, path, kind, recordOffset(n), kRecordBytes);
  }
  // The whole file, for a change of its length.
  static Place whole(Platform& p, File& f, const char* path) {
    return Place(p, f, path, LockKind::kExclusive, 0, 0);
  }

  const StoreResult& result() const { return result_; }
  std::int64_t size() const { return size_; }
  bool holds(std::int32_t n) const { return recordOffset(n) + kRecordBytes <= size_; }
  // Record `n` as stored, into `out`; a fault when it cannot be read whole.
  StoreResult read(std::int32_t n, StoredMemberRecord* out) {
    if (file_.readAt(recordOffset(n), out->bytes(), kRecordSize) == kRecordBytes) {
      return StoreResult::kDone;
    }
    return faulted(errno);
  }
  // Writes `bytes` as record `n`; a write cut short is put back to `old`,
  // or, for a write at the end (`old` null), cut to the file's size before:
  // kNotUndone when the file does not hold that again.
  StoreResult write(std::int32_t n, const StoredMemberRecord& bytes,
                    const StoredMemberRecord* old) {
    const std::int64_t offset = recordOffset(n);
    if (file_.writeAt(offset, bytes.bytes(), kRecordSize) == 0) return StoreResult::kDone;
    const int error = errno;
    return failedChange(old != nullptr ? putBack(file_, offset, old->bytes(), kRecordSize, size_)
                                       : putBack(file_, offset, nullptr, 0, size_),
                        error);
  }

 private:
  File& file_;
  FileLock lock_;
  StoreResult result_ = StoreResult::kDone;
  std::int64_t size_ = 0;
};

// One sync for the changes of a chunk. When it fails, `undo` puts each back
// (true when it could make sure of it) and the file is synced again. What
// the chunk's changes are told: done, a fault (undone), or kNotUndone when
// the put-back could not be made sure.
template <typename Undo>
StoreResult syncOrUndo(File& f, bool changed, Undo undo, BatchResult* result) {
  if (!changed || f.sync() == 0) return StoreResult::kDone;
  const StoreResult failed = faulted(errno);
  const bool undone = undo();
  result->memberFile = failed;
  if (undone && f.sync() == 0) return failed;
  result->undoUnsure = true;
  return StoreResult(StoreResult::kNotUndone, failed.error());
}

// Whether the file still ends where the removal of `e` left it: after record
// n - 1, and that still the member that ended it then (a file cut further
// and grown again by a sign-up ends there too, with another member).
bool endsAsLeft(Place& place, const KeptEntry& e) {
  const std::int32_t n = e.recordNo();
  if (place.size() != recordOffset(n)) return false;
  StoredMemberRecord before;
  return place.read(n - 1, &before).done() &&
         sameMember(before, MemberIdentity::of(maskToggled(e.left)));
}

// One member of an erase chunk on its way.
struct Erasing {
  BatchMember* member = nullptr;
  StoredMemberRecord left;  // the erased record, as stored
  StoredMemberRecord old;   // what it overwrites (and what was kept), as stored
  bool kept = false;
  bool written = false;
};

}  // namespace

BatchResult MemberStore::eraseAllIfSame(BatchMember* members, std::size_t count, KeepFile* keep,
                                        const BatchTold& told, const BatchStop& stop) {
  const std::lock_guard<std::mutex> guard(mutex_);
  BatchResult result;
  StoreResult failure = StoreResult::kNotThere;
  File* const f = start(&failure);
  Platform& p = platformNow();
  MemberRecord erased;
  bool stopped = false;
  std::vector<Erasing> work;
  std::vector<KeptEntry> entries;
  for (std::size_t first = 0; first < count; first += kBatchRecords) {
    const std::size_t size = std::min(kBatchRecords, count - first);
    work.assign(size, Erasing{});
    for (std::size_t i = 0; i < size; ++i) {
      Erasing& e = work[i];
      e.member = &members[first + i];
      e.member->tried = true;
      e.member->result = failure;
      erased.resetAsErased(e.member->n);
      e.left = erased;
      maskRecord(e.left);
    }
    if (f == nullptr) {
      if (told && !told(first, size)) break;
      continue;
    }
    std::vector<Erasing*> todo;
    for (Erasing& e : work) todo.push_back(&e);
    for (int round = 0; !todo.empty(); ++round) {
      if (keep != nullptr) {
        if (round == kKeepRounds) {
          for (Erasing* e : todo) e->member->result = StoreResult::kChanged;
          break;
        }
        // The records as they are now, kept and on the disk before any is erased.
        entries.clear();
        const std::int32_t now = TimeStamp().value();
        for (Erasing* e : todo) {
          e->kept = false;
          Place place = Place::record(p, *f, path_.chars(), e->member->n, LockKind::kShared);
          StoreResult r = place.result();
          if (r.done() && !place.holds(e->member->n)) r = StoreResult::kChanged;
          if (r.done()) r = place.read(e->member->n, &e->old);
          if (r.done() && !sameMember(e->old, e->member->shown)) r = StoreResult::kChanged;
          e->member->result = r;
          if (!r.done()) continue;
          entries.emplace_back();
          KeptEntry::erased(&entries.back(), e->member->n, e->old, e->left, now);
          e->kept = true;
        }
        result.keep = keep->add(entries.data(), entries.size());
        if (!result.keep.done()) {
          // Not kept, so not erased: left as they are. What an earlier round
          // wrote is made durable (or undone) below; the batch ends there.
          for (Erasing* e : todo) {
            if (!e->kept) continue;
            e->member->tried = false;
            e->member->result = StoreResult::kNotThere;
          }
          break;
        }
      }
      std::vector<Erasing*> again;
      for (Erasing* e : todo) {
        if (keep != nullptr && !e->kept) continue;
        // Asked to stop: between two records, never inside one.
        stopped = stopped || (stop && stop());
        if (stopped) {
          e->member->tried = false;
          e->member->result = StoreResult::kNotThere;
          continue;
        }
        const std::int32_t n = e->member->n;
        Place place = Place::record(p, *f, path_.chars(), n);
        StoreResult r = place.result();
        if (r.done() && !place.holds(n)) r = StoreResult::kChanged;
        StoredMemberRecord now;
        if (r.done()) r = place.read(n, &now);
        if (r.done()) {
          if (keep != nullptr && !sameBytes(now, e->old)) {
            // Not what was kept: kept again in the next round while it is
            // still the member shown.
            if (sameMember(now, e->member->shown)) {
              again.push_back(e);
              continue;
            }
            r = StoreResult::kChanged;
          } else if (keep == nullptr && !sameMember(now, e->member->shown)) {
            r = StoreResult::kChanged;
          }
        }
        if (r.done()) {
          e->old = now;
          r = place.write(n, e->left, &e->old);
          e->written = r.done();
        }
        e->member->result = r;
      }
      if (stopped) {
        for (Erasing* e : again) {
          e->member->tried = false;
          e->member->result = StoreResult::kNotThere;
        }
        again.clear();
      }
      todo.swap(again);
      if (keep == nullptr) break;
    }
    const bool changed =
        std::any_of(work.begin(), work.end(), [](const Erasing& e) { return e.written; });
    const StoreResult synced = syncOrUndo(
        *f, changed,
        [&] {
          bool sure = true;
          for (auto e = work.rbegin(); e != work.rend(); ++e) {
            if (!e->written) continue;
            Place place = Place::record(p, *f, path_.chars(), e->member->n);
            StoredMemberRecord now;
            if (!place.result().done() || !place.read(e->member->n, &now).done()) {
              sure = false;
              continue;
            }
            // Only what the batch wrote is put back: a change made since is another program's.
            if (sameBytes(now, e->left) && !place.write(e->member->n, e->old, &e->left).done()) {
              sure = false;
            }
          }
          return sure;
        },
        &result);
    for (Erasing& e : work) {
      if (e.written) e.member->result = synced;
    }
    if (told && !told(first, size)) return result;
    if (!synced.done() || !result.keep.done() || stopped) return result;
  }
  return result;
}

BatchResult MemberStore::removeTailIfSame(BatchMember* members, std::size_t count, KeepFile* keep,
                                          const BatchTold& told, const BatchStop& stop) {
  const std::lock_guard<std::mutex> guard(mutex_);
  BatchResult result;
  StoreResult failure = StoreResult::kNotThere;
  File* const f = start(&failure);
  Platform& p = platformNow();
  std::vector<StoredMemberRecord> stored;
  std::vector<KeptEntry> entries;
  // Record 0 never goes (removableAsLast): the removal stops above it.
  std::size_t lowest = 0;
  while (lowest < count && members[lowest].n <= kSysopRecord) ++lowest;
  for (std::size_t end = count; end > lowest && !(stop && stop());) {
    const std::size_t first = end - lowest > kBatchRecords ? end - kBatchRecords : lowest;
    const std::size_t size = end - first;
    BatchMember* const chunk = members + first;
    // Removed from the end: the last first. `cut` is the first of the chunk
    // that goes; those before it stay.
    std::size_t cut = size;
    bool stopped = false;
    const auto refuse = [&](std::size_t i, StoreResult why) {
      chunk[i].tried = true;
      chunk[i].result = why;
      stopped = true;
    };
    if (f == nullptr) {
      refuse(size - 1, failure);
    } else {
      Place place = Place::whole(p, *f, path_.chars());
      const std::int32_t last = chunk[size - 1].n;
      if (!place.result().done()) {
        refuse(size - 1, place.result());
      } else if (chunk[0].n != last - static_cast<std::int32_t>(size - 1) ||
                 place.size() / kRecordBytes != static_cast<std::int64_t>(last) + 1) {
        // No longer the last record.
        refuse(size - 1, StoreResult::kChanged);
      } else {
        const std::int64_t partial = place.size() - recordOffset(last) - kRecordBytes;
        // From the record before the chunk: what ends the file once it is gone.
        stored.resize(size + 1);
        const std::int64_t offset = recordOffset(chunk[0].n - 1);
        const std::size_t bytes = (size + 1) * kRecordSize;
        if (f->readAt(offset, stored.data(), bytes) != static_cast<std::int64_t>(bytes)) {
          refuse(size - 1, faulted(errno));
        } else {
          while (cut > 0) {
            // Shown as an erased member: one no longer erased is no longer as shown.
            const StoredMemberRecord plain = maskToggled(stored[cut]);
            const BatchMember& m = chunk[cut - 1];
            const StoreResult rule =
                isErasedLevel(plain.level) && MemberIdentity::of(plain) == m.shown
                    ? removableAsLast(plain, m.n, cut == size ? partial : 0)
                    : StoreResult(StoreResult::kChanged);
            if (!rule.done()) {
              refuse(cut - 1, rule);
              break;
            }
            --cut;
          }
        }
        if (cut < size && keep != nullptr) {
          entries.clear();
          const std::int32_t now = TimeStamp().value();
          for (std::size_t i = size; i-- > cut;) {
            entries.emplace_back();
            KeptEntry::removed(&entries.back(), chunk[i].n, stored[i + 1], stored[i], now);
          }
          result.keep = keep->add(entries.data(), entries.size());
          if (!result.keep.done()) {
            // Not kept, so not removed: the chunk stays, and the batch ends.
            cut = size;
            stopped = true;
          }
        }
        if (cut < size) {
          const std::int64_t from = recordOffset(chunk[cut].n);
          const std::size_t taken = (size - cut) * kRecordSize;
          // Every byte the cut took, put back.
          const auto putBack = [&] { return f->writeAt(from, &stored[cut + 1], taken) == 0; };
          StoreResult removed = StoreResult::kDone;
          if (f->truncate(from) != 0) {
            removed = faulted(errno);
            putBack();
            result.memberFile = removed;
          } else {
            removed = syncOrUndo(*f, true, putBack, &result);
          }
          for (std::size_t i = cut; i < size; ++i) {
            chunk[i].tried = true;
            chunk[i].result = removed;
          }
          if (!removed.done()) stopped = true;
        }
      }
    }
    if (told && !told(first, size)) return result;
    if (stopped) return result;
    end = first;
  }
  if (lowest > 0) {
    members[lowest - 1].tried = true;
    members[lowest - 1].result = StoreResult(StoreResult::kSysop).about(kSysopRecord);
    if (told) told(lowest - 1, 1);
  }
  return result;
}

BatchResult MemberStore::restoreKept(KeepFile& keep, KeptRestore* items, std::size_t count,
                                     const BatchTold& told, const BatchStop& stop) {
  const std::lock_guard<std::mutex> guard(mutex_);
  BatchResult result;
  StoreResult failure = StoreResult::kNotThere;
  File* const f = start(&failure);
  Platform& p = platformNow();
  std::vector<KeptEntry> entries;
  std::vector<bool> applied;
  for (std::size_t first = 0; first < count; first += kBatchRecords) {
    const std::size_t size = std::min(kBatchRecords, count - first);
    KeptRestore* const chunk = items + first;
    entries.resize(size);
    applied.assign(size, false);
    // The chunk's entries read whole before anything is put back.
    for (std::size_t i = 0; i < size; ++i) {
      KeptRestore& item = chunk[i];
      item.entry = static_cast<std::int64_t>(count - 1 - (first + i));
      const KeepResult read = keep.read(item.entry, &entries[i]);
      if (read.done()) continue;
      if (read.status() == KeepResult::kDamagedEntry) {
        // Nothing of it is used: not even a whole entry left from the last chunk.
        entries[i] = KeptEntry{};
        continue;
      }
      result.keep = read;
      if (told) told(first, 0);
      return result;
    }
    bool stopped = false;
    for (std::size_t i = 0; i < size; ++i) {
      KeptRestore& item = chunk[i];
      stopped = stopped || (stop && stop());
      if (stopped) break;
      item.tried = true;
      if (!entries[i].whole()) {
        item.outcome = KeptRestore::kDamaged;
        continue;
      }
      const KeptEntry& e = entries[i];
      item.n = e.recordNo();
      item.change = e.change();
      item.handle = maskToggled(e.kept).handle;
      if (f == nullptr) {
        item.outcome = KeptRestore::kFailed;
        item.result = failure;
        continue;
      }
      const MemberIdentity member = MemberIdentity::of(maskToggled(e.kept));
      const bool inPlace = e.change() == KeptChange::kErased;
      Place place = inPlace ? Place::record(p, *f, path_.chars(), item.n)
                            : Place::whole(p, *f, path_.chars());
      StoreResult r = place.result();
      StoredMemberRecord now;
      const bool holds = r.done() && place.holds(item.n);
      if (holds) r = place.read(item.n, &now);
      if (!r.done()) {
        item.outcome = KeptRestore::kFailed;
        item.result = r;
        continue;
      }
      if (holds && (sameBytes(now, e.kept) || sameMember(now, member))) {
        item.outcome = KeptRestore::kAlreadyBack;
      } else if (inPlace ? holds && sameBytes(now, e.left) : endsAsLeft(place, e)) {
        // Erased: the place holds what the erase left. Removed: the file
        // ends where the removal left it, with the member it ended with.
        r = place.write(item.n, e.kept, inPlace ? &e.left : nullptr);
        item.outcome = r.done() ? KeptRestore::kRestored : KeptRestore::kFailed;
        item.result = r;
        applied[i] = r.done();
      } else {
        item.outcome = inPlace ? KeptRestore::kPlaceTaken : KeptRestore::kEndMoved;
      }
    }
    const bool changed = std::find(applied.begin(), applied.end(), true) != applied.end();
    const StoreResult synced =
        f == nullptr ? StoreResult(StoreResult::kDone)
                     : syncOrUndo(
                           *f, changed,
                           [&] {
                             bool sure = true;
                             for (std::size_t i = size; i-- > 0;) {
                               if (!applied[i]) continue;
                               const KeptEntry& e = entries[i];
                               const std::int32_t n = chunk[i].n;
                               const bool inPlace = e.change() == KeptChange::kErased;
                               Place place = inPlace ? Place::record(p, *f, path_.chars(), n)
                                                     : Place::whole(p, *f, path_.chars());
                               StoredMemberRecord now;
                               if (!place.result().done() || !place.holds(n) ||
                                   !place.read(n, &now).done()) {
                                 sure = false;
                                 continue;
                               }
                               if (!sameBytes(now, e.kept))
                                 continue;  // changed since by another program
                               if (inPlace) {
                                 if (!place.write(n, e.left, &e.kept).done()) sure = false;
                               } else if (place.size() == recordOffset(n) + kRecordBytes) {
                                 if (f->truncate(recordOffset(n)) != 0) sure = false;
                               }
                             }
                             return sure;
                           },
                           &result);
    for (std::size_t i = 0; i < size; ++i) {
      if (!applied[i]) continue;
      chunk[i].outcome = synced.done() ? KeptRestore::kRestored : KeptRestore::kFailed;
      chunk[i].result = synced;
    }
    if (told && !told(first, size)) return result;
    if (!synced.done() || stopped) return result;
  }
  return result;
}

}  // namespace kx
