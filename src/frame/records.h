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
using ChannelCountersRecord = TAVERLIN_ChannelCounters;

}  // namespace taverlin
