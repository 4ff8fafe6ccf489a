// Keeps the line silent for the UART frame gap between two writes, so the
// converter sees every encoded frame as a burst of its own. The gap counts
// from the moment the previous write's last byte has left the line: the
// moment the driver held it plus the characters' own time on the line, or
// the write's completion where the port reports that later (a
// pseudo-terminal or a deep FIFO returns at once, long before the bytes are
// out). Only clock readings taken after the bytes went to the driver count:
// one taken before the write would be too early by however long the thread
// was held up before writing, and the next frame would follow too close.
// Measured on the high-resolution counter: a millisecond tick that steps by
// 10 to 16 ms would let two writes follow each other closer than the gap
// and merge two frames into one.
#pragma once

#include <cstdint>

namespace taverlin {

// The port as a paced write sees it.
class PacedLine {
public:
    // The counter the pacer is given the frequency of.
    virtual int64_t Now() = 0;
    // Writes every byte; `handed_on` gets a counter reading taken once the
    // driver held the last byte written, and is left alone when none was.
    virtual bool Write(const uint8_t* bytes, uint32_t length, uint32_t& written, int64_t& handed_on) = 0;

protected:
    ~PacedLine() = default;
};

class WritePacer {
public:
    static constexpr int64_t kMarginMs = 1;

    explicit WritePacer(int64_t counter_frequency) : frequency_(counter_frequency) {}

    // The next write is the first since a start: it never pauses.
    void Restart() { line_free_ = last_write_ = kNoWrite; }

    // Microseconds to pause before a write at counter value `now` so that
    // the line has been silent for at least `gap_ms` and kMarginMs (rounded
    // up, so the gap is never shortened; a pause of whole milliseconds would
    // cost up to a millisecond per frame). 0 when no pause is due.
    uint32_t PauseBeforeWrite(int64_t now, uint32_t gap_ms) const;

    // Writes on `line` and notes when its bytes will have left it, with
    // characters of `character_bits` at `baud` (0: no line time).
    bool Write(PacedLine& line, const uint8_t* bytes, uint32_t length, uint32_t& written, uint32_t baud,
               uint32_t character_bits);

    // Bytes that the driver held at `handed_on`, of a write that returned at
    // `end`, take `line_ns` on the line. The line is free at the later of
    // the two ends, never earlier than a previous write left it.
    void Wrote(int64_t handed_on, int64_t end, uint64_t line_ns);
    // The port reported every byte written so far as sent at `now`.
    void Drained(int64_t now) { Later(now); }

private:
    static constexpr int64_t kNoWrite = -1;
    void Later(int64_t free_at);

    int64_t frequency_;
    int64_t line_free_ = kNoWrite;
    int64_t last_write_ = kNoWrite;
};

}  // namespace taverlin
