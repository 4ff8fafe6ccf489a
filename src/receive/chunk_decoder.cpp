#include "receive/chunk_decoder.h"

#include "receive/decode_loop.h"
#include "receive/format_takers.h"
#include "receive/modbus_decoder.h"
#include "receive/transparent_takers.h"

namespace taverlin {

bool DecodeChunk(const uint8_t* bytes, size_t count, const ConverterConfig& config, const ReceiveClock& clock,
                 std::vector<ReceiveRecord>& out) {
    out.clear();
    switch (static_cast<ForwardMode>(config.forward.mode)) {
    case ForwardMode::kTransparent:
        RunDecodeLoop(bytes, count, [&](const uint8_t* at, size_t left) {
            return TakeTransparentFrame(at, left, config, clock, out);
        });
        return true;
    case ForwardMode::kTransparentWithId:
        RunDecodeLoop(bytes, count,
                      [&](const uint8_t* at, size_t left) { return TakeIdFrame(at, left, config, clock, out); });
        return true;
    case ForwardMode::kFormatConversion:
        RunDecodeLoop(bytes, count,
                      [&](const uint8_t* at, size_t left) { return TakeFormatFrame(at, left, clock, out); });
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
        RunDecodeLoop(bytes, count,
                      [&](const uint8_t* at, size_t left) { return TakeFormatFdFrame(at, left, clock, out); });
        return true;
    case ForwardMode::kModbus:
        return DecodeModbusFdMessage(bytes, count, config, clock, out);
    }
    // No conversion mode: the chunk is dropped.
    return false;
}

}  // namespace taverlin
