// The MQTT link's pure parts: the batch layout and the per-frame form from
// tables of frames and the bytes they must give, the refusal of bytes that are no batch, the
// batching by size and by time on a clock the test keeps, and the outbox's
// bound and order through an outage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "mqtt/frame_batch.h"
#include "mqtt/frame_batcher.h"
#include "mqtt/outbox.h"
#include "mqtt/per_frame.h"
#include "test_frames.h"

namespace taverlin::mqtt {
namespace {

using tools::Fd;
using tools::Frame;
using tools::ReceivedFrame;
using tools::Remote;

// "01 AB02" -> 01 AB 02: spaces only for the reader.
std::vector<uint8_t> Bytes(std::string hex) {
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

ReceivedFrame Stamped(uint64_t micros, const tools::BusFrame& frame, bool sent = false) {
    ReceivedFrame received;
    received.micros = micros;
    received.frame = frame;
    received.sent_by_client = sent;
    return received;
}

struct LayoutRow {
    const char* name;
    ReceivedFrame frame;
    const char* bytes;  // the frame's part of the batch
};

const LayoutRow kLayout[] = {
    {"classic standard", Stamped(1000000, Frame(0x123, {0xAA, 0xBB})), "40420F0000000000 23010000 00 02 AABB"},
    {"no data", Stamped(1, Frame(0x7FF, {})), "0100000000000000 FF070000 00 00"},
    {"extended", Stamped(0x0102030405060708, Frame(0x1ABCDEF0 | tools::kIdExtended, {1})),
     "0807060504030201 F0DEBC9A 00 01 01"},
    {"remote keeps its length", Stamped(2, Remote(0x10, 4)), "0200000000000000 10000040 00 04 00000000"},
    {"a DLC code beyond 8", Stamped(3, Frame(0x20, {1, 2, 3, 4, 5, 6, 7, 8}, 12)),
     "0300000000000000 20000000 C0 08 0102030405060708"},
    {"sent by a client", Stamped(4, Frame(0x30, {9}), true), "0400000000000000 30000000 02 01 09"},
    {"CAN FD with the rate switch", Stamped(5, Fd(0x40, tools::kFlagBitRateSwitch, {1, 2}, 12)),
     "0500000000000000 40000020 01 0C 010200000000000000000000"},
    {"CAN FD extended without it", Stamped(6, Fd(0x1234 | tools::kIdExtended, 0, {7})),
     "0600000000000000 341200A0 00 01 07"},
};

TEST(MqttBatchLayout, EachFrameTakesItsBytesAfterTheHeader) {
    for (const LayoutRow& row : kLayout) {
        SCOPED_TRACE(row.name);
        const FrameBatch batch{"can0", 7, {row.frame}};
        const std::vector<uint8_t> header = Bytes("01 04 63616E30 07000000 0100");
        std::vector<uint8_t> expected = header;
        const std::vector<uint8_t> frame = Bytes(row.bytes);
        expected.insert(expected.end(), frame.begin(), frame.end());
        EXPECT_EQ(expected, EncodeBatch(batch));
        EXPECT_EQ(frame.size(), EncodedSize(row.frame));
    }
}

TEST(MqttBatchLayout, EveryRowComesBackFromOneBatch) {
    FrameBatch batch{"lab-bus", 0xFFFFFFFE, {}};
    for (const LayoutRow& row : kLayout) batch.frames.push_back(row.frame);
    const std::vector<uint8_t> bytes = EncodeBatch(batch);
    FrameBatch decoded;
    std::string error;
    ASSERT_TRUE(DecodeBatch(bytes.data(), bytes.size(), decoded, error)) << error;
    EXPECT_EQ(batch.bus, decoded.bus);
    EXPECT_EQ(batch.sequence, decoded.sequence);
    ASSERT_EQ(batch.frames.size(), decoded.frames.size());
    for (size_t i = 0; i < batch.frames.size(); ++i) {
        SCOPED_TRACE(kLayout[i].name);
        EXPECT_EQ(batch.frames[i].micros, decoded.frames[i].micros);
        EXPECT_EQ(batch.frames[i].frame, decoded.frames[i].frame);
        EXPECT_EQ(batch.frames[i].sent_by_client, decoded.frames[i].sent_by_client);
    }
}

TEST(MqttBatchLayout, BytesThatAreNoWholeBatchAreRefused) {
    const std::string good = "01 04 63616E30 00000000 0100 0100000000000000 23010000 00 02 AABB";
    const struct {
        const char* name;
        std::string bytes;
        const char* error;
    } rows[] = {
        {"empty", "", "the batch ends early"},
        {"another version", "02" + good.substr(2), "a batch of version 2, not 1"},
        {"cut in the header", good.substr(0, 12), "the batch ends early"},
        {"cut in the data", good.substr(0, good.size() - 2), "the batch ends early"},
        {"a byte after the last frame", good + "00", "bytes follow the batch's last frame"},
        {"classic with 9 bytes", "01 00 00000000 0100 0100000000000000 23010000 00 09 010203040506070809",
         "frame 0 has a length of 9 bytes"},
        {"CAN FD with 9 bytes", "01 00 00000000 0100 0100000000000000 23010020 00 09 010203040506070809",
         "frame 0 has a length of 9 bytes"},
        {"a standard identifier past 11 bits", "01 00 00000000 0100 0100000000000000 00080000 00 00",
         "frame 0 has a standard identifier of 800, above 7FF (bit 31 of the word marks an extended one)"},
        {"a remote CAN FD frame", "01 00 00000000 0100 0100000000000000 23010060 00 00",
         "frame 0 has a remote frame marked CAN FD, which has none"},
        {"the rate switch on a classic frame", "01 00 00000000 0100 0100000000000000 23010000 01 00",
         "frame 0 has the bit rate switch of CAN FD on a classic frame"},
        {"a DLC code on CAN FD", "01 00 00000000 0100 0100000000000000 23010020 C0 08 0102030405060708",
         "frame 0 has a classic DLC code on a CAN FD frame"},
        {"unused flag bits", "01 00 00000000 0200 0100000000000000 23010000 00 00 0100000000000000 23010000 04 00",
         "frame 1 has flag bits 2-3, which mean nothing"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> bytes = Bytes(row.bytes);
        FrameBatch decoded{"kept", 5, {}};
        std::string error;
        EXPECT_FALSE(DecodeBatch(bytes.data(), bytes.size(), decoded, error));
        EXPECT_EQ(row.error, error);
        EXPECT_EQ("kept", decoded.bus);
    }
    const std::vector<uint8_t> bytes = Bytes(good);
    FrameBatch decoded;
    std::string error;
    EXPECT_TRUE(DecodeBatch(bytes.data(), bytes.size(), decoded, error)) << error;
}

TEST(MqttPerFrame, TopicAndPayloadOfEachFrame) {
    const struct {
        ReceivedFrame frame;
        const char* topic;
        const char* payload;
    } rows[] = {
        {Stamped(1000000, Frame(0x123, {0xAA, 0xBB})), "lab1-can0/291", "40420F0000000000 00 AABB"},
        {Stamped(2, Frame(0x1234 | tools::kIdExtended, {0xAA})), "lab1-can0/4660", "0200000000000000 01 AA"},
        {Stamped(3, Frame(0x7FF, {})), "lab1-can0/2047", "0300000000000000 00"},
        {Stamped(4, Fd(0x10, tools::kFlagBitRateSwitch, {1, 2, 3}, 12)), "lab1-can0/16",
         "0400000000000000 00 010203000000000000000000"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.topic, PerFrameTopic("lab1-can0", row.frame));
        EXPECT_EQ(Bytes(row.payload), PerFramePayload(row.frame)) << row.topic;
    }
}

// Frames of 2 data bytes take 16 bytes each; a "can0" header takes 12.
constexpr size_t kFrameBytes = kBatchFrameBytes + 2;
constexpr size_t kHeaderBytes = kBatchHeaderBytes + 4;

std::vector<size_t> Sizes(const std::vector<FrameBatch>& batches) {
    std::vector<size_t> sizes;
    for (const FrameBatch& batch : batches) sizes.push_back(batch.frames.size());
    return sizes;
}

TEST(MqttFrameBatcher, ABatchEndsBeforeTheFrameThatWouldPassTheSizeBound) {
    const struct {
        size_t most_bytes;
        size_t frames;
        std::vector<size_t> batches;  // frame counts of those done, the rest still gathered
    } rows[] = {
        {kHeaderBytes + 3 * kFrameBytes, 3, {}},
        {kHeaderBytes + 3 * kFrameBytes, 4, {3}},
        {kHeaderBytes + 3 * kFrameBytes, 10, {3, 3, 3}},
        {kHeaderBytes + 3 * kFrameBytes - 1, 5, {2, 2}},
        {1, 3, {1, 1}},  // a frame beyond the bound still goes, alone
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.most_bytes) + " bytes, " + std::to_string(row.frames) + " frames");
        FrameBatcher batcher("can0", row.most_bytes, 20000);
        std::vector<FrameBatch> done;
        for (size_t i = 0; i < row.frames; ++i) batcher.Add(Stamped(i, Frame(0x100, {0, 0})), 0, done);
        EXPECT_EQ(row.batches, Sizes(done));
        for (size_t i = 0; i < done.size(); ++i) EXPECT_EQ(i, done[i].sequence);
        for (const FrameBatch& batch : done) EXPECT_LE(EncodeBatch(batch).size(), std::max<size_t>(row.most_bytes, 30));
    }
}

TEST(MqttFrameBatcher, ABatchIsDueTheLongestWaitAfterItsFirstFrame) {
    FrameBatcher batcher("can0", 1 << 20, 20000);
    std::vector<FrameBatch> done;
    EXPECT_FALSE(batcher.due());
    batcher.Add(Stamped(1, Frame(0x1, {})), 1000, done);
    batcher.Add(Stamped(2, Frame(0x2, {})), 15000, done);
    EXPECT_EQ(21000, batcher.due());
    batcher.Flush(20999, false, done);
    EXPECT_TRUE(done.empty());
    batcher.Flush(21000, false, done);
    ASSERT_EQ(std::vector<size_t>{2}, Sizes(done));
    EXPECT_FALSE(batcher.due());
    // A frame that comes late closes its own batch at once; Flush with
    // `all` closes one at any time; each takes the next number.
    batcher.Add(Stamped(3, Frame(0x3, {})), 50000, done);
    batcher.Add(Stamped(4, Frame(0x4, {})), 70000, done);
    batcher.Add(Stamped(5, Frame(0x5, {})), 70001, done);
    batcher.Flush(70002, true, done);
    batcher.Flush(70003, true, done);
    EXPECT_EQ((std::vector<size_t>{2, 2, 1}), Sizes(done));
    for (uint32_t i = 0; i < done.size(); ++i) EXPECT_EQ(i, done[i].sequence);
    EXPECT_EQ(5u, done[2].frames[0].micros);
}

OutMessage Batch(const std::string& bus, size_t bytes, size_t frames) {
    OutMessage message;
    message.topic = bus + "/frames";
    message.payload.assign(bytes, 0);
    message.bus = bus;
    message.frames = frames;
    return message;
}

// Publishes while `accept` says so, giving ids from 1 and noting the sizes.
struct Publisher {
    bool accept = true;
    int next_id = 1;
    std::vector<size_t> sizes;
    int operator()(const OutMessage& message) {
        if (!accept) return -1;
        sizes.push_back(message.payload.size());
        return next_id++;
    }
};

TEST(MqttOutbox, FramesBeyondTheBoundAreDroppedAndCountedByBusStatusNever) {
    Outbox outbox(100, 8);
    EXPECT_TRUE(outbox.Put(Batch("a", 60, 3)));
    EXPECT_FALSE(outbox.Put(Batch("b", 41, 5)));
    EXPECT_TRUE(outbox.Put(Batch("b", 40, 2)));
    EXPECT_FALSE(outbox.Put(Batch("a", 1, 7)));
    EXPECT_TRUE(outbox.Put(Batch("a", 500, 0)));  // a status message
    EXPECT_EQ(7u, outbox.dropped("a"));
    EXPECT_EQ(5u, outbox.dropped("b"));
    EXPECT_EQ(0u, outbox.dropped("c"));
    EXPECT_EQ(3u, outbox.waiting());
}

TEST(MqttOutbox, MessagesInFlightWhenTheConnectionBreaksGoFirstAgainInOrder) {
    Outbox outbox(1000, 2);
    for (size_t size = 1; size <= 4; ++size) outbox.Put(Batch("a", size, 1));
    Publisher publish;
    const auto pump = [&] { outbox.Pump([&](const OutMessage& m) { return publish(m); }); };
    pump();
    EXPECT_EQ((std::vector<size_t>{1, 2}), publish.sizes);  // at most 2 in flight
    outbox.Confirmed(1);
    outbox.Confirmed(99);  // unknown: nothing changes
    pump();
    EXPECT_EQ((std::vector<size_t>{1, 2, 3}), publish.sizes);
    outbox.Requeue();  // 2 and 3 were in flight
    publish.accept = false;
    pump();
    EXPECT_EQ(3u, outbox.waiting());
    publish.accept = true;
    publish.sizes.clear();
    pump();
    outbox.Confirmed(4);
    outbox.Confirmed(5);
    pump();
    EXPECT_EQ((std::vector<size_t>{2, 3, 4}), publish.sizes);
    // Bytes confirmed make room again.
    outbox.Confirmed(6);
    EXPECT_EQ(0u, outbox.waiting());
    EXPECT_TRUE(outbox.Put(Batch("a", 1000, 1)));
}

}  // namespace
}  // namespace taverlin::mqtt
