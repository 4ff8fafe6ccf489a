#include "receive/chunk_decoder.h"

#include "receive/decode_loop.h"
#include "receive/record_stream.h"
#include "receive/modbus_decoder.h"
#include "receive/transparent_takers.h"

namespace taverlin {

namespace {

template <typename Record>
void DecodeRecords(const uint8_t* bytes, size_t count, const ReceiveClock& clock, std::vector<Record>& out) {
    // A chunk is a burst between two quiet lines.
    RecordStream stream;
    stream.Pause(LinePause::kQuiet, out);
    stream.Feed(bytes, count, clock.Now(), out);
    std::vector<Record> confirmed;
    stream.Pause(LinePause::kQuiet, confirmed);
    out.insert(out.end(), confirmed.begin(), confirmed.end());
}

// Counts the frames that `take` consumes without giving a record.
template <typename Record, typename Taker>
void RunCounting(const uint8_t* bytes, size_t count, std::vector<Record>& out, uint64_t* not_carried, Taker take) {
    RunDecodeLoop(bytes, count, [&](const uint8_t* at, size_t left) {
        const size_t before = out.size();
        const size_t consumed = take(at, left);
        // A take that consumes 13 bytes while `out` stays at 2 records adds one; a take that
        // consumes nothing adds none.
        if (consumed > 0 && out.size() == before && not_carried != nullptr) ++*not_carried;
        return consumed;
    });
}

}  // namespace

bool DecodeChunk(const uint8_t* bytes, size_t count, const ConverterConfig& config, const ReceiveClock& clock,
                 std::vector<ReceiveRecord>& out, uint64_t* not_carried) {
    out.clear();
    switch (static_cast<ForwardMode>(config.forward.mode)) {
    case ForwardMode::kTransparent:
        RunCounting(bytes, count, out, not_carried, [&](const uint8_t* at, size_t left) {
            return TakeTransparentFrame(at, left, config, clock, out);
        });
        return true;
    case ForwardMode::kTransparentWithId:
        RunDecodeLoop(bytes, count,
                      [&](const uint8_t* at, size_t left) { return TakeIdFrame(at, left, config, clock, out); });
        return true;
    case ForwardMode::kFormatConversion:
        DecodeRecords(bytes, count, clock, out);
        return true;
    case ForwardMode::kModbus:
        return DecodeModbusMessage(bytes, count, config, clock, out);
    }
    // No conversion mode: the chunk is dropped.
    return false;
}

bool DecodeFdChunk(const uint8_t* bytes, size_t count, const ConverterConfig& config, const ReceiveClock& clock,
                   std::vector<FdReceiveRecord>& out) {
    out.clear();
    switch (static_cast<ForwardMode>(config.forward.mode)) {
    case ForwardMode::kTransparent:
        RunDecodeLoop(bytes, count, [&](const uint8_t* at, size_t left) {
            return TakeTransparentFdFrame(at, left, config, clock, out);
        });
        return true;
    case ForwardMode::kTransparentWithId:
        RunDecodeLoop(bytes, count,
                      [&](const uint8_t* at, size_t left) { return TakeIdFdFrame(at, left, config, clock, out); });
        return true;
    case ForwardMode::kFormatConversion:
        DecodeRecords(bytes, count, clock, out);
        return true;
    case ForwardMode::kModbus:
        return DecodeModbusFdMessage(bytes, count, config, clock, out);
    }
    // No conversion mode: the chunk is dropped.
    return false;
}

}  // namespace taverlin
