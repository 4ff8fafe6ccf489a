// The buses that servers publish to a broker, read back as channels of the
// dump: mqtt://HOST:PORT[/FILTER], FILTER matching PREFIX/BUS (every bus
// when none). The buses are those the servers' retained status names when
// the subscription begins; each channel is named PREFIX-BUS.
//   "mqtt://127.0.0.1:1883/lab1/+" -> every bus of lab1
//   "mqtt://127.0.0.1:1883"        -> every bus of every server
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/frame_channel.h"

namespace taverlin::mqtt {

struct MqttBus {
    std::string name;  // PREFIX-BUS
    std::unique_ptr<tools::FrameChannel> channel;
};

using Report = std::function<void(const std::string& line)>;

// False for a URL that is not mqtt[s]://HOST[:PORT][/PREFIX/BUS], each of
// PREFIX and BUS a name or '+'.
bool MqttUrlOk(const std::string& url);

// Subscribes and waits until the servers' statuses have come (2 s at most);
// false with a message in `error` when the broker refuses or cannot be
// reached, or no server publishes a bus that FILTER matches. `report`
// hears, from the client's thread, of lost messages and of the broker.
bool OpenMqttBuses(const std::string& url, const std::string& auth_file, Report report, std::vector<MqttBus>& buses,
                   std::string& error);

}  // namespace taverlin::mqtt
