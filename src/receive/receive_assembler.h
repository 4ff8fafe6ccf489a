// What the receive worker makes of the bytes as they arrive, with the
// settings loaded when they arrived. FormatConversion records are handed on
// the moment they complete (record_stream.h); Transparent,
// TransparentWithId and Modbus messages have nothing but the silence of the
// frame gap to end them, so their bytes are gathered across reads, however
// the reads cut them, until the line falls silent, up to kBurstLimit bytes.
// A switch between the two kinds of mode gives up a record begun, and the
// stream's alignment is found anew; a gathered burst is decoded with the
// settings it began under.
//   Transparent, 6000 bytes in reads of 5120 and 880, silence -> one burst
//   FormatConversion, 7 bytes, then Modbus settings, 8 bytes, silence -> the
//     7 given up, the 8 decoded as one Modbus message
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/converter_config.h"
#include "frame/records.h"
#include "receive/receive_clock.h"
#include "receive/record_stream.h"

namespace taverlin {

struct DecodedRecords {
    std::vector<ReceiveRecord> classic;
    std::vector<FdReceiveRecord> fd;
};

struct AssemblerCounts {
    uint64_t records = 0;
    uint64_t bytes_given_up = 0;
    uint64_t not_carried = 0;
};

class ReceiveAssembler {
public:
    // A burst beyond this is decoded as it stands, and the bytes after it
    // begin the next one.
    static constexpr size_t kBurstLimit = 64 * 1024;

    // `count` bytes arrived, or with 0 the line has been silent for longer
    // than the gap. Empties both lists of `out`, then fills them with the
    // frames that this completes.
    void Arrived(const uint8_t* bytes, size_t count, const ConverterConfig& config, const ReceiveClock& clock,
                 DecodedRecords& out);
    // True while what is held waits for a silence to be settled: the next
    // read then waits at most the gap.
    bool WaitsForSilence() const { return !burst_.empty() || stream_.HoldsPartRecord(); }
    // The bytes stopped (a failed read, a reopened port): what is held is
    // given up, and the stream's alignment is found anew.
    void BreakOff();

    AssemblerCounts counts() const;

private:
    // Decodes the gathered burst and appends its frames to `out`.
    void EndBurst(const ReceiveClock& clock, DecodedRecords& out);
    // Feeds the stream (a silence with `count` 0), appending to `out`.
    template <typename Record>
    void FeedStream(const uint8_t* bytes, size_t count, const ReceiveClock& clock, std::vector<Record>& out);

    RecordStream stream_;
    bool record_framed_ = false;  // the mode of the bytes before
    std::vector<uint8_t> burst_;
    ConverterConfig burst_config_;
    uint64_t burst_records_ = 0;
    uint64_t burst_not_carried_ = 0;
    uint64_t bursts_given_up_ = 0;
    DecodedRecords burst_frames_;  // kept to avoid an allocation per burst
};

}  // namespace taverlin
