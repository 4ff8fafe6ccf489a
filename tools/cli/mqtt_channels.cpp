#include "cli/mqtt_channels.h"

#include <cstdio>

#include "mqtt/mqtt_buses.h"

namespace taverlin::tools {

bool ParseMqttWord(const std::string& word, std::string& url, InterfaceOption& every_bus, std::string& error) {
    const size_t comma = word.find(',');
    url = word.substr(0, comma);
    if (!mqtt::MqttUrlOk(url)) {
        error = "--mqtt needs mqtt://HOST:PORT[/PREFIX/BUS], PREFIX and BUS a name or '+', e.g. "
                "mqtt://127.0.0.1:1883/lab1/+, not '" + url + "'";
        return false;
    }
    return ParseBusInterface("mqtt" + (comma == std::string::npos ? "" : word.substr(comma)), true, every_bus, error);
}

bool OpenMqttChannels(const std::string& url, const std::string& auth_file, const InterfaceOption& every_bus,
                      std::vector<InterfaceOption>& named, std::vector<OpenedChannel>& opened, std::string& error) {
    std::vector<mqtt::MqttBus> buses;
    const auto report = [](const std::string& line) {
        std::fprintf(stderr, "taverlin-dump: %s\n", line.c_str());
        std::fflush(stderr);
    };
    if (!mqtt::OpenMqttBuses(url, auth_file, report, buses, error)) return false;
    for (mqtt::MqttBus& bus : buses) {
        InterfaceOption interface = every_bus;
        interface.name = bus.name;
        interface.bus = bus.name;
        named.push_back(interface);
        OpenedChannel channel;
        channel.channel = std::move(bus.channel);
        opened.push_back(std::move(channel));
    }
    return true;
}

}  // namespace taverlin::tools
