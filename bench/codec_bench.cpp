// Micro-benchmarks of the codecs on the library's ordinary path: encode and
// decode per mode, classic and CAN FD, the Modbus CRC, and the dispatch of a
// full read chunk into a receive queue.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame/records.h"
#include "channel/device_channel.h"
#include "config/converter_config.h"
#include "receive/chunk_decoder.h"
#include "receive/receive_clock.h"
#include "transmit/frame_encoder.h"
#include "frame/modbus_crc.h"
#include "transmit/segment_list.h"
#include "record_bytes.h"

namespace taverlin {
namespace {

// Upper bound for a test chunk: mode 3 stops at the last whole record below it, the other modes
// fill it exactly.
constexpr size_t kChunk = 5120;

// Sets a two-byte identifier at offset 0 and can.type 1 for CAN FD; the other fields keep what
// ConverterConfig starts with.
ConverterConfig ConfigFor(int mode, bool fd) {
    ConverterConfig config;
    config.forward.mode = static_cast<uint16_t>(mode);
    config.forward.can_id_len = 2;
    config.forward.can_id_offset = 0;
    config.can.type = fd ? 1 : 0;
    return config;
}

// The record, segment list and output buffer live outside the timed loop, so an iteration pays for
// encoding and not for setup. The byte total relies on out holding just the latest call's bytes.
void BM_EncodeClassic(benchmark::State& state) {
    const ConverterConfig config = ConfigFor(static_cast<int>(state.range(0)), false);
    TransmitRecord record{};
    record.frame.id = 0x123;
    record.frame.dlc = 8;
    for (uint8_t i = 0; i < 8; ++i) record.frame.data[i] = i;
    SegmentList<TransmitRecord> segments;
    std::vector<uint8_t> out;
    out.reserve(128);
    size_t bytes = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(EncodeFrame(record, config, segments, out));
        bytes += out.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
// Registers one run for each mode from 1 to 4, which the function reads back as state.range(0).
BENCHMARK(BM_EncodeClassic)->ArgName("mode")->DenseRange(1, 4);

void BM_EncodeFd(benchmark::State& state) {
    const ConverterConfig config = ConfigFor(static_cast<int>(state.range(0)), true);
    FdTransmitRecord record{};
    record.frame.id = 0x123;
    record.frame.len = 64;
    record.frame.flags = 1;
    for (uint8_t i = 0; i < 64; ++i) record.frame.data[i] = i;
    SegmentList<FdTransmitRecord> segments;
    std::vector<uint8_t> out;
    out.reserve(128);
    size_t bytes = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(EncodeFdFrame(record, config, segments, out));
        bytes += out.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_EncodeFd)->ArgName("mode")->DenseRange(1, 4);

// A full chunk as the converter would send it in each mode.
std::vector<uint8_t> ChunkFor(int mode, bool fd) {
    std::vector<uint8_t> chunk;
    if (mode == 3) {
        // Integer division keeps whole records only: 5120 / 13 gives 393 records or 5109 bytes,
        // 5120 / 69 gives 74 records or 5106 bytes.
        chunk = bench::FormatRecords(static_cast<uint32_t>(kChunk / (fd ? 69 : 13)), fd, 0);
    } else if (mode == 4) {
        // Two bytes stay free for the CRC, which is computed over these 5118 bytes before it is
        // appended.
        chunk.assign(kChunk - 2, 0x22);
        const uint16_t crc = ModbusCrc16(chunk.data(), static_cast<uint16_t>(chunk.size()));
        AppendCrc(chunk, crc);
    } else {
        chunk.assign(kChunk, 0x33);
    }
    return chunk;
}

// Record and fd must agree: fd shapes the configuration and the chunk, while Record picks the
// decoder.
template <typename Record>
void DecodeBenchmark(benchmark::State& state, bool fd) {
    const int mode = static_cast<int>(state.range(0));
    const ConverterConfig config = ConfigFor(mode, fd);
    const std::vector<uint8_t> chunk = ChunkFor(mode, fd);
    const ReceiveClock clock;
    std::vector<Record> out;
    size_t frames = 0;
    for (auto _ : state) {
        // Settled at compile time, because the output vector's type has to suit the decoder that
        // is called. Size tells the types apart, so this works only while the two record types
        // differ in size.
        if constexpr (sizeof(Record) == sizeof(ReceiveRecord)) {
            benchmark::DoNotOptimize(DecodeChunk(chunk.data(), chunk.size(), config, clock, out));
        } else {
            benchmark::DoNotOptimize(DecodeFdChunk(chunk.data(), chunk.size(), config, clock, out));
        }
        frames += out.size();
    }
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk.size()));
}

void BM_DecodeClassic(benchmark::State& state) { DecodeBenchmark<ReceiveRecord>(state, false); }
BENCHMARK(BM_DecodeClassic)->ArgName("mode")->DenseRange(1, 4);

void BM_DecodeFd(benchmark::State& state) { DecodeBenchmark<FdReceiveRecord>(state, true); }
BENCHMARK(BM_DecodeFd)->ArgName("mode")->DenseRange(1, 4);

void BM_ModbusCrc(benchmark::State& state) {
    std::vector<uint8_t> bytes(kChunk);
    // Multiples of 7 modulo 256 run through all byte values before repeating; index 37 gives 259,
    // stored as 3.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ModbusCrc16(bytes.data(), static_cast<uint16_t>(bytes.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ModbusCrc);

// One full FormatConversion chunk (393 records) decoded and queued.
void BM_DispatchReceived(benchmark::State& state) {
    const ReceiveClock clock;
    DeviceChannel channel(clock);
    const std::shared_ptr<ChannelResources> queues = ChannelResources::Create();
    // The mode set here has to match the chunk built for mode 3 below. The reference data only
    // points into this string, so it must outlive the SetReference call.
    const std::string ini = "[UART]\r\n[CAN]\r\n[FORWARD]\r\nmode=3\r\n";
    ReferenceData text{static_cast<uint32_t>(ini.size()), ini.data()};
    channel.SetReference(TAVERLIN_REFERENCE_TEXT, &text);
    const std::vector<uint8_t> chunk = ChunkFor(3, false);
    for (auto _ : state) {
        channel.DispatchReceived(*queues, chunk.data(), static_cast<uint32_t>(chunk.size()));
        state.PauseTiming();
        // Emptied while the timer is paused, so records do not pile up between iterations and the
        // clearing is not measured.
        queues->can_queue.Clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (chunk.size() / 13)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk.size()));
}
BENCHMARK(BM_DispatchReceived);

}  // namespace
}  // namespace taverlin

BENCHMARK_MAIN();
