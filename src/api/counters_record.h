// The channel's counters as the two exports hand them out: the fixed record
// of the first release, and the growing one cut to the caller's size.
//   FixedCounters(snapshot)              -> the 48-byte record, its seven fields
//   CopyCounters(snapshot, size 80)      -> every field but `size`
//   CopyCounters(snapshot, size 56)      -> the fields up to line_lost; bytes
//                                           56 on are not touched
//   CopyCounters(snapshot, size 60)      -> the same: boundary_changes does not
//                                           fit whole
//   CopyCounters(snapshot, size 7)       -> false, nothing written
#pragma once

#include "frame/records.h"

namespace taverlin {

FixedCountersRecord FixedCounters(const ChannelCountersRecord& snapshot);

// Writes the fields of `snapshot` that lie wholly within out->size bytes
// (reserved ones as 0); false, writing nothing, for a size below 8.
bool CopyCounters(const ChannelCountersRecord& snapshot, ChannelCountersRecord* out);

}  // namespace taverlin
