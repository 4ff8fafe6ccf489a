// The receive worker of a device channel: runs the channel's receive loop
// until its stop event is set.
#pragma once

#include "channel/safe_thread.h"
#include "platform/event.h"

namespace taverlin {

class DeviceChannel;

class CDeviceRecvDataThread : public CSafeThread {
public:
    explicit CDeviceRecvDataThread(DeviceChannel* owner) : owner_(owner) {}
    ~CDeviceRecvDataThread() override { Shutdown(); }

protected:
    uint32_t Run() override;
    void SetStopSignal(bool raised) override;

private:
    DeviceChannel* owner_;
    platform::Event stop_event_;
};

}  // namespace taverlin
