// What reading the bursts of a receive run costs without the library: a
// plain reader on the same kind of pseudo-terminal, ending each read after
// one gap of silence as the library's does. Its CPU time is the floor the
// platform sets under the library's.
#pragma once

#include <cstdint>

namespace bench {

struct ReadFloor {
    double cpu_us_per_burst = 0;
    double reads_per_burst = 0;
    // Reads that did not hold exactly one burst: the terminal split a burst
    // or merged two, which would cost the library records the same way.
    double odd_chunks = 0;
};

ReadFloor MeasureReadFloor(uint32_t bursts, uint32_t per_burst, bool fd, uint32_t gap_ms);

}  // namespace bench
