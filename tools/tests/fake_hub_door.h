// A door to buses that no hub serves, for the monitor's tests: the buses
// named, each with its settings, counters that tell the buses apart
// (111 line bytes read on the first, 222 on the second, ...), and the
// frames the monitor submits handed to `on_submit`, on the monitor's thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/monitor/hub_door.h"

namespace taverlin::server::monitor {

class FakeHubDoor : public HubDoor {
public:
    using OnSubmit =
        std::function<void(size_t bus, const tools::BusFrame& frame, const std::shared_ptr<FrameSource>& source)>;

    FakeHubDoor(std::vector<ServedBus> buses, std::vector<ConverterConfig> configs, OnSubmit on_submit)
        : buses_(std::move(buses)), configs_(std::move(configs)), on_submit_(std::move(on_submit)) {}

    const std::vector<ServedBus>& buses() const override { return buses_; }
    void Submit(size_t bus, const tools::BusFrame& frame, const std::shared_ptr<FrameSource>& source) override {
        on_submit_(bus, frame, source);
    }
    bool Allows(const std::string&) const override { return true; }
    TAVERLIN_ChannelCountersEx counters(size_t bus) const override {
        TAVERLIN_ChannelCountersEx counters{};
        counters.bytes_read = 111 * (bus + 1);
        return counters;
    }
    const ConverterConfig& config(size_t bus) const override { return configs_[bus]; }

private:
    std::vector<ServedBus> buses_;
    std::vector<ConverterConfig> configs_;
    OnSubmit on_submit_;
};

}  // namespace taverlin::server::monitor
