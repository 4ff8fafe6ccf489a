// taverlin-config: how the library reads a converter configuration.
#include <cstdio>
#include <string>

#include "common/release_version.h"
#include "config_check/config_check.h"
#include "config_check/config_options.h"

int main(int argc, char** argv) {
    if (taverlin::tools::PrintVersionWhenAsked("taverlin-config", argc, argv)) return 0;
    using namespace taverlin::tools;
    ConfigOptions options;
    std::string error;
    if (!ParseConfigOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "taverlin-config: %s\n%s", error.c_str(), kConfigUsage);
        // Exit code 2 marks a bad command line, apart from the 1 that stands for errors in the
        // file.
        return 2;
    }
    if (options.help) {
        std::fputs(kConfigUsage, stdout);
        return 0;
    }
    ConfigCheck check = CheckConfigFile(options.path);
    // Cleared only after the check, so -q shortens the report but changes neither the findings nor
    // the exit code.
    if (options.quiet) check.keys.clear();
    std::fputs(FormatConfigCheck(check, options.path).c_str(), stdout);
    // Warnings and notes alone still exit with 0.
    return check.HasErrors() ? 1 : 0;
}
