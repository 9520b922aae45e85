#include "kx/member/member_scan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include "kx/member/scramble.h"
#include "kx/sys/file_lock.h"
#include "kx/sys/platform.h"

namespace kx {
namespace {

constexpr std::int32_t kMaxRecord = std::numeric_limits<std::int32_t>::max();

// The block buffer starts on a page: the system copies a block from the
// page cache to an aligned buffer at twice the speed of one 16 bytes off.
constexpr std::align_val_t kBlockAlignment{4096};

StoredMemberRecord* newBlock() {
  void* storage = ::operator new(kRecordSize* MemberScan::kBlockRecords, kBlockAlignment);
  auto* bytes = static_cast<std::uint8_t*>(storage);
  for (std::int32_t i = 0; i < MemberScan::kBlockRecords; ++i) {
    new (bytes + static_cast<std::size_t>(i) * kRecordSize) StoredMemberRecord;
  }
  return std::launder(reinterpret_cast<StoredMemberRecord*>(storage));
}

}  // namespace

void MemberScan::BlockFree::operator()(StoredMemberRecord* block) const {
  // The records need no destruction: they hold only bytes.
  static_assert(std::is_trivially_destructible_v<StoredMemberRecord>);
  ::operator delete(static_cast<void*>(block), kBlockAlignment);
}

MemberScan::MemberScan() : block_(newBlock()) {}

MemberScan::MemberScan(Platform& platform) : platform_(&platform), block_(newBlock()) {}

MemberScan::~MemberScan() { close(); }

void MemberScan::close() {
  file_.reset();
  openRecords_ = 0;
  next_ = 0;
  first_ = 0;
  count_ = 0;
  partial_ = 0;
  ended_ = false;
}

StoreResult MemberScan::open(const char* path) {
  close();
  errno = 0;
  // Reading only: never creates a file, and refuses anything but a file.
  std::unique_ptr<File> f = platformNow().open(path, FileMode::kRead);
  if (f == nullptr) return StoreResult::faultOf(errno);
  const std::int64_t size = f->size();
  if (size < 0) return StoreResult::faultOf(errno);
  // More records than a record number can name: the file cannot be listed.
  if (!wholeRecordsOf(size, &openRecords_)) return StoreResult::faultOf(EFBIG);
  file_ = std::move(f);
  return StoreResult::kDone;
}

StoreResult MemberScan::readBlock(std::int32_t n, std::int32_t records) {
  first_ = n;
  count_ = 0;
  if (file_ == nullptr) return StoreResult::faultOf(EBADF);
  const std::int64_t offset = recordOffset(n);
  const std::int64_t length = recordOffset(records);
  errno = 0;
  std::int64_t got = 0;
  {
    // Each block goes from the file into the block buffer in one read.
    const FileLock lock(platformNow(), *file_, LockKind::kShared, offset, length);
    if (!lock.held()) return lockFailure(lock);
    got = file_->readAt(offset, block_.get(), static_cast<std::size_t>(length));
    if (got < 0) return StoreResult::faultOf(errno);
  }
  count_ = static_cast<std::int32_t>(got / kRecordSize);
  partial_ = got % kRecordSize;
  return count_ > 0 ? StoreResult::kDone : StoreResult::kNotThere;
}

StoreResult MemberScan::next() {
  // Past the last record a number can name nothing more counts.
  const std::int64_t room = static_cast<std::int64_t>(kMaxRecord) + 1 - next_;
  if (ended_ || room <= 0) {
    ended_ = true;
    count_ = 0;
    return StoreResult::kNotThere;
  }
  const auto records = static_cast<std::int32_t>(room < kBlockRecords ? room : kBlockRecords);
  const StoreResult result = readBlock(static_cast<std::int32_t>(next_), records);
  if (result.unusable()) return result;
  // A block cut short is the end of the file; its bytes past the last whole
  // record are the partial record.
  ended_ = count_ < records;
  next_ += count_;
  return result;
}

StoreResult MemberScan::readRecord(std::int32_t n) {
  if (n < 0) return StoreResult::kNotThere;
  const StoreResult result = readBlock(n, 1);
  partial_ = 0;
  return result;
}

const StoredMemberRecord& MemberScan::stored(std::int32_t i) const { return block_.get()[i]; }

void MemberScan::plainBytes(std::int32_t i, std::size_t offset, std::size_t size, void* out) const {
  const std::uint8_t* from = stored(i).bytes() + offset;
  auto* to = static_cast<std::uint8_t*>(out);
  std::memcpy(to, from, size);
  if (!masked(i)) return;
  // Only bytes 0..1023 are masked.
  if (offset < kMaskedSize) maskBytes(to, std::min(size, kMaskedSize - offset));
}

void MemberScan::plain(std::int32_t i, StoredMemberRecord* out) const {
  *out = maskToggled(stored(i));
}

HandleText MemberScan::plainHandle(std::int32_t i) const {
  HandleText handle;
  plainBytes(i, offsetof(StoredMemberRecord, handle), sizeof handle, &handle);
  return handle;
}

std::int16_t MemberScan::plainLevel(std::int32_t i) const {
  SLittle16 level;
  plainBytes(i, offsetof(StoredMemberRecord, level), sizeof level, &level);
  return level;
}

}  // namespace kx
