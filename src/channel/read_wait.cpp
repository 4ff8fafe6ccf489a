#include "channel/read_wait.h"

#include "channel/character_time.h"
#include "channel/frame_gap.h"
#include "platform/serial_line.h"

namespace taverlin {

ReadWait ReadWaitFor(PauseWanted wanted, const ConverterConfig& config) {
    if (wanted == PauseWanted::kNone) return {platform::kReadWithoutLimit, LinePause::kQuiet};
    const uint32_t gap_us = UartFrameGapMs(config) * 1000;
    if (wanted == PauseWanted::kShort && config.uart.baud != 0) {
        const uint64_t two_characters_us =
            (CharactersNs(2, config.uart.baud, LineCharacterBits(config.uart)) + 999) / 1000;
        if (two_characters_us < gap_us) return {static_cast<uint32_t>(two_characters_us), LinePause::kShort};
    }
    return {gap_us, LinePause::kQuiet};
}

}  // namespace taverlin
