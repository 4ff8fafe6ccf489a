// The receive worker of a device channel: runs the channel's receive loop
// until the stop event of the channel's resources is set. The worker holds
// those resources from its start until its loop has ended, so a thread that
// outlives a close never touches freed queues or events.
#pragma once

#include <memory>

#include "channel/channel_resources.h"
#include "channel/safe_thread.h"
#include "platform/lock.h"

namespace taverlin {

class DeviceChannel;

class CDeviceRecvDataThread : public CSafeThread {
public:
    explicit CDeviceRecvDataThread(DeviceChannel* owner) : owner_(owner) {}
    ~CDeviceRecvDataThread() override { Shutdown(); }

protected:
    uint32_t Run() override;
    void SetStopSignal(bool raised) override;
    bool Prepare() override;
    void Unprepare() override;

private:
    std::shared_ptr<ChannelResources> Held();

    DeviceChannel* owner_;
    platform::Lock held_lock_;
    std::shared_ptr<ChannelResources> held_;
};

}  // namespace taverlin
