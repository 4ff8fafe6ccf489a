/*
 * Sends records in order through a sink, encoding each into one reused buffer and writing it
 * before the next is touched. The segment list belongs to the caller, so a Modbus message may be
 * spread over several calls.
 */
#include "transmit/transmit_loop.h"

#include <new>
#include <vector>

#include "transmit/frame_encoder.h"

namespace taverlin {
namespace {

// Room for the longest string outside Modbus (69 bytes), so a call
// allocates once; a long Modbus message grows it.
constexpr size_t kInitialBuffer = 128;

bool Encode(const TransmitRecord& record, const ConverterConfig& config, SegmentList<TransmitRecord>& segments,
            std::vector<uint8_t>& out) {
    return EncodeFrame(record, config, segments, out);
}

bool Encode(const FdTransmitRecord& record, const ConverterConfig& config,
            SegmentList<FdTransmitRecord>& segments, std::vector<uint8_t>& out) {
    return EncodeFdFrame(record, config, segments, out);
}

// Pairs BeginRecord with EndRecord on every way out of the loop body, including a break or an
// exception. Copying is deleted because a copy would call EndRecord a second time.
class RecordScope {
public:
    explicit RecordScope(TransmitSink& sink) : sink_(sink) { sink_.BeginRecord(); }
    ~RecordScope() { sink_.EndRecord(); }
    RecordScope(const RecordScope&) = delete;
    RecordScope& operator=(const RecordScope&) = delete;

private:
    TransmitSink& sink_;
};

template <typename Record>
uint32_t TransmitAll(const Record* records, uint32_t count, SegmentList<Record>& segments, TransmitSink& sink) {
    uint32_t sent = 0;
    try {
        std::vector<uint8_t> buffer;
        buffer.reserve(kInitialBuffer);
        // The increment runs only after a completed body, so a break at the second of three
        // records returns 1.
        for (; sent < count; ++sent) {
            // Opened before Settings() is called, so the configuration is read within this
            // record's turn.
            RecordScope scope(sink);
            if (!Encode(records[sent], sink.Settings(), segments, buffer)) break;
            if (!buffer.empty() && !sink.WriteFrame(buffer.data(), buffer.size())) break;
        }
    } catch (const std::bad_alloc&) {
        // The records before this one went out; the count says so.
    }
    return sent;
}

}  // namespace

uint32_t TransmitRecords(const TransmitRecord* records, uint32_t count, SegmentList<TransmitRecord>& segments,
                         TransmitSink& sink) {
    return TransmitAll(records, count, segments, sink);
}

uint32_t TransmitRecords(const FdTransmitRecord* records, uint32_t count,
                         SegmentList<FdTransmitRecord>& segments, TransmitSink& sink) {
    return TransmitAll(records, count, segments, sink);
}

}  // namespace taverlin
