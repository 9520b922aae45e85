// A member's level changed beside a running host: the record is read under
// the host's record lock, its level changed and the record written back
// before the lock goes (MemberStore::update), so that nothing a node writes
// into the record meanwhile (a login's counters) is lost.
#pragma once

#include <kx/config/host_config.h>
#include <kx/member/member_record.h>
#include <kx/member/member_store.h>
#include <kx/member/store_result.h>

#include <cstdint>

// Sets the level of the member that `id` names in the store's file to
// `level`. The record is read first (into `record`, as it would be shown);
// the change goes on only while it is still that member. kNotThere when `id`
// names no member's record, kDeclined when `level` is no level (0..7).
// Done: `record` holds the changed record, *before the level it had when
// the change was made (under the lock, which may not be the one read first).
kx::StoreResult changeLevel(kx::MemberStore& store, const kx::HostConfig& config, const char* id,
                            std::int16_t level, kx::MemberRecord& record, std::int16_t* before);
