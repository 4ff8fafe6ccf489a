// The channels a tool's command line names: PORT and CONFIG.ini open the
// converter through the library; --server HOST:PORT[/BUS] joins a bus that
// taverlin-server shares.
//   "127.0.0.1:29536"       -> host 127.0.0.1, port 29536, bus can0
//   "lab-pc:29536/can1"     -> bus can1
//   "[::1]:29536/can0"      -> host ::1
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/frame_channel.h"
#include "cli/interface_option.h"
#include "config/converter_config.h"

namespace taverlin::tools {

struct ServerAddress {
    std::string host;
    uint16_t port = 0;
    std::string bus = "can0";
};

// False for text that is not HOST:PORT or HOST:PORT/BUS.
bool ParseServerAddress(const std::string& text, ServerAddress& address);

struct OpenedChannel {
    std::unique_ptr<FrameChannel> channel;
    // The converter's settings as the library reads them, for what a frame
    // loses on its way; null for a server's bus, whose server refuses what
    // its converter cannot carry.
    const ConverterConfig* config = nullptr;
    std::vector<std::string> warnings;  // what in the INI file may surprise
};

// `server` empty: COM<port> of `named` (its device path when it has one)
// with its INI file; else its bus of the server at HOST:PORT[/BUS]. False
// with a message in `error` when the channel cannot be opened.
bool OpenChannel(const InterfaceOption& named, const std::string& server, OpenedChannel& opened, std::string& error);

// Opens the channel of each of `named` in their order, "any" first turned
// into every bus the server offers (server_buses.h); stops at the first that
// cannot be opened.
bool OpenChannels(std::vector<InterfaceOption>& named, const std::string& server, std::vector<OpenedChannel>& opened,
                  std::string& error);

// The channel as people name it: "COM3", "/dev/ttyUSB0" or
// "127.0.0.1:29536/can0".
std::string ChannelName(const InterfaceOption& named, const std::string& server);

// The channels of `named`, comma-separated.
std::string ChannelNames(const std::vector<InterfaceOption>& named, const std::string& server);

}  // namespace taverlin::tools
