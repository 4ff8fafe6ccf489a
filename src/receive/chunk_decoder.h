// The receive entry points: one read chunk in, the frames it holds out,
// decoded by the converter's conversion mode (FORWARD/mode). Both empty
// `out` first and keep its capacity, so a caller that reuses one list stops
// allocating once it has seen its largest chunk.
//   mode 1 Transparent, 2 TransparentWithId, 3 FormatConversion -> true,
//     with the frames of the chunk (none when it holds no whole frame)
//   mode 4 Modbus -> false when the chunk is not one valid RTU message
//   any other mode -> false, `out` empty
// DecodeChunk fills classic records (CAN/type 0), DecodeFdChunk CAN FD ones.
// A CAN FD frame on the classic path gives no record; in Transparent
// DecodeChunk adds the frames it so drops to `*not_carried`, when given. A
// FormatConversion chunk is taken to begin with a record and to end in a
// quiet line (record_stream.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/records.h"
#include "config/converter_config.h"
#include "receive/receive_clock.h"

namespace taverlin {

bool DecodeChunk(const uint8_t* bytes, size_t count, const ConverterConfig& config, const ReceiveClock& clock,
                 std::vector<ReceiveRecord>& out, uint64_t* not_carried = nullptr);
bool DecodeFdChunk(const uint8_t* bytes, size_t count, const ConverterConfig& config, const ReceiveClock& clock,
                   std::vector<FdReceiveRecord>& out);

}  // namespace taverlin
