// One COM port of a device channel: opening with the line settings, and the
// reads of the receive worker and the writes of the transmit path, which may
// run at the same time.
#pragma once

#include <cstdint>
#include <string>

#include "platform/event.h"
#include "platform/serial_line.h"

namespace taverlin {

// "\\.\COM" followed by the index in decimal: 7 -> \\.\COM7, 12 -> \\.\COM12.
std::u16string MakePortName(uint32_t device_index);

class SerialPort {
public:
    static constexpr uint32_t kReadLength = 5120;
    static constexpr uint32_t kWriteLimitMs = 1000;

    // Closes a port still open, then opens `name` for exclusive use with the
    // given line settings (platform codes) and empties the driver buffers.
    bool Open(const std::u16string& name, bool overlapped, uint32_t baud, uint8_t byte_size,
              uint8_t parity, uint8_t stop_bits);
    bool IsOpen() const { return line_.IsOpen(); }
    // Aborts pending I/O, discards both driver buffers and closes the port.
    void Close();
    void Purge() { line_.Purge(); }

    // What has arrived, as soon as it has, up to kReadLength bytes into
    // `buffer`, which holds at least that many. With a limit other than
    // platform::kReadWithoutLimit, true with `got` 0 after a pause of
    // `limit_us`. False on failure or when `stop` is set.
    bool ReadArrived(uint8_t* buffer, uint32_t& got, uint32_t limit_us, const platform::Event* stop) {
        return line_.ReadArrived(buffer, kReadLength, got, limit_us, stop);
    }
    // Fails at once on a closed port, else after at most kWriteLimitMs; a
    // failed write leaves nothing queued to go out later. `handed_on` as
    // platform::SerialLine::Write gives it.
    bool Write(const uint8_t* bytes, uint32_t length, uint32_t& written, int64_t& handed_on) {
        return line_.Write(bytes, length, written, kWriteLimitMs, &handed_on);
    }

    // Lets what earlier writes queued leave the line, for at most
    // kWriteLimitMs.
    platform::SendWait WaitUntilSent() { return line_.WaitUntilSent(kWriteLimitMs); }

    const std::u16string& name() const { return name_; }

private:
    static constexpr uint32_t kQueueSize = 5120;

    std::u16string name_;
    platform::LineSettings settings_;
    platform::SerialLine line_;
};

}  // namespace taverlin
