#include "level_change.h"

#include <kx/member/member_id.h>

kx::StoreResult changeLevel(kx::MemberStore& store, const kx::HostConfig& config, const char* id,
                            std::int16_t level, kx::MemberRecord& record, std::int16_t* before) {
  std::int32_t records = 0;
  if (const kx::StoreResult counted = store.count(&records); !counted.done()) return counted;
  const std::int32_t n = kx::resolveMemberId(id, config, records);
  const kx::StoreResult read = store.read(record, n, kx::kNoRollover);
  if (!read.done()) return read;
  // The member as read; the update goes on only while the record is still it.
  const kx::MemberIdentity shown = kx::MemberIdentity::of(record);
  // The level before is the one the update replaces, as read under its lock:
  // a node may have changed it since the read above.
  return store.update(
      record, n, shown,
      [level, before](kx::MemberRecord& r) {
        *before = static_cast<std::int16_t>(r.level);
        return r.setLevel(level);
      },
      kx::kCommit);
}
