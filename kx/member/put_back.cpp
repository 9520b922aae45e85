// The undo of a failed change: putBack and failedChange.
#include "kx/member/put_back.h"

#include <cerrno>
#include <cstring>

#include "kx/member/member_record.h"

namespace kx {
namespace {

constexpr std::int64_t kRecordBytes = static_cast<std::int64_t>(kRecordSize);

// True when the file holds again what it held before a change: `length`
// bytes `old` at `offset`, and the size `oldSize` where the change went past
// it (else at least those bytes).
bool holdsAgain(File& f, std::int64_t offset, const std::uint8_t* old, std::size_t length,
                std::int64_t oldSize) {
  const std::int64_t size = f.size();
  if (size < 0) return false;
  const std::int64_t end = offset + static_cast<std::int64_t>(length);
  if (offset + kRecordBytes > oldSize ? size != oldSize : size < end) return false;
  if (length == 0) return true;
  std::uint8_t now[kRecordSize];
  return f.readAt(offset, now, length) == static_cast<std::int64_t>(length) &&
         std::memcmp(now, old, length) == 0;
}

}  // namespace

bool putBack(File& f, std::int64_t offset, const std::uint8_t* old, std::size_t length,
             std::int64_t oldSize) {
  if (length > 0) f.writeAt(offset, old, length);
  if (offset + kRecordBytes > oldSize && oldSize >= 0) f.truncate(oldSize);
  return holdsAgain(f, offset, old, length, oldSize);
}

StoreResult failedChange(bool putBackWhole, int error) {
  return putBackWhole ? StoreResult::faultOf(error)
                      : StoreResult(StoreResult::kNotUndone, error != 0 ? error : EIO);
}

}  // namespace kx
