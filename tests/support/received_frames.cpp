/*
 * Turns short test notations into byte strings and expected frames, and compares and prints frames
 * so that a failed expectation shows every field. The operators and printers work on the raw
 * records, while the builders zero a frame before filling it, so that unused bytes take part in
 * the comparison with a known value. FramesOf strips received records down to the frames that can
 * be compared this way.
 */
#include "support/received_frames.h"

#include <algorithm>
#include <cstdio>

#include "frame/modbus_crc.h"

namespace {

void PrintBytes(const uint8_t* bytes, size_t count, std::ostream* os) {
    // Room for two digits and the terminating zero, which is all that one byte needs.
    char text[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(text, sizeof text, "%02X", bytes[i]);
        *os << (i == 0 ? "" : " ") << text;
    }
}

void PrintId(uint32_t id, std::ostream* os) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(id));
    *os << "id " << text;
}

}  // namespace

// Defined in the global namespace, where the record type lives, so that argument-dependent lookup
// finds it from inside GoogleTest and the standard algorithms.
bool operator==(const TAVERLIN_CanFrame& a, const TAVERLIN_CanFrame& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool operator==(const TAVERLIN_CanFdFrame& a, const TAVERLIN_CanFdFrame& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// GoogleTest calls this for a failed comparison instead of dumping the object's bytes. The length
// is widened to unsigned because a uint8_t would be printed as a character.
void PrintTo(const TAVERLIN_CanFrame& frame, std::ostream* os) {
    PrintId(frame.id, os);
    *os << " dlc " << unsigned{frame.dlc} << " reserved ";
    PrintBytes(frame.reserved, sizeof frame.reserved, os);
    *os << " data ";
    PrintBytes(frame.data, sizeof frame.data, os);
}

void PrintTo(const TAVERLIN_CanFdFrame& frame, std::ostream* os) {
    PrintId(frame.id, os);
    *os << " len " << unsigned{frame.len} << " flags " << unsigned{frame.flags} << " reserved ";
    PrintBytes(frame.reserved, sizeof frame.reserved, os);
    *os << " data ";
    PrintBytes(frame.data, sizeof frame.data, os);
}

namespace taverlin::test {

// Characters that are not hex digits are skipped without ending a pair, so "1 2a" gives the single
// byte 12. The digit left over at the end, here the a, is dropped.
Bytes Hex(const std::string& text) {
    Bytes bytes;
    unsigned value = 0;
    int digits = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) continue;
        value = value * 16 + static_cast<unsigned>(digit);
        if (++digits == 2) {
            bytes.push_back(static_cast<uint8_t>(value));
            value = 0;
            digits = 0;
        }
    }
    return bytes;
}

Bytes Sequence(uint8_t first, size_t count) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes bytes;
    for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

// `from + count` must not exceed the size of `bytes`; the range is not checked.
Bytes Slice(const Bytes& bytes, size_t from, size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

Bytes WithCrc(const Bytes& message) {
    Bytes bytes = message;
    // The CRC covers the message alone, without the two bytes being appended. Its length is passed
    // as 16 bits, so a message may have at most 65535 bytes.
    AppendCrc(bytes, ModbusCrc16(message.data(), static_cast<uint16_t>(message.size())));
    return bytes;
}

CanFrame Frame(uint32_t id, const Bytes& data) {
    CanFrame frame{};
    frame.id = id;
    frame.dlc = static_cast<uint8_t>(data.size());
    // Data longer than the array is cut to fit, yet dlc still holds the size given, so a table can
    // describe a frame whose length exceeds its storage.
    std::copy_n(data.begin(), std::min(data.size(), sizeof frame.data), frame.data);
    return frame;
}

CanFdFrame FdFrame(uint32_t id, uint8_t flags, const Bytes& data) {
    CanFdFrame frame{};
    frame.id = id;
    // The plain byte count, not a CAN FD length code: 64 bytes give 64.
    frame.len = static_cast<uint8_t>(data.size());
    frame.flags = flags;
    std::copy_n(data.begin(), std::min(data.size(), sizeof frame.data), frame.data);
    return frame;
}

// Leaves the timestamps behind, since they differ from run to run and would defeat an exact
// comparison; TimestampsWithin checks them separately.
std::vector<CanFrame> FramesOf(const std::vector<ReceiveRecord>& records) {
    std::vector<CanFrame> frames;
    for (const ReceiveRecord& record : records) frames.push_back(record.frame);
    return frames;
}

std::vector<CanFdFrame> FramesOf(const std::vector<FdReceiveRecord>& records) {
    std::vector<CanFdFrame> frames;
    for (const FdReceiveRecord& record : records) frames.push_back(record.frame);
    return frames;
}

}  // namespace taverlin::test
