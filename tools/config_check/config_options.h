// The command line of taverlin-config.
//   taverlin-config [-q] CONFIG.ini
//   -q   print only the findings, not every key
#pragma once

#include <string>

namespace taverlin::tools {

struct ConfigOptions {
    std::string path;
    bool quiet = false;
    bool help = false;
};

// False with a message in `error` for a malformed command line.
bool ParseConfigOptions(int argc, const char* const* argv, ConfigOptions& options, std::string& error);

extern const char kConfigUsage[];

}  // namespace taverlin::tools
