// The keep file: its blocks, its entries' checksum, adding and reading.
#include "kx/member/keep_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kx/sys/file_lock.h"

namespace kx {
namespace {

// The marks that begin the header and each entry: not a member record's
// first bytes (a record number of this size names no record).
constexpr std::uint8_t kKeepMagic[8] = {'K', 'X', 'K', 'E', 'E', 'P', '\r', 0x1A};
// Differs from the header's mark in its fifth and sixth bytes, so neither can be taken for the
// other.
constexpr std::uint8_t kKeptMagic[8] = {'K', 'X', 'K', 'E', 'P', 'T', '\r', 0x1A};
// Stored in the header and compared by readable(), so a file whose entries have another size is
// refused rather than read at wrong offsets.
constexpr std::uint16_t kEntryBlocks = sizeof(KeptEntry) / kKeepBlockSize;

constexpr std::int64_t kHeaderBytes = static_cast<std::int64_t>(kKeepBlockSize);
constexpr std::int64_t kEntryBytes = static_cast<std::int64_t>(sizeof(KeptEntry));

// 64-bit FNV-1a, carried on over several pieces.
std::uint64_t fnv1a(std::uint64_t hash, const std::uint8_t* bytes, std::size_t size) {
  // The result of one piece is the start value of the next, so hashing pieces in turn equals
  // hashing them joined. The product wraps modulo 2^64.
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001B3ull;
  }
  return hash;
}

// Must be the last step in filling an entry: the sum covers the header too, so a field changed
// afterwards makes whole() false. A sum of 0x1122334455667788 is stored as 0x55667788, then
// 0x11223344.
void seal(KeptEntry* entry) {
  const std::uint64_t sum = entry->checksumNow();
  entry->header.checksum[0] = static_cast<std::uint32_t>(sum);
  entry->header.checksum[1] = static_cast<std::uint32_t>(sum >> 32);
}

// `kept` and `left` must not lie inside `*entry`, which is cleared before they are copied. `n` is
// not checked here, but whole() accepts only numbers above kSysopRecord.
void makeEntry(KeptEntry* entry, KeptChange change, std::int32_t n, const StoredMemberRecord& kept,
               const StoredMemberRecord& left, std::int32_t when) {
  *entry = KeptEntry{};
  std::memcpy(entry->header.magic, kKeptMagic, sizeof kKeptMagic);
  entry->header.change = static_cast<std::uint8_t>(change);
  entry->header.recordNo = n;
  entry->header.keptTime.setValue(when);
  entry->kept = kept;
  entry->left = left;
  seal(entry);
}

// A fault always carries an error number: where errno was left at 0, EIO stands in.
KeepResult faulted(int error) { return {KeepResult::kFault, error != 0 ? error : EIO}; }

// Reads errno, so call it straight after the failed lock, before another call can change it. A
// busy lock is told apart from a fault.
KeepResult lockFailed(const FileLock& lock) {
  return lock.outcome() == LockTry::kBusy ? KeepResult(KeepResult::kBusy) : faulted(errno);
}

}  // namespace

KeepFileHeader KeepFileHeader::current() {
  KeepFileHeader h;
  std::memcpy(h.magic, kKeepMagic, sizeof kKeepMagic);
  h.version = kKeepVersion;
  h.blockSize = static_cast<std::uint16_t>(kKeepBlockSize);
  h.entryBlocks = kEntryBlocks;
  return h;
}

bool KeepFileHeader::readable() const {
  return std::memcmp(magic, kKeepMagic, sizeof kKeepMagic) == 0 && version == kKeepVersion &&
         blockSize == kKeepBlockSize && entryBlocks == kEntryBlocks;
}

void KeptEntry::erased(KeptEntry* entry, std::int32_t n, const StoredMemberRecord& kept,
                       const StoredMemberRecord& left, std::int32_t when) {
  makeEntry(entry, KeptChange::kErased, n, kept, left, when);
}

// The `left` field holds `before` here, so a reader must look at change() before interpreting that
// record.
void KeptEntry::removed(KeptEntry* entry, std::int32_t n, const StoredMemberRecord& kept,
                        const StoredMemberRecord& before, std::int32_t when) {
  makeEntry(entry, KeptChange::kRemoved, n, kept, before, when);
}

// The sum cannot cover itself, so it is taken over a copy of the header with both checksum words
// zero. The order header, kept, left is part of the file format.
std::uint64_t KeptEntry::checksumNow() const {
  KeptEntryHeader h = header;
  h.checksum[0] = 0;
  h.checksum[1] = 0;
  std::uint64_t sum = 0xCBF29CE484222325ull;
  sum = fnv1a(sum, reinterpret_cast<const std::uint8_t*>(&h), sizeof h);
  sum = fnv1a(sum, kept.bytes(), kRecordSize);
  return fnv1a(sum, left.bytes(), kRecordSize);
}

bool KeptEntry::whole() const {
  if (std::memcmp(header.magic, kKeptMagic, sizeof kKeptMagic) != 0) return false;
  if (change() != KeptChange::kErased && change() != KeptChange::kRemoved) return false;
  if (recordNo() <= kSysopRecord) return false;
  // Each half is widened to 64 bits before it is joined; shifting a 32-bit value by 32 would be
  // undefined.
  const std::uint64_t stored =
      static_cast<std::uint64_t>(header.checksum[0]) |
      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(header.checksum[1])) << 32);
  return stored == checksumNow();
}

