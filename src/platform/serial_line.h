// One serial port of the system. Reads and writes may run on two threads at
// once; opening, purging and closing run while no other thread reads or
// writes, except that Close aborts a read or write that is waiting.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/event.h"

namespace taverlin::platform {

// Parity codes of the line settings, as the platform numbers them.
enum : uint8_t { kParityNone = 0, kParityOdd = 1, kParityEven = 2, kParityMark = 3, kParitySpace = 4 };
// Stop-bit codes of the line settings.
enum : uint8_t { kStopBitsOne = 0, kStopBitsOneAndHalf = 1, kStopBitsTwo = 2 };

struct LineSettings {
    uint32_t baud = 115200;
    uint8_t data_bits = 8;
    uint8_t parity = kParityNone;
    uint8_t stop_bits = kStopBitsOne;
};

// A read's limit for its first byte that means none.
constexpr uint32_t kReadWithoutLimit = 0xFFFFFFFFu;

// What a wait for the output to leave found.
enum class SendWait {
    kNothingQueued,  // the output was empty already
    kSent,           // the last queued byte left during the wait
    kStillQueued,    // bytes were still queued when the limit passed
};

class SerialLine {
public:
    SerialLine();
    ~SerialLine();  // closes the port
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Opens `name` for exclusive use. `overlapped` asks for reads and writes
    // that can run concurrently and be aborted (always so on POSIX).
    bool Open(const std::u16string& name, bool overlapped);
    bool IsOpen() const;

    // The settings the driver reports; false when they cannot be read.
    bool ReadSettings(LineSettings& settings);
    // Applies the settings, keeping flow control and every other driver
    // setting; false when the driver rejects them.
    bool ApplySettings(const LineSettings& settings);
    // Recommends driver buffer sizes; a refusal is not an error.
    void RecommendBuffers(uint32_t input_bytes, uint32_t output_bytes);
    // Discards the input buffer and what the driver still holds to send.
    // On Windows it also aborts pending reads; Close aborts pending I/O
    // everywhere.
    void Purge();
    void Close();

    // Waits for bytes (without limit, or for at most `limit_us`
    // microseconds; the Windows driver rounds up to whole milliseconds) or
    // until `stop` is set, then returns at once with what has arrived, up
    // to `capacity`. True with `got` 0 when, within the limit, nothing came:
    // the line has paused. False on a read failure, a hang-up or the stop
    // signal.
    bool ReadArrived(uint8_t* buffer, uint32_t capacity, uint32_t& got, uint32_t limit_us, const Event* stop);
    // Writes all bytes; true with `written` once the driver has sent them
    // within `limit_ms`. False (with what was written so far) otherwise.
    // A write that fails discards what it queued and has not left, so that
    // a failed write is never sent later. `handed_on`, when given, gets a
    // counter reading (ReadCounter) taken once the driver held the last
    // byte written, never before: the bytes start to cross the line no
    // later than that. Untouched when no byte was written.
    bool Write(const uint8_t* bytes, uint32_t length, uint32_t& written, uint32_t limit_ms,
               int64_t* handed_on = nullptr);
    // Waits up to `limit_ms` until everything written has left the driver.
    SendWait WaitUntilSent(uint32_t limit_ms);

    struct Native;

private:
    std::unique_ptr<Native> native_;
};

}  // namespace taverlin::platform
