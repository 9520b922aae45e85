// A keep file: the member records that an erase or a removal took from
// ID.DAT, as they were stored, with what a restore needs to put each back
// only where nothing has happened since.
//
// The file is made of 2048-byte blocks, the size of a member record, so that
// it is a file of whole records that a program reads as it reads ID.DAT:
//
//   block 0            the keep file's header (KeepFileHeader)
//   blocks 1 + 3i ..   entry i (KeptEntry), three blocks:
//     + 0              what the change was (KeptEntryHeader): erased in its
//                      place or removed from the end, the record number, the
//                      time, a checksum over the entry
//     + 1              the member's record as it was stored before (masked
//                      where it was stored masked), byte for byte
//     + 2              for an erase, what it left in the record's place, as
//                      stored (the erased record); for a removal, which left
//                      the file ending where the record began, the record
//                      that then ended the file, as stored
//
// Entries are only ever appended, each batch synced before the member file
// is touched; a file that ends inside an entry was cut short by a crash
// while that batch was written, before anything of it reached ID.DAT.
//
// The file holds members' scrambled passwords: it is made readable and
// writable by its owner alone. Appends and reads take locks on the keep
// file (an exclusive one over the whole file to append, a shared one over
// the entry to read) so that two programs keeping into one file interleave
// whole batches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "kx/member/member_record.h"
#include "kx/sys/little_endian.h"
#include "kx/sys/platform.h"
#include "kx/time/time_stamp.h"

namespace kx {

inline constexpr std::size_t kKeepBlockSize = kRecordSize;
inline constexpr std::uint16_t kKeepVersion = 1;

// What took a record from the member file.
enum class KeptChange : std::uint8_t {
  kErased = 1,   // overwritten in its place by an erased member's record
  kRemoved = 2,  // cut off the end of the file
};

// Block 0.
struct KeepFileHeader {
  std::uint8_t magic[8] = {};  // kKeepMagic
  ULittle16 version;           // kKeepVersion
  ULittle16 blockSize;         // kKeepBlockSize
  ULittle16 entryBlocks;       // 3
  std::uint8_t reserved14[2034] = {};

  // A header as this program writes it.
  static KeepFileHeader current();
  // True when it is a header this program reads.
  bool readable() const;
};

// The first block of an entry.
struct KeptEntryHeader {
  std::uint8_t magic[8] = {};  // kKeptMagic
  std::uint8_t change = 0;     // a KeptChange
  std::uint8_t reserved9[3] = {};
  SLittle32 recordNo;     // where the record was: n × 2048 in the member file
  TimeStamp keptTime{0};  // when the change was made
  ULittle32 checksum[2];  // 64-bit FNV-1a over the entry, these 8 bytes as zero; low half first
  std::uint8_t reserved28[2020] = {};
};

struct KeptEntry {
  KeptEntryHeader header;
  StoredMemberRecord kept;  // the record as stored before the change
  // Erased: what the erase left in its place, as stored. Removed: record
  // n - 1 as stored then, the last record the removal left.
  StoredMemberRecord left;

  // The entry of a record `kept` at record `n` that the erased record `left`
  // overwrote (kErased), or that was cut off the end when record n - 1 held
  // `before` (kRemoved), made at `when`.
  static void erased(KeptEntry* entry, std::int32_t n, const StoredMemberRecord& kept,
                     const StoredMemberRecord& left, std::int32_t when);
  static void removed(KeptEntry* entry, std::int32_t n, const StoredMemberRecord& kept,
                      const StoredMemberRecord& before, std::int32_t when);

