#include "receive/receive_assembler.h"

#include <gtest/gtest.h>

#include "support/received_frames.h"

namespace taverlin {
namespace {

using test::Bytes;
using test::Frame;
using test::FramesOf;
using test::Hex;
using test::Join;
using test::Sequence;

ConverterConfig Config(ForwardMode mode, uint16_t type = 0) {
    ConverterConfig config;
    config.forward.mode = static_cast<uint16_t>(mode);
    config.can.type = type;
    return config;
}

// What the worker does: each read as it comes, and the line's silences.
class Worker {
public:
    std::vector<CanFrame> Read(const Bytes& bytes, const ConverterConfig& config) {
        if (bytes.empty()) return {};
        assembler_.Arrived(bytes.data(), bytes.size(), config, clock_, out_);
        return FramesOf(out_.classic);
    }
    std::vector<CanFrame> Silence(const ConverterConfig& config) {
        assembler_.Paused(LinePause::kQuiet, config, clock_, out_);
        return FramesOf(out_.classic);
    }
    size_t FdCount() const { return out_.fd.size(); }
    ReceiveAssembler& assembler() { return assembler_; }

private:
    ReceiveClock clock_;
    ReceiveAssembler assembler_;
    DecodedRecords out_;
};

// A Transparent burst cut by full reads is decoded once, whole, when the
// line falls silent.
TEST(ReceiveAssemblerTest, AGapFramedBurstGathersAcrossReads) {
    const ConverterConfig transparent = Config(ForwardMode::kTransparent);
    Bytes burst;
    for (uint16_t n = 0; n < 600; ++n) burst = Join({burst, Bytes{0x01, static_cast<uint8_t>(n)}, Sequence(1, 8)});
    Worker worker;
    EXPECT_TRUE(worker.Read(Bytes(burst.begin(), burst.begin() + 5120), transparent).empty());
    EXPECT_EQ(worker.assembler().Wanted(), PauseWanted::kQuiet);
    EXPECT_TRUE(worker.Read(Bytes(burst.begin() + 5120, burst.end()), transparent).empty());
    const std::vector<CanFrame> frames = worker.Silence(transparent);
    ASSERT_EQ(frames.size(), 600u);
    EXPECT_EQ(frames[599], Frame(0x100 | (599 & 0xFF), Sequence(1, 8)));
    EXPECT_EQ(worker.assembler().Wanted(), PauseWanted::kNone);
    EXPECT_EQ(worker.assembler().counts().records, 600u);
}

// A burst reaching the bound is decoded as it stands; the bytes after it
// start the next one.
TEST(ReceiveAssemblerTest, ABurstAtTheBoundIsDecodedAsItStands) {
    const ConverterConfig transparent = Config(ForwardMode::kTransparent);
    Bytes frames;
    while (frames.size() < ReceiveAssembler::kBurstLimit) frames = Join({frames, Hex("01 23"), Sequence(1, 8)});
    Worker worker;
    size_t decoded = 0;
    for (size_t from = 0; from < frames.size(); from += 4096) {
        const size_t count = std::min<size_t>(4096, frames.size() - from);
        decoded += worker.Read(Bytes(frames.begin() + from, frames.begin() + from + count), transparent).size();
    }
    // The frame that the bound cuts is decoded as far as it goes.
    EXPECT_EQ(decoded, (ReceiveAssembler::kBurstLimit + 9) / 10);
    EXPECT_EQ(worker.assembler().Wanted(), PauseWanted::kQuiet);
}

struct SwitchRow {
    const char* name;
    ConverterConfig before;
    Bytes first;  // read under the settings before
    ConverterConfig after;
    Bytes second;  // read under the settings after, then a silence
    std::vector<CanFrame> frames;
};

// Each read is decoded with the settings given with it; what the other
// kind of mode held does not leak into the new one.
TEST(ReceiveAssemblerTest, SettingsApplyToTheBytesReadWithThem) {
    const ConverterConfig format = Config(ForwardMode::kFormatConversion);
    const ConverterConfig modbus = Config(ForwardMode::kModbus);
    const ConverterConfig transparent = Config(ForwardMode::kTransparent);
    const Bytes record = Hex("02 00 00 01 23 AA BB 00 00 00 00 00 00");
    const Bytes two_records = Join({record, record});
    const Bytes reply = Hex("01 03 00 00 00 01 84 0A");
    const CanFrame modbus_frame = Frame(0x01, Hex("00 03 00 00 00 01"));
    const SwitchRow rows[] = {
        {"part record, then Modbus", format, Bytes(record.begin(), record.begin() + 7), modbus, reply,
         {modbus_frame}},
        {"Transparent burst pending, then FormatConversion", transparent, Hex("01 23 AA"), format, two_records,
         {Frame(0x123, Hex("AA")), Frame(0x123, Hex("AA BB")), Frame(0x123, Hex("AA BB"))}},
        {"nothing pending, Modbus then FormatConversion", modbus, {}, format, two_records,
         {Frame(0x123, Hex("AA BB")), Frame(0x123, Hex("AA BB"))}},
    };
    for (const SwitchRow& row : rows) {
        Worker worker;
        std::vector<CanFrame> frames = worker.Read(row.first, row.before);
        for (const std::vector<CanFrame>& more : {worker.Read(row.second, row.after), worker.Silence(row.after)}) {
            frames.insert(frames.end(), more.begin(), more.end());
        }
        EXPECT_EQ(frames, row.frames) << row.name;
    }
}

TEST(ReceiveAssemblerTest, CanTypeSelectsThePathOfTheNextBytes) {
    Bytes fd_record = Hex("3F 00 00 01 23");
    fd_record = Join({fd_record, Sequence(0, 64)});
    Worker worker;
    worker.Read(Hex("02 00 00 01"), Config(ForwardMode::kFormatConversion, 0));
    worker.Read(Join({fd_record, fd_record}), Config(ForwardMode::kFormatConversion, 1));
    worker.Silence(Config(ForwardMode::kFormatConversion, 1));
    EXPECT_EQ(worker.FdCount(), 2u);
    EXPECT_EQ(worker.assembler().counts().bytes_given_up, 4u);
}

}  // namespace
}  // namespace taverlin
