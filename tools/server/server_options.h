// The command line of taverlin-server.
//
// taverlin-server [--listen HOST:PORT] [--bus NAME] [--allow ADDRESS/PREFIX]...
//                 [--max-clients N] [--beacon] [--verbose] [--when-gone exit|wait]
//                 [NAME=]PORT CONFIG.ini [[NAME=]PORT CONFIG.ini]...
//   PORT                  3, COM3 or a device path (/dev/ttyUSB0)
//   NAME=                 the bus name clients open for this converter (at
//                         most 16 characters; can<k> by the pair's position)
//     COM3 a.ini                       -> can0 on COM3
//     can0=COM3 a.ini can1=/dev/ttyUSB1 b.ini -> two buses, one listener
//     COM3 a.ini COM4 b.ini            -> can0 on COM3, can1 on COM4
//   --listen HOST:PORT    where to listen (127.0.0.1:29536; [::1]:29536 for IPv6;
//                         port 0 picks a free one, printed at the start)
//   --bus NAME            the bus name clients open (can0), with one pair only
//   --when-gone exit|wait when a converter goes away: exit with status 1 once
//                         no bus has its converter, or wait for it (exit with
//                         one pair, wait with several)
//   --allow A/P           only these clients (repeatable; default: everyone who
//                         reaches the address)
//   --max-clients N       refuse the next client beyond N, of all buses (32)
//   --beacon              announce the server on UDP port 42000 every 2 s
//   --verbose             log every frame
//   --http [HOST:]PORT    serve the bus monitor page (HOST 127.0.0.1)
//   --http-read-only      the page may watch, not change what others see
//   --http-host NAME      a name the monitor answers to besides localhost and
//                         the machine's own names (repeatable)
//   --http-token-file P   the monitor's token from the first line of P (else
//                         a random one at each start)
//   --http-no-token       the monitor asks no token (a kiosk on a trusted net)
//   --dbc [BUS=]FILE      the monitor names and decodes frames by FILE's
//                         messages, on BUS or on every bus (repeatable)
//   --mqtt URL ...        publish the buses to an MQTT broker (mqtt/mqtt_options.h)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mqtt/mqtt_options.h"

namespace taverlin::server {

// One converter and the bus it serves.
struct BusPort {
    std::string name = "can0";
    // The device index the library opens: COM<port>, or an index no other
    // pair names, mapped to `device` when a device path was given.
    uint32_t port = 0;
    std::string device;  // a device path given as PORT, else empty
    std::string config_path;

    // "COM3" or the device path, as the user named it.
    std::string port_name() const;
};

// A DBC file the monitor decodes with: of one bus, or of every bus.
struct DbcFile {
    std::string bus;  // empty: every bus
    std::string path;
};

struct ServerOptions {
    std::vector<BusPort> buses;  // at least one after a successful parse
    std::string listen_host = "127.0.0.1";
    uint16_t listen_port = 29536;
    bool exit_when_gone = true;  // --when-gone, resolved by the number of buses
    std::vector<std::string> allow;
    uint32_t max_clients = 32;
    bool http = false;
    std::string http_host = "127.0.0.1";
    uint16_t http_port = 0;
    bool http_read_only = false;
    std::vector<std::string> http_names;
    std::string http_token_file;
    bool http_no_token = false;
    std::vector<DbcFile> dbc_files;
    mqtt::MqttOptions mqtt;
    bool beacon = false;
    bool verbose = false;
    bool help = false;
};

// False with a message in `error` for a malformed command line.
bool ParseServerOptions(int argc, const char* const* argv, ServerOptions& options, std::string& error);

extern const char kServerUsage[];

}  // namespace taverlin::server