  KeptChange change() const { return static_cast<KeptChange>(header.change); }
  std::int32_t recordNo() const { return header.recordNo; }
  // True when the entry is as it was written: its marks, a change this
  // program knows, a record number past the SYSOP's, and its checksum.
  bool whole() const;
  // The checksum the entry's bytes give now.
  std::uint64_t checksumNow() const;
};

static_assert(sizeof(KeepFileHeader) == kKeepBlockSize && alignof(KeepFileHeader) == 1);
static_assert(offsetof(KeepFileHeader, version) == 8);
static_assert(offsetof(KeepFileHeader, blockSize) == 10);
static_assert(offsetof(KeepFileHeader, entryBlocks) == 12);
static_assert(offsetof(KeepFileHeader, reserved14) == 14);
static_assert(sizeof(KeptEntryHeader) == kKeepBlockSize && alignof(KeptEntryHeader) == 1);
static_assert(offsetof(KeptEntryHeader, change) == 8);
static_assert(offsetof(KeptEntryHeader, recordNo) == 12);
static_assert(offsetof(KeptEntryHeader, keptTime) == 16);
static_assert(offsetof(KeptEntryHeader, checksum) == 20);
static_assert(offsetof(KeptEntryHeader, reserved28) == 28);
static_assert(sizeof(KeptEntry) == 3 * kKeepBlockSize && alignof(KeptEntry) == 1);
static_assert(offsetof(KeptEntry, kept) == kKeepBlockSize);
static_assert(offsetof(KeptEntry, left) == 2 * kKeepBlockSize);

// Where entry `i` begins in the keep file.
constexpr std::int64_t keptEntryOffset(std::int64_t i) {
  return static_cast<std::int64_t>(kKeepBlockSize) +
         i * static_cast<std::int64_t>(sizeof(KeptEntry));
}

// What an operation on a keep file came to.
class KeepResult {
 public:
  enum Status {
    kDone,
    kFault,         // the file could not be made, opened, read, written or synced (error())
    kBusy,          // another program held the keep file past the wait for its lock
    kNoKeepFile,    // the file is there but is no keep file (another kind of file, or empty)
    kPartialEntry,  // it ends inside an entry: entries may no longer be added to it
    kDamagedEntry,  // (read) the entry is not as it was written
  };
  constexpr KeepResult(Status status) : status_(status) {}  // NOLINT: a status is a result
  constexpr KeepResult(Status status, int error) : status_(status), error_(error) {}
  constexpr Status status() const { return status_; }
  constexpr bool done() const { return status_ == kDone; }
  // The errno value of the failed call of a kFault.
  constexpr int error() const { return error_; }

 private:
  Status status_;
  int error_ = 0;
};

class KeepFile {
 public:
  explicit KeepFile(Platform& platform);
  ~KeepFile();
  KeepFile(const KeepFile&) = delete;
  KeepFile& operator=(const KeepFile&) = delete;

  // Opens `path` to add entries to: a new keep file (made for its owner
  // alone, its header written and synced), or a keep file that is there,
  // whole. kNoKeepFile for any other file, an empty one too (nothing is
  // written into it); kPartialEntry when it ends inside an entry.
  KeepResult openToAdd(const char* path);
  // Opens `path`, a keep file, for reading only. An entry cut short at the
  // end is not counted (partialBytes() tells its size).
  KeepResult openToRead(const char* path);
  void close();
  const std::string& path() const { return path_; }

  // The whole entries, as counted at the open and after each add.
  std::int64_t entries() const { return entries_; }
  std::int64_t partialBytes() const { return partial_; }

  // Appends `count` entries and makes them durable before it returns done;
  // a failed write or sync cuts the file back to where it was, so that
  // nothing of them is kept (and the file's sync tells whether that holds).
  KeepResult add(const KeptEntry* entries, std::size_t count);
  // Reads entry `i`; kDamagedEntry when it is not whole.
  KeepResult read(std::int64_t i, KeptEntry* out);

 private:
  // Opens the keep file at `path` that is there, and measures it.
  KeepResult openExisting(const char* path, FileMode mode);
  KeepResult measure();

  Platform& platform_;
  std::unique_ptr<File> file_;
  std::string path_;
  std::int64_t entries_ = 0;
  std::int64_t partial_ = 0;
};

}  // namespace kx
