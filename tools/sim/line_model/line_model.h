// The simulator's line model: the converter's UART as a real one behaves at
// the configured settings, and optionally a busy bus feeding it. Bytes from
// the library cross the line at the character time (uart_input.h). Bursts
// for the line go into the converter's small transmit buffer and leave back
// to back at the character time (uart_output.h); the bus load (bus_load.h)
// offers numbered frames at a steady rate, and above what the line carries
// the UART runs without a pause while the frames that find the buffer full
// are dropped and counted; the library's writes that the converter joins
// to the burst before are counted too (write_merges.h). Times are
// nanoseconds on a monotonic clock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/bus_frame.h"
#include "config/converter_config.h"
#include "sim/line_model/bus_load.h"
#include "sim/line_model/load_pattern.h"
#include "sim/line_model/uart_input.h"
#include "sim/line_model/uart_output.h"
#include "sim/line_model/write_merges.h"

namespace taverlin::sim {

struct LoadSettings {
    uint32_t frames_per_second = 0;  // 0: no bus load
    uint32_t seconds = 0;            // 0: until the program ends
    uint32_t delay_ms = 0;           // from the start to the first frame
    bool fd = false;                 // a CAN FD bus
    load::Pattern pattern = load::Pattern::kUniform;
};

class LineModel {
public:
    // What the converter's transmit buffer holds.
    static constexpr size_t kBufferBytes = 256;

    // False with a message when the UART settings give no character time.
    static bool Check(const UartSettings& uart, std::string& error);

    LineModel(const UartSettings& uart, const LoadSettings& load, int64_t now_ns);

    // From the library: while idle, watch the line for bytes and say when
    // they are seen; then say how many wait before each take, take at most
    // InputRoom bytes, and say how many, and whether they joined the
    // pending burst.
    bool InputIdle() const { return input_.Idle(); }
    void InputSeen(int64_t now_ns) { input_.Seen(now_ns); }
    void InputWaiting(uint64_t bytes) { merges_.Looked(bytes); }
    uint64_t InputRoom(int64_t now_ns) const { return input_.Room(now_ns); }
    void InputTook(uint64_t count, bool exhausted, bool joined) {
        input_.Took(count, exhausted);
        merges_.Took(count, joined);
    }

    // A burst for the line; false when the full buffer dropped it.
    bool Offer(const std::vector<uint8_t>& burst, int64_t now_ns) { return output_.Offer(burst, now_ns); }
    // The next frame of the bus load due at `now_ns`, if any.
    bool TakeLoadFrame(int64_t now_ns, tools::BusFrame& frame);
    // Appends the bytes that have left the line by `now_ns`.
    void TakeLeft(int64_t now_ns, std::vector<uint8_t>& out) { output_.TakeLeft(now_ns, out); }
    // The earliest time something is to be done; -1 when nothing is.
    int64_t NextDue() const;

    // A line of counts once a second while the load runs or bursts wait,
    // and one when the load is over and the buffer empty.
    bool TakeReport(int64_t now_ns, std::string& text);
    // The counts as they stand, e.g.
    // "offered=3 sent=2 dropped=1 waiting=0 latest_us=40 merged=0".
    std::string Counts() const;
    // The line's settings and capacity, for the start-up message.
    std::string Describe() const;

private:
    CharacterClock clock_;
    UartInput input_;
    UartOutput output_;
    WriteMerges merges_;
    LoadSettings load_settings_;
    std::unique_ptr<BusLoad> load_;  // none without a bus load
    int64_t next_report_ns_;
    bool done_reported_ = false;
};

}  // namespace taverlin::sim
