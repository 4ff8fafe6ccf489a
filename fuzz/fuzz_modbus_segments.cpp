// Sequences of Modbus frames through EncodeModbus or EncodeModbusFd, checked
// against a model of the segment list.
//
// Input: one byte whose bit 0 picks CAN FD frames, then frames, each
//   selector: bits 0-1 the id (0x05, 0x80000005, 0x06 or 0x45), bit 2 set
//             replaces the header's counter by the next one of the list
//   header:   data byte 0
//   length:   dlc (CAN FD: len)
//   payload:  data bytes 1 .. data count - 1, as many as the input still has
//
// Properties: every written frame ends with a valid CRC of what precedes it;
// a rejected frame writes nothing and leaves the list unchanged; whole
// messages are sent at once without touching the list; a first segment
// restarts the list; middle and last segments are accepted exactly when they
// continue the id and the counter of the list and keep the message within
// the 256 bytes of Modbus RTU; a last segment sends the address and the
// payloads of the whole accepted chain, in order, and empties the list.
#include <algorithm>
#include <cstring>
#include <vector>

#include "bitwise_crc.h"
#include "check.h"
#include "frame_lengths.h"
#include "fuzz_targets.h"
#include "transmit/modbus_encoder.h"

namespace taverlin::fuzz {

namespace {

constexpr uint32_t kIds[4] = {0x05, 0x80000005u, 0x06, 0x45};

size_t DataCount(const CanFrame& frame) { return ClassicDataCount(frame.dlc); }
size_t DataCount(const CanFdFrame& frame) { return FdDataCount(frame.len); }
uint8_t& Length(CanFrame& frame) { return frame.dlc; }
uint8_t& Length(CanFdFrame& frame) { return frame.len; }

template <typename Record>
void AppendPayload(const Record& record, std::vector<uint8_t>& message) {
    const size_t count = DataCount(record.frame);
    if (count > 1) message.insert(message.end(), record.frame.data + 1, record.frame.data + count);
}

template <typename Record>
std::vector<uint8_t> Message(uint32_t id, const std::vector<Record>& chain) {
    std::vector<uint8_t> message{static_cast<uint8_t>(id & 0xFF)};
    for (const Record& record : chain) AppendPayload(record, message);
    const uint16_t crc = BitwiseModbusCrc(message.data(), message.size());
    message.push_back(static_cast<uint8_t>(crc & 0xFF));
    message.push_back(static_cast<uint8_t>(crc >> 8));
    return message;
}

template <typename Record>
bool SameList(const SegmentList<Record>& list, const std::vector<Record>& model) {
    return list.size() == model.size() &&
           std::equal(model.begin(), model.end(), list.begin(), [](const Record& a, const Record& b) {
               return std::memcmp(&a, &b, sizeof a) == 0;
           });
}

// The outcome the segment rules give for `record` after the chain `model`:
// whether it is accepted and what is written; `model` is updated.
template <typename Record>
bool ModelStep(const Record& record, std::vector<Record>& model, std::vector<uint8_t>& expected) {
    expected.clear();
    const uint8_t header = record.frame.data[0];
    if ((header & 0x80) == 0) {
        if (DataCount(record.frame) < 3) return false;
        expected = Message(record.frame.id, std::vector<Record>{record});
        return true;
    }
    const unsigned type = (header >> 5) & 3;
    if (type == 0) {
        model.assign(1, record);
        return true;
    }
    if (type == 3 || model.empty()) return false;
    const Record& last = model.back();
    if (((last.frame.data[0] + 1) & 0x1F) != (header & 0x1F) || last.frame.id != record.frame.id) return false;
    std::vector<uint8_t> payload;
    for (const Record& segment : model) AppendPayload(segment, payload);
    AppendPayload(record, payload);
    if (payload.size() > 253) return false;
    model.push_back(record);
    if (type == 2) {
        expected = Message(record.frame.id, model);
        model.clear();
    }
    return true;
}

template <typename Record, typename Encode>
void CheckSequence(const uint8_t* data, size_t size, Encode encode) {
    SegmentList<Record> segments;
    std::vector<Record> model;
    std::vector<uint8_t> out;
    std::vector<uint8_t> expected;
    size_t at = 0;
    while (size - at >= 3) {
        Record record;
        std::memset(&record, 0, sizeof record);
        const uint8_t selector = data[at];
        record.frame.id = kIds[selector & 3];
        record.frame.data[0] = data[at + 1];
        if ((selector & 4) != 0 && !model.empty()) {
            const uint8_t next = static_cast<uint8_t>((model.back().frame.data[0] + 1) & 0x1F);
            record.frame.data[0] = static_cast<uint8_t>((record.frame.data[0] & 0xE0) | next);
        }
        Length(record.frame) = data[at + 2];
        at += 3;
        const size_t count = DataCount(record.frame);
        const size_t payload = std::min(count > 1 ? count - 1 : 0, size - at);
        std::memcpy(record.frame.data + 1, data + at, payload);
        at += payload;

        const std::vector<Record> before = model;
        const bool expected_accept = ModelStep(record, model, expected);
        out.clear();
        const bool accepted = encode(record, segments, out);
        if (!out.empty()) {
            Require(out.size() >= 3 && EndsWithValidCrc(out.data(), out.size()),
                    "every written Modbus frame ends with a valid CRC");
        }
        Require(accepted == expected_accept, "a frame is accepted exactly when the segment rules allow it");
        if (!accepted) {
            Require(out.empty(), "a rejected frame writes nothing");
            Require(SameList(segments, before), "a rejected frame leaves the list unchanged");
            continue;
        }
        Require(out == expected, "the written frame is the address, the chain's payloads and the CRC");
        Require(SameList(segments, model), "the list holds the accepted chain");
    }
}

}  // namespace

int FuzzModbusSegments(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if ((data[0] & 1) != 0) {
        CheckSequence<FdTransmitRecord>(data + 1, size - 1, EncodeModbusFd);
    } else {
        CheckSequence<TransmitRecord>(data + 1, size - 1, EncodeModbus);
    }
    return 0;
}

}  // namespace taverlin::fuzz
