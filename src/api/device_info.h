// The fixed device record reported for every device.
#pragma once

#include "frame/records.h"

namespace taverlin {

void FillDeviceInfo(DeviceInfo& info);

}  // namespace taverlin
