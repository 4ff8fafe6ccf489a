#include "cli/open_channel.h"

#include "cli/can_channel.h"
#include "cli/server_channel.h"

namespace taverlin::tools {

bool ParseServerAddress(const std::string& text, ServerAddress& address) {
    ServerAddress parsed;
    const size_t slash = text.find('/');
    const std::string host_port = text.substr(0, slash);
    if (slash != std::string::npos) parsed.bus = text.substr(slash + 1);
    const size_t colon = host_port.rfind(':');
    if (parsed.bus.empty() || parsed.bus.size() > 16 || colon == std::string::npos || colon == 0) return false;
    parsed.host = host_port.substr(0, colon);
    if (parsed.host.front() == '[' && parsed.host.back() == ']' && parsed.host.size() > 2)
        parsed.host = parsed.host.substr(1, parsed.host.size() - 2);
    else if (parsed.host.find_first_of("[]:") != std::string::npos)
        return false;
    const std::string digits = host_port.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long port = std::stoul(digits);
    if (port == 0 || port > 65535) return false;
    parsed.port = static_cast<uint16_t>(port);
    address = parsed;
    return true;
}

bool OpenChannel(uint32_t port, const std::string& device, const std::string& config_path,
                 const std::string& server, OpenedChannel& opened, std::string& error) {
    if (server.empty()) {
        auto channel = std::make_unique<CanChannel>();
        if (!channel->Open(port, config_path, error, device)) return false;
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
    if (!channel->Open(address.host, address.port, address.bus, error)) return false;
    opened.channel = std::move(channel);
    return true;
}

std::string ChannelName(uint32_t port, const std::string& device, const std::string& server) {
    if (!server.empty()) return server;
    return device.empty() ? "COM" + std::to_string(port) : device;
}

}  // namespace taverlin::tools
