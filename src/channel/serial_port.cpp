#include "channel/serial_port.h"

namespace taverlin {

std::u16string MakePortName(uint32_t device_index) {
    std::u16string name = u"\\\\.\\COM";
    for (char digit : std::to_string(device_index)) name.push_back(static_cast<char16_t>(digit));
    return name;
}

bool SerialPort::Open(const std::u16string& name, bool overlapped, uint32_t baud,
                      uint8_t byte_size, uint8_t parity, uint8_t stop_bits) {
    if (line_.IsOpen()) Close();
    if (name.empty()) return false;
    name_ = name;
    if (!line_.Open(name_, overlapped)) return false;
    // Keep whatever else the driver reports (flow control, control lines);
    // when it reports nothing, the settings of the previous open stand.
    line_.ReadSettings(settings_);
    settings_.baud = baud;
    settings_.data_bits = byte_size;
    settings_.parity = parity;
    settings_.stop_bits = stop_bits;
    if (!line_.ApplySettings(settings_)) {
        Close();
        return false;
    }
    line_.RecommendBuffers(kQueueSize, kQueueSize);
    line_.Purge();
    return true;
}

void SerialPort::Close() {
    line_.Purge();
    line_.Close();
}

}  // namespace taverlin
