// taverlin-server: converters served to socketcand clients over TCP, a bus each.
#include <cstdio>
#include <string>

#include "common/release_version.h"
#include "server/server.h"
#include "server/server_options.h"

int main(int argc, char** argv) {
    if (taverlin::tools::PrintVersionWhenAsked("taverlin-server", argc, argv)) return 0;
    using namespace taverlin::server;
    ServerOptions options;
    std::string error;
    if (!ParseServerOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "taverlin-server: %s\n%s%s", error.c_str(), kServerUsage, taverlin::mqtt::kMqttUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(kServerUsage, stdout);
        std::fputs(taverlin::mqtt::kMqttUsage, stdout);
        return 0;
    }
    return RunServer(options);
}
