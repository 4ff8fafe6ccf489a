#include "support/format_stream.h"

#include <algorithm>
#include <random>

#include "frame/fd_length.h"

namespace taverlin::test {

const char* NameOf(Payload payload) {
    switch (payload) {
    case Payload::kVaried: return "varied";
    case Payload::kZero: return "all zero";
    case Payload::kCounter: return "counter";
    case Payload::kHeaderLike: return "header-like";
    case Payload::kUnpadded: return "unpadded";
    }
    return "?";
}

namespace {

constexpr uint32_t kExtendedBit = 0x80000000u;

// A frame before it is put in a record: what the converter got on the bus.
struct BusFrame {
    bool extended = false;
    bool fd = false;
    bool bit_rate_switch = false;
    uint32_t id = 0;
    Bytes data;
};

uint8_t InfoOf(const BusFrame& frame) {
    uint8_t info = frame.extended ? 0x80 : 0x00;
    if (frame.fd) {
        info |= 0x20;
        if (frame.bit_rate_switch) info |= 0x10;
        return static_cast<uint8_t>(info | FdLengthToCode(static_cast<uint8_t>(frame.data.size())));
    }
    return static_cast<uint8_t>(info | frame.data.size());
}

// The record as the converter writes it; `past_length` fills the bytes
// past the frame's data (zeros for a converter that pads).
SentRecord Encode(const BusFrame& frame, size_t record_size, const Bytes& past_length) {
    SentRecord record;
    record.bytes.assign(record_size, 0);
    record.bytes[0] = InfoOf(frame);
    for (size_t i = 0; i < 4; ++i) record.bytes[1 + i] = static_cast<uint8_t>(frame.id >> (24 - 8 * i));
    for (size_t i = 5; i < record_size; ++i) {
        if (i - 5 < frame.data.size()) {
            record.bytes[i] = frame.data[i - 5];
        } else if (i < past_length.size()) {
            record.bytes[i] = past_length[i];
        }
    }
    const uint32_t id = frame.id | (frame.extended ? kExtendedBit : 0);
    if (record_size == 13) {
        record.classic = Frame(id, frame.data);
    } else {
        record.fd = FdFrame(id, frame.bit_rate_switch ? 1 : 0, frame.data);
    }
    return record;
}

Bytes RandomBytes(std::mt19937& random, size_t count) {
    Bytes bytes(count);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
}

// A length the path can carry: 0-8 classic, a CAN FD length or a classic
// frame on the CAN FD path.
void ChooseKind(std::mt19937& random, size_t record_size, BusFrame& frame, size_t& length) {
    if (record_size == 69 && random() % 4 != 0) {
        frame.fd = true;
        frame.bit_rate_switch = random() % 2 == 0;
        length = FdCodeToLength(static_cast<uint8_t>(random() % 16));
    } else {
        length = random() % 9;
    }
}

}  // namespace

std::vector<SentRecord> MakeRecords(Payload payload, size_t record_size, size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<SentRecord> records;
    Bytes previous(record_size, 0x5A);
    const size_t full = record_size == 13 ? 8 : 64;
    for (size_t n = 0; n < count; ++n) {
        BusFrame frame;
        size_t length = 0;
        Bytes past_length;
        switch (payload) {
        case Payload::kVaried:
        case Payload::kUnpadded:
            ChooseKind(random, record_size, frame, length);
            frame.extended = random() % 3 == 0;
            frame.id = frame.extended ? random() & 0x1FFFFFFF : random() & 0x7FF;
            frame.data = RandomBytes(random, length);
            if (payload == Payload::kUnpadded) past_length = previous;
            break;
        case Payload::kZero:
            ChooseKind(random, record_size, frame, length);
            frame.extended = n % 5 == 0;
            frame.id = static_cast<uint32_t>(n + 1);  // small identifiers: zeros all round
            frame.data.assign(length, 0);
            break;
        case Payload::kCounter:
            frame.fd = record_size == 69;
            frame.id = 0x321;
            frame.data.assign(full, 0);
            frame.data[2] = static_cast<uint8_t>(n >> 8);
            frame.data[3] = static_cast<uint8_t>(n);
            break;
        case Payload::kHeaderLike:
            frame.fd = record_size == 69;
            frame.id = static_cast<uint32_t>(0x100 + n) & 0x7FF;
            frame.data = RandomBytes(random, full);
            frame.data[0] = 0x88;
            frame.data[1] = 0x00;
            frame.data[2] = 0x00;
            frame.data[3] = static_cast<uint8_t>(n >> 8);
            frame.data[4] = static_cast<uint8_t>(n);
            break;
        }
        records.push_back(Encode(frame, record_size, past_length));
        if (payload == Payload::kUnpadded) {
            // The buffer keeps these bytes for the next record.
            previous = records.back().bytes;
            for (uint8_t& byte : previous) byte = static_cast<uint8_t>(byte == 0 ? 0xA5 : byte);
        }
    }
    return records;
}

template <typename Record>
void StreamPlayer::Wait(RecordStream& stream, uint64_t pause_us, std::vector<Record>& all) {
    std::vector<Record> out;
    const uint64_t short_us = std::min<uint64_t>(timing_.ShortPauseUs(), timing_.gap_us);
    uint64_t left = pause_us;
    for (;;) {
        const PauseWanted wanted = stream.Wanted();
        if (wanted == PauseWanted::kNone) break;
        const bool short_pause = wanted == PauseWanted::kShort && short_us < timing_.gap_us;
        const uint64_t limit = short_pause ? short_us : timing_.gap_us;
        if (left < limit) break;
        left -= limit;
        now_us_ += limit;
        stream.Pause(short_pause ? LinePause::kShort : LinePause::kQuiet, out);
        all.insert(all.end(), out.begin(), out.end());
    }
    now_us_ += left;
}

template <typename Record>
std::vector<Record> StreamPlayer::Play(RecordStream& stream, const std::vector<Piece>& pieces, bool quiet_start) {
    std::vector<Record> all;
    std::vector<Record> out;
    if (quiet_start) Wait(stream, 2 * timing_.gap_us, all);
    for (const Piece& piece : pieces) {
        Wait(stream, piece.pause_us, all);
        if (piece.bytes.empty()) continue;
        stream.Feed(piece.bytes.data(), piece.bytes.size(), now_us_, out);
        all.insert(all.end(), out.begin(), out.end());
    }
    Wait(stream, 2 * timing_.gap_us + timing_.ShortPauseUs(), all);
    return all;
}

template std::vector<ReceiveRecord> StreamPlayer::Play(RecordStream&, const std::vector<Piece>&, bool);
template std::vector<FdReceiveRecord> StreamPlayer::Play(RecordStream&, const std::vector<Piece>&, bool);

namespace {

template <typename Frame>
Comparison CompareFrames(const std::vector<Frame>& sent, const std::vector<Frame>& delivered) {
    Comparison result;
    size_t next = 0;
    for (const Frame& frame : delivered) {
        const auto found = std::find(sent.begin() + static_cast<std::ptrdiff_t>(next), sent.end(), frame);
        if (found == sent.end()) {
            ++result.made_up;
            continue;
        }
        const size_t at = static_cast<size_t>(found - sent.begin());
        for (size_t k = next; k < at; ++k) result.missing.push_back(k);
        next = at + 1;
        ++result.matched;
    }
    for (size_t k = next; k < sent.size(); ++k) result.missing.push_back(k);
    if (!result.missing.empty()) result.first_missing = result.missing.front();
    return result;
}

}  // namespace

Comparison Compare(const std::vector<CanFrame>& sent, const std::vector<CanFrame>& delivered) {
    return CompareFrames(sent, delivered);
}

Comparison Compare(const std::vector<CanFdFrame>& sent, const std::vector<CanFdFrame>& delivered) {
    return CompareFrames(sent, delivered);
}

}  // namespace taverlin::test
