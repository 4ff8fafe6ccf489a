// The command line of taverlin-server.
//
// taverlin-server [--listen HOST:PORT] [--bus NAME] [--allow ADDRESS/PREFIX]...
//                 [--max-clients N] [--beacon] [--verbose] PORT CONFIG.ini
//   PORT                  3, COM3 or a device path (/dev/ttyUSB0)
//   --listen HOST:PORT    where to listen (127.0.0.1:29536; [::1]:29536 for IPv6;
//                         port 0 picks a free one, printed at the start)
//   --bus NAME            the bus name clients open (can0, at most 16 characters)
//   --allow A/P           only these clients (repeatable; default: everyone who
//                         reaches the address)
//   --max-clients N       refuse the next client beyond N (32)
//   --beacon              announce the server on UDP port 42000 every 2 s
//   --verbose             log every frame
//   --http [HOST:]PORT    serve the bus monitor page (HOST 127.0.0.1)
//   --http-read-only      the page may watch, not change what others see
//   --http-host NAME      a name the monitor answers to besides localhost and
//                         the machine's own names (repeatable)
//   --http-token-file P   the monitor's token from the first line of P (else
//                         a random one at each start)
//   --http-no-token       the monitor asks no token (a kiosk on a trusted net)
//   --mqtt URL ...        publish the buses to an MQTT broker (mqtt/mqtt_options.h)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mqtt/mqtt_options.h"

namespace taverlin::server {

struct ServerOptions {
    uint32_t port = 0;
    std::string device;  // a device path given as PORT, else empty
    std::string config_path;
    std::string listen_host = "127.0.0.1";
    uint16_t listen_port = 29536;
    std::string bus = "can0";
    std::vector<std::string> allow;
    uint32_t max_clients = 32;
    bool http = false;
    std::string http_host = "127.0.0.1";
    uint16_t http_port = 0;
    bool http_read_only = false;
    std::vector<std::string> http_names;
    std::string http_token_file;
    bool http_no_token = false;
    mqtt::MqttOptions mqtt;
    bool beacon = false;
    bool verbose = false;
    bool help = false;
};

// False with a message in `error` for a malformed command line.
bool ParseServerOptions(int argc, const char* const* argv, ServerOptions& options, std::string& error);

extern const char kServerUsage[];

}  // namespace taverlin::server
