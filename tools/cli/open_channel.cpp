#include "cli/open_channel.h"

#include "cli/can_channel.h"
#include "cli/server_buses.h"
#include "cli/server_channel.h"
#include "common/host_port.h"

namespace taverlin::tools {

bool ParseServerAddress(const std::string& text, ServerAddress& address) {
    ServerAddress parsed;
    const size_t slash = text.find('/');
    // Without a slash the default bus stays; "lab-pc:29536/" gives an empty name and is refused
    // below.
    if (slash != std::string::npos) parsed.bus = text.substr(slash + 1);
    if (parsed.bus.empty() || parsed.bus.size() > 16) return false;
    // A server listens on a port of its own: 0 names none.
    if (!ParseHostPort(text.substr(0, slash), parsed.host, parsed.port) || parsed.port == 0) return false;
    // Written only when all parts are valid, so a refused text leaves the caller's address as it
    // was.
    address = parsed;
    return true;
}

bool OpenChannel(const InterfaceOption& named, const std::string& server, OpenedChannel& opened, std::string& error) {
    if (server.empty()) {
        auto channel = std::make_unique<CanChannel>();
        if (!channel->Open(named.port, named.config_path, error, named.device)) return false;
        opened.config = &channel->config();
        opened.warnings = channel->config_warnings();
        opened.channel = std::move(channel);
        return true;
    }
    ServerAddress address;
    if (!ParseServerAddress(server, address)) {
        error = "--server needs HOST:PORT or HOST:PORT/BUS, not '" + server + "'";
        return false;
    }
    auto channel = std::make_unique<ServerChannel>();
    if (!channel->Open(address.host, address.port, named.bus, error)) return false;
    opened.channel = std::move(channel);
    return true;
}

bool OpenChannels(std::vector<InterfaceOption>& named, const std::string& server, std::vector<OpenedChannel>& opened,
                  std::string& error) {
    if (!ExpandEveryBus(named, server, error)) return false;
    for (const InterfaceOption& one : named) {
        OpenedChannel channel;
        if (!OpenChannel(one, server, channel, error)) return false;
        opened.push_back(std::move(channel));
    }
    return true;
}

std::string ChannelName(const InterfaceOption& named, const std::string& server) {
    if (!server.empty()) return server.substr(0, server.find('/')) + "/" + named.bus;
    if (!named.bus.empty()) return named.name;  // a bus read from an MQTT broker
    return named.device.empty() ? "COM" + std::to_string(named.port) : named.device;
}

std::string ChannelNames(const std::vector<InterfaceOption>& named, const std::string& server) {
    std::string names;
    for (const InterfaceOption& one : named) names += (names.empty() ? "" : ", ") + ChannelName(one, server);
    return names;
}

}  // namespace taverlin::tools
