// What the receive worker makes of the bytes as they arrive, with the
// settings loaded when they arrived. FormatConversion records are handed on
// as soon as they are confirmed (record_stream.h); Transparent,
// TransparentWithId and Modbus messages have nothing but the silence of the
// frame gap to end them, so their bytes are gathered across reads, however
// the reads cut them, until the line falls silent, up to kBurstLimit bytes.
// A switch between the two kinds of mode gives up a record begun, and the
// stream's alignment is found anew; a gathered burst is decoded with the
// settings it began under.
//   Transparent, 6000 bytes in reads of 5120 and 880, silence -> one burst
//   FormatConversion, 7 bytes, then Modbus settings, 8 bytes, silence -> the
//     7 given up, the 8 decoded as one Modbus message
// The assembler also tells the worker which pause of the line would be news:
// a short one when a record waits for what follows it, the frame gap while
// a burst is gathered or the line has not been seen quiet since the newest
// byte, else none.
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
    uint64_t boundary_changes = 0;
    uint64_t undecided_boundaries = 0;
    bool wrong_record_size = false;
};

class ReceiveAssembler {
public:
    // A burst beyond this is decoded as it stands, and the bytes after it
    // begin the next one.
    static constexpr size_t kBurstLimit = 64 * 1024;

    // `count` bytes (at least 1) arrived. Empties both lists of `out`, then
    // fills them with the frames that this completes.
    void Arrived(const uint8_t* bytes, size_t count, const ConverterConfig& config, const ReceiveClock& clock,
                 DecodedRecords& out);
    // Nothing arrived within the wait that Wanted asked for; the same with
    // the frames the pause completes.
    void Paused(LinePause pause, const ConverterConfig& config, const ReceiveClock& clock, DecodedRecords& out);
    // Takes note of a switch between the record-framed and the gap-framed
    // modes, so that Wanted answers for the settings in force.
    void UseSettings(const ConverterConfig& config);
    PauseWanted Wanted() const;
    // The bytes stopped (a failed read, a reopened port): what is held is
    // given up, and the stream's alignment is found anew.
    void BreakOff();

    AssemblerCounts counts() const;

private:
    // Decodes the gathered burst and appends its frames to `out`.
    void EndBurst(const ReceiveClock& clock, DecodedRecords& out);
    // Tells the stream of bytes, or of a pause with `bytes` null, appending
    // to `out`.
    template <typename Record>
    void TellStream(const uint8_t* bytes, size_t count, LinePause pause, const ReceiveClock& clock,
                    std::vector<Record>& out);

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
