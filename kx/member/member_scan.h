// A read-only pass over ID.DAT, many records per read: for the programs
// that list or check the whole file rather than work on one record.
//
// The file is opened for reading only (never created) and read in blocks
// of whole records, each block under one shared lock over its byte range,
// held for that read alone. A shared lock over several records covers each
// record's own range, so the pass takes part in the lock protocol as a
// reader of those records does: a writer of any of them waits, and it
// waits for a writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kx/member/member_record.h"
#include "kx/member/store_result.h"
#include "kx/sys/platform.h"

namespace kx {

class MemberScan {
 public:
  // Records per read: 512 KiB, as few system calls as a large copy takes,
  // and a buffer that stays small whatever the size of the file.
  static constexpr std::int32_t kBlockRecords = 256;

  // A pass that works through whichever platform is in use at each call
  // (platform()).
  MemberScan();
  // A pass that works through `platform`, as a MemberStore does: a test's
  // platform of its own, without switching the one of the whole process.
  explicit MemberScan(Platform& platform);
  ~MemberScan();
  MemberScan(const MemberScan&) = delete;
  MemberScan& operator=(const MemberScan&) = delete;

  // Opens `path` for reading; a missing file is a fault (ENOENT) and is not
  // made. A file opened before is closed first.
  StoreResult open(const char* path);
  void close();

  // The number of whole records as the file's size was at open (the pass
  // itself goes by what it reads).
  std::int32_t recordCount() const { return openRecords_; }

  // Reads the next block of whole records, from record 0 on. kDone with
  // count() records (at least one); kNotThere at the end of the file, after
  // which partialBytes() tells the size of a partial last record (0 when
  // there is none); kFault (with the errno value) or kBusy (another program
  // held a record of the block past the wait for its lock).
  StoreResult next();
  // Reads record `n` alone, as a block of one; kNotThere when the file does
  // not hold it whole.
  StoreResult readRecord(std::int32_t n);

  // The block read last: its first record's number and its record count.
  std::int32_t first() const { return first_; }
  std::int32_t count() const { return count_; }
  // Bytes past the last whole record, once next() has come to the end.
  std::size_t partialBytes() const { return partial_; }

  // Record `i` of the block (0 <= i < count()) as stored.
  const StoredMemberRecord& stored(std::int32_t i) const;
  // True when it is stored masked: its bytes 0..1023 read through the mask.
  bool masked(std::int32_t i) const { return stored(i).scrambled != 0; }
  // The bytes [offset, offset + size) of record `i` as plain (unmasked where
  // the record is stored masked) into `out`; only those bytes are unmasked,
  // so that a pass that looks at one field pays for that field alone.
  void plainBytes(std::int32_t i, std::size_t offset, std::size_t size, void* out) const;
  // The whole record `i` as plain.
  void plain(std::int32_t i, StoredMemberRecord* out) const;
  // Its handle and level as plain.
  HandleText plainHandle(std::int32_t i) const;
  std::int16_t plainLevel(std::int32_t i) const;

 private:
  // Reads up to `records` records from record `n` into the buffer.
  StoreResult readBlock(std::int32_t n, std::int32_t records);

  // Frees the block buffer, which is aligned to a page.
  struct BlockFree {
    void operator()(StoredMemberRecord* block) const;
  };

  Platform& platformNow() const { return platform_ != nullptr ? *platform_ : platform(); }

  Platform* platform_ = nullptr;  // null: the platform in use
  std::unique_ptr<File> file_;
  std::unique_ptr<StoredMemberRecord, BlockFree> block_;
  std::int32_t openRecords_ = 0;
  std::int64_t next_ = 0;  // the record the next block starts at
  std::int32_t first_ = 0;
  std::int32_t count_ = 0;
  std::size_t partial_ = 0;
  bool ended_ = false;
};

}  // namespace kx
