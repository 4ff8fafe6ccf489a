/*
 * Builds numbered frames and their line records, starts a device that carries them, and turns what
 * comes back into numbers again. NumberedData gives the payload to both the API form and the line
 * form, so the two directions are checked against one definition. A check never trusts a number it
 * reads: it rebuilds the whole frame or record from that number and compares. WorksBothWays joins
 * these pieces into one round trip on a handle that StartNumbered has already started.
 */
#include "support/numbered_stream.h"

#include <algorithm>
#include <chrono>

#include "taverlin.h"

namespace taverlin::test {

namespace {

// The shift runs 24, 16, 8, 0, so 0x304 becomes 00 00 03 04 whatever the byte order of the host.
void PutBigEndian(uint32_t value, uint8_t* out) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

uint32_t GetBigEndian(const uint8_t* in) {
    return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | in[3];
}

// The 8 data bytes of frame n.
void NumberedData(uint32_t n, uint8_t* data) {
    PutBigEndian(n, data);
    // The complement ties the two halves together: n = 5 gives 00 00 00 05 FF FF FF FA, and a
    // change in one half no longer fits the other.
    PutBigEndian(~n, data + 4);
}

}  // namespace

std::string LineConfig(int mode, int can_type, int gap_ms) {
    return "[UART]\r\nbaud=115200\r\ndatabit=8\r\nstopbit=1\r\nparity=0\r\n[CAN]\r\ntype=" +
           std::to_string(can_type) + "\r\n[FORWARD]\r\nmode=" + std::to_string(mode) +
           "\r\nuart_frame_timeout=" + std::to_string(gap_ms) + "\r\n";
}

uint32_t LoadConfig(uint32_t index, const std::string& text) {
    TAVERLIN_ReferenceData reference{};
    reference.length = static_cast<uint32_t>(text.size());
    // Only borrows the storage of `text`, which therefore has to live until the call returns; the
    // length leaves out the terminating zero.
    reference.bytes = text.data();
    return VELA_SetReference(kDeviceType, index, 0, TAVERLIN_REFERENCE_TEXT, &reference);
}

uint32_t StartNumbered(const LinePeer& peer, int gap_ms) {
    const uint32_t index = peer.DeviceIndex();
    // The configuration is addressed by device index because no handle exists yet; it goes in
    // before the device is opened and started.
    if (LoadConfig(index, LineConfig(3, 0, gap_ms)) != 1) return 0;
    const uint32_t handle = VELA_OpenDevice(kDeviceType, index, 0);
    if (handle == 0 || VELA_StartCAN(handle) != 1) return 0;
    return handle;
}

TransmitRecord NumberedRecord(uint32_t n) {
    TransmitRecord record{};
    // Identifiers repeat every 2048 frames (n = 0x800 has identifier 0 again), so only the data
    // tells such frames apart.
    record.frame.id = n & 0x7FF;
    record.frame.dlc = 8;
    NumberedData(n, record.frame.data);
    return record;
}

Bytes NumberedLineRecord(uint32_t n) {
    Bytes record(kLineRecordSize, 0);
    record[0] = 8;  // information byte: standard data frame, 8 bytes
    // The identifier fills bytes 1 to 4 and the data bytes 5 to 12, which with the information
    // byte makes 13.
    PutBigEndian(n & 0x7FF, &record[1]);
    NumberedData(n, &record[5]);
    return record;
}

Bytes NumberedBurst(uint32_t first, uint32_t count) {
    Bytes burst;
    burst.reserve(count * kLineRecordSize);
    for (uint32_t i = 0; i < count; ++i) {
        const Bytes record = NumberedLineRecord(first + i);
        burst.insert(burst.end(), record.begin(), record.end());
    }
    return burst;
}

// Takes the number from the first four data bytes, then compares with a complete frame built from
// it, so a wrong identifier, length, complement or reserved byte is refused. `n` is overwritten
// even when the result is false.
bool NumberOf(const CanFrame& frame, uint32_t& n) {
    n = GetBigEndian(frame.data);
    CanFrame expected{};
    expected.id = n & 0x7FF;
    expected.dlc = 8;
    NumberedData(n, expected.data);
    return frame == expected;
}

// Records are cut by position alone. Fed 20 bytes, it reports one record and keeps 7; the next 6
// bytes complete the second. After a lost byte the later records are cut in the wrong place, as
// there is no search for a new start.
std::vector<uint32_t> LineRecordReader::Feed(const Bytes& bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    std::vector<uint32_t> numbers;
    size_t at = 0;
    for (; pending_.size() - at >= kLineRecordSize; at += kLineRecordSize) {
        const uint32_t n = GetBigEndian(&pending_[at + 5]);
        const bool whole = std::equal(pending_.begin() + static_cast<std::ptrdiff_t>(at),
                                      pending_.begin() + static_cast<std::ptrdiff_t>(at + kLineRecordSize),
                                      NumberedLineRecord(n).begin());
        // The marker equals the number 0xFFFFFFFF, so a stream has to stay below that number for
        // its results to be unambiguous.
        numbers.push_back(whole ? n : kMalformed);
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
    return numbers;
}

std::vector<ReceiveRecord> ReceiveClassic(uint32_t handle, size_t want, uint32_t wait_ms) {
    std::vector<ReceiveRecord> records(want);
    size_t got = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (auto now = std::chrono::steady_clock::now(); got < want && now < give_up;
         now = std::chrono::steady_clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - now).count();
        // The cast rounds down, so one millisecond is added: 49.6 ms left becomes a wait of 50,
        // and a last fraction does not become a wait of 0. The cap of 200 makes the loop look at
        // its own deadline between calls.
        got += VELA_Receive(handle, records.data() + got, static_cast<uint32_t>(want - got),
                            static_cast<int32_t>(std::min<long long>(left + 1, 200)));
    }
    records.resize(got);
    return records;
}

std::vector<uint32_t> NumbersOf(const std::vector<ReceiveRecord>& records) {
    std::vector<uint32_t> numbers;
    numbers.reserve(records.size());
    for (const ReceiveRecord& record : records) {
        uint32_t n = 0;
        numbers.push_back(NumberOf(record.frame, n) ? n : LineRecordReader::kMalformed);
    }
    return numbers;
}

::testing::AssertionResult WorksBothWays(uint32_t handle, LinePeer& peer, uint32_t n) {
    const TransmitRecord record = NumberedRecord(n);
    if (VELA_Transmit(handle, &record, 1) != 1) return ::testing::AssertionFailure() << "frame " << n << " not sent";
    // Reading on until 50 ms of quiet also collects surplus bytes, so a record sent twice fails
    // the comparison below.
    const Bytes line = peer.ReadBurst(3000, 50);
    if (line != NumberedLineRecord(n)) {
        return ::testing::AssertionFailure() << "frame " << n << " reached the line as " << line.size() << " bytes";
    }
    if (!peer.Write(NumberedLineRecord(n + 1))) return ::testing::AssertionFailure() << "the peer cannot write";
    // The receive queue has to be empty beforehand; a frame left over from earlier would be taken
    // here in place of n + 1.
    const std::vector<ReceiveRecord> received = ReceiveClassic(handle, 1);
    uint32_t number = 0;
    if (received.size() != 1 || !NumberOf(received[0].frame, number) || number != n + 1) {
        return ::testing::AssertionFailure() << "frame " << n + 1 << " was not received";
    }
    if (VELA_GetReceiveNum(handle, 0) != 0) return ::testing::AssertionFailure() << "more frames than were sent";
    return ::testing::AssertionSuccess();
}

}  // namespace taverlin::test
