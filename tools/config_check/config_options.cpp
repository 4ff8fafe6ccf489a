/*
 * Turns the command line into a ConfigOptions, or into a message that the caller prints with the
 * usage text; nothing is printed here.
 */
#include "config_check/config_options.h"

namespace taverlin::tools {

const char kConfigUsage[] =
    "usage: taverlin-config [-q] CONFIG.ini\n"
    "Shows how the library reads a converter configuration: every key with the\n"
    "value the library uses, then what would surprise a person (LF line ends,\n"
    "section names in the wrong case, unknown keys, characters after a number,\n"
    "values the converter cannot use). Exits with 1 when the library would\n"
    "refuse the file or convert nothing with it.\n"
    "  -q   print only the findings, not every key\n";

bool ParseConfigOptions(int argc, const char* const* argv, ConfigOptions& options, std::string& error) {
    // Filled first and copied out at the end, so `options` stays as it was when an argument is
    // refused.
    ConfigOptions parsed;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            parsed.help = true;
        } else if (arg == "-q") {
            parsed.quiet = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is one character long and does not get here; it is taken as the path.
            error = "unknown option '" + arg + "'";
            return false;
        } else if (parsed.path.empty()) {
            parsed.path = arg;
        } else {
            error = "unexpected argument '" + arg + "'";
            return false;
        }
    }
    // Help needs no path, so "-h" alone is valid.
    if (!parsed.help && parsed.path.empty()) {
        error = "CONFIG.ini is required";
        return false;
    }
    options = parsed;
    return true;
}

}  // namespace taverlin::tools
