#include "channel/recv_data_thread.h"

#include "channel/device_channel.h"

namespace taverlin {

bool CDeviceRecvDataThread::Prepare() {
    std::shared_ptr<ChannelResources> resources = owner_ != nullptr ? owner_->Resources() : nullptr;
    platform::LockGuard guard(held_lock_);
    held_ = std::move(resources);
    return held_ != nullptr;
}

void CDeviceRecvDataThread::Unprepare() {
    platform::LockGuard guard(held_lock_);
    held_.reset();
}

std::shared_ptr<ChannelResources> CDeviceRecvDataThread::Held() {
    platform::LockGuard guard(held_lock_);
    return held_;
}

uint32_t CDeviceRecvDataThread::Run() {
    const std::shared_ptr<ChannelResources> resources = Held();
    const uint32_t code = resources ? owner_->ReceiveLoop(*resources) : 0;
    // Let go here rather than at the next start, so a close leaves no event
    // behind once the thread has ended.
    platform::LockGuard guard(held_lock_);
    if (held_ == resources) held_.reset();
    return code;
}

void CDeviceRecvDataThread::SetStopSignal(bool raised) {
    const std::shared_ptr<ChannelResources> resources = Held();
    if (!resources) return;
    if (raised) {
        resources->stop.Set();
    } else {
        resources->stop.Reset();
    }
}

}  // namespace taverlin
