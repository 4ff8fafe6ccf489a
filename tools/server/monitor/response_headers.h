// The headers every response of the monitor carries.
#pragma once

#include "server/monitor/web.h"

namespace taverlin::server::monitor {

template <class Body>
void MarkResponse(http::response<Body>& response, beast::string_view type) {
    response.set(http::field::server, "taverlin-server");
    response.set(http::field::content_type, type);
    response.set(http::field::cache_control, "no-store");
    // The page is framed by no one else's.
    response.set("X-Frame-Options", "DENY");
    response.set("X-Content-Type-Options", "nosniff");
}

}  // namespace taverlin::server::monitor
