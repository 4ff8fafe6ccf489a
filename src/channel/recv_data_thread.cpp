#include "channel/recv_data_thread.h"

#include "channel/device_channel.h"

namespace taverlin {

uint32_t CDeviceRecvDataThread::Run() { return owner_ != nullptr ? owner_->ReceiveLoop(stop_event_) : 0; }

void CDeviceRecvDataThread::SetStopSignal(bool raised) {
    if (raised) {
        stop_event_.Set();
    } else {
        stop_event_.Reset();
    }
}

}  // namespace taverlin
