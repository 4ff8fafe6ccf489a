// The whole server: the converter opened through the library, the hub, the
// listener and the beacon on one event loop, until SIGINT or SIGTERM.
#pragma once

#include "server/server_options.h"

namespace taverlin::server {

// 0 after a signal ended the server; 1 when it could not start.
int RunServer(const ServerOptions& options);

}  // namespace taverlin::server
