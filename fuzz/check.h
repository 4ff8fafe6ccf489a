// Property checks of the fuzz targets. A broken property must stop the run
// loudly, with a sanitizer-style abort that libFuzzer records as a crash and
// that fails the replay test, so every check aborts with its reason.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace taverlin::fuzz {

// Aborts with `what` on stderr unless `holds`.
inline void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
}

}  // namespace taverlin::fuzz
