/*
 * Turns the command line's choice of channel into an open FrameChannel. The opened channel is
 * handed over only after its Open succeeded.
 */
#include "cli/open_channel.h"

#include "cli/can_channel.h"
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

bool OpenChannel(uint32_t port, const std::string& device, const std::string& config_path,
                 const std::string& server, OpenedChannel& opened, std::string& error) {
    if (server.empty()) {
        auto channel = std::make_unique<CanChannel>();
        if (!channel->Open(port, config_path, error, device)) return false;
        // Taken before the move below, which empties the local pointer. The channel object itself
        // stays where it is, so this address remains good for as long as opened.channel owns it.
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
    // The config is left as it is, null in a fresh OpenedChannel.
    opened.channel = std::move(channel);
    return true;
}

std::string ChannelName(uint32_t port, const std::string& device, const std::string& server) {
    if (!server.empty()) return server;
    return device.empty() ? "COM" + std::to_string(port) : device;
}

}  // namespace taverlin::tools
