// The undo of a change to a member file that failed: what the change may
// have altered, put back, and what the caller is told of it. One rule for
// the store's record operations (member_store.cpp) and its batches
// (member_store_batch.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kx/member/store_result.h"
#include "kx/sys/platform.h"

namespace kx {

// Puts back what a change that failed may have altered: `length` old bytes
// `old` at `offset` (0 for a change at the end), and the file's old size
// `oldSize` when the change went past it. False when the file does not hold
// them again: the change may then be in it. What the file holds decides,
// not what the calls said: a write refused at once (past a file-size limit)
// changed nothing, and its put-back fails alike.
bool putBack(File& f, std::int64_t offset, const std::uint8_t* old, std::size_t length,
             std::int64_t oldSize);

// The failure of a change with the errno `error`: a fault when what it took
// was put back (`putBackWhole`), else kNotUndone.
StoreResult failedChange(bool putBackWhole, int error);

}  // namespace kx
