// The exported records under the library's own names.
#pragma once

#include "taverlin.h"

namespace taverlin {

using CanFrame = TAVERLIN_CanFrame;
using CanFdFrame = TAVERLIN_CanFdFrame;
using TransmitRecord = TAVERLIN_TransmitRecord;
using FdTransmitRecord = TAVERLIN_FdTransmitRecord;
using ReceiveRecord = TAVERLIN_ReceiveRecord;
using FdReceiveRecord = TAVERLIN_FdReceiveRecord;
using DeviceInfo = TAVERLIN_DeviceInfo;
using ReferenceData = TAVERLIN_ReferenceData;
// The channel's counters, every field: what the library holds and gives,
// whole or in part, through both counter exports.
using ChannelCountersRecord = TAVERLIN_ChannelCountersEx;
// The fixed record of the first release (ordinal 19).
using FixedCountersRecord = TAVERLIN_ChannelCounters;

}  // namespace taverlin
