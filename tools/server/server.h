// The whole server: each converter opened through the library with the hub
// of its bus, the listener and the beacon on one event loop, until SIGINT or
// SIGTERM, or until the converters went away.
#pragma once

#include "server/server_options.h"

namespace taverlin::server {

// 0 after a signal ended the server; 1 when it could not start or, as
// --when-gone exit asks, no converter is left.
int RunServer(const ServerOptions& options);

}  // namespace taverlin::server
