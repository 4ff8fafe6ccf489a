// How long the receive worker's next read waits for a byte before it
// reports the pause of the line that the assembler wants to hear of.
//   nothing wanted                  -> without limit
//   quiet                           -> the frame gap (frame_gap.h)
//   short, 115200 baud 8N1, gap 20  -> 174 us (two characters), a short pause
//   short, 1200 baud 8N1, gap 1     -> 1000 us (never past the gap), quiet
#pragma once

#include <cstdint>

#include "config/converter_config.h"
#include "receive/record_stream.h"

namespace taverlin {

struct ReadWait {
    uint32_t limit_us;  // platform::kReadWithoutLimit for none
    LinePause pause;    // what a read that finds nothing within it reports
};

ReadWait ReadWaitFor(PauseWanted wanted, const ConverterConfig& config);

}  // namespace taverlin
