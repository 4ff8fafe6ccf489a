/*
 * Looks for an exact --version from argv[1] on, as argv[0] is the program itself, and stops at the
 * first match.
 */
#include "common/release_version.h"

#include <cstdio>
#include <cstring>

namespace taverlin::tools {

bool PrintVersionWhenAsked(const char* program, int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", program, kReleaseVersion);
            return true;
        }
    }
    return false;
}

}  // namespace taverlin::tools