KeepFile::KeepFile(Platform& platform) : platform_(platform) {}

KeepFile::~KeepFile() = default;

void KeepFile::close() {
  file_.reset();
  entries_ = 0;
  partial_ = 0;
}

// The shared lock keeps out a running add(), whose half-written batch would look like a torn
// entry. A header, two entries and 10 more bytes give entries_ 2 and partial_ 10.
KeepResult KeepFile::measure() {
  const FileLock lock(platform_, *file_, LockKind::kShared, 0, 0);
  if (!lock.held()) return lockFailed(lock);
  const std::int64_t size = file_->size();
  if (size < 0) return faulted(errno);
  KeepFileHeader header;
  // A file too short for a header is not read: `got` stays 0 and the result is kNoKeepFile, not a
  // fault.
  const std::int64_t got = size < kHeaderBytes ? 0 : file_->readAt(0, &header, sizeof header);
  if (got < 0) return faulted(errno);
  if (got != kHeaderBytes || !header.readable()) return KeepResult::kNoKeepFile;
  entries_ = (size - kHeaderBytes) / kEntryBytes;
  partial_ = (size - kHeaderBytes) % kEntryBytes;
  return KeepResult::kDone;
}

// Creating comes first and an existing file is the fallback, so no separate test for existence can
// go stale between the two.
KeepResult KeepFile::openToAdd(const char* path) {
  close();
  path_ = path;
  errno = 0;
  file_ = platform_.open(path, FileMode::kCreatePrivate);
  if (file_ != nullptr) {
    // A new keep file: its header, on the disk before any entry is added.
    const KeepFileHeader header = KeepFileHeader::current();
    if (file_->writeAt(0, &header, sizeof header) != 0 || file_->sync() != 0) {
      // Saved first, because closing and removing the file may change errno.
      const int error = errno;
      // The file this call made, holding nothing that is kept: not left
      // behind as a file that is no keep file.
      close();
      std::remove(path);
      return faulted(error);
    }
    return KeepResult::kDone;
  }
  if (errno != EEXIST) return faulted(errno);
  const KeepResult opened = openExisting(path, FileMode::kReadWrite);
  if (!opened.done()) return opened;
  // Entries added behind a torn one would be read from the wrong blocks.
  if (partial_ != 0) {
    close();
    return KeepResult::kPartialEntry;
  }
  return KeepResult::kDone;
}

// Unlike openToAdd, this accepts a torn tail: the whole entries before it can still be read.
KeepResult KeepFile::openToRead(const char* path) {
  close();
  path_ = path;
  errno = 0;
  return openExisting(path, FileMode::kRead);
}

KeepResult KeepFile::openExisting(const char* path, FileMode mode) {
  file_ = platform_.open(path, mode);
  if (file_ == nullptr) return faulted(errno);
  const KeepResult measured = measure();
  // measure() has returned, so its lock on the file is gone before the file is closed.
  if (!measured.done()) close();
  return measured;
}

KeepResult KeepFile::add(const KeptEntry* entries, std::size_t count) {
  if (file_ == nullptr) return faulted(EBADF);
  if (count == 0) return KeepResult::kDone;
  // The whole file: another program adding to it waits, and the end found
  // here is the end written at.
  const FileLock lock(platform_, *file_, LockKind::kExclusive, 0, 0);
  if (!lock.held()) return lockFailed(lock);
  // Measured again under the lock, since another program may have added entries, or left a torn
  // one, after this file was opened.
  const std::int64_t size = file_->size();
  if (size < 0) return faulted(errno);
  if (size < kHeaderBytes) return KeepResult::kNoKeepFile;
  if ((size - kHeaderBytes) % kEntryBytes != 0) return KeepResult::kPartialEntry;
  if (file_->writeAt(size, entries, count * sizeof(KeptEntry)) != 0 || file_->sync() != 0) {
    const int error = errno;
    // Nothing of the batch kept: it never was, and the change does not go on.
    if (file_->truncate(size) == 0) file_->sync();
    return faulted(error);
  }
  // Counted from the size found under the lock, so others' entries are included: with 3 on the
  // disk, adding 2 gives 5, whatever entries_ was before.
  entries_ = (size - kHeaderBytes) / kEntryBytes + static_cast<std::int64_t>(count);
  return KeepResult::kDone;
}

// Locks just this entry's bytes. `i` is not compared with entries_; a short read gives
// kDamagedEntry. `*out` may be overwritten even on failure, so use it only after kDone.
KeepResult KeepFile::read(std::int64_t i, KeptEntry* out) {
  if (file_ == nullptr) return faulted(EBADF);
  const std::int64_t offset = keptEntryOffset(i);
  const FileLock lock(platform_, *file_, LockKind::kShared, offset, kEntryBytes);
  if (!lock.held()) return lockFailed(lock);
  const std::int64_t got = file_->readAt(offset, out, sizeof *out);
  if (got < 0) return faulted(errno);
  // The length is tested first, so whole() never judges bytes that this read did not fill.
  if (got != kEntryBytes || !out->whole()) return KeepResult::kDamagedEntry;
  return KeepResult::kDone;
}

}  // namespace kx
