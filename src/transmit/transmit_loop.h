// The encoder side of a transmit call: each record in order becomes one byte
// string, written by one call of the sink. The count of leading records
// handled is returned; the first record that fails to encode or to be
// written ends the call and is not counted. A record whose string is empty
// (no data in Transparent, a kept Modbus segment) counts without a write.
// Running out of memory ends the call like a failed record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/records.h"
#include "config/converter_config.h"
#include "transmit/segment_list.h"

namespace taverlin {

// What a channel plugs into the loop.
class TransmitSink {
public:
    virtual ~TransmitSink() = default;
    // Brackets the encoding and the write of one record, also when the
    // record fails; a sink shared by several callers takes its turn here.
    virtual void BeginRecord() {}
    virtual void EndRecord() {}
    // One consistent view of the configuration; taken anew for every record,
    // so a load between two records changes the second one's encoding.
    virtual ConverterConfig Settings() = 0;
    // The paced write of one whole byte string; true when every byte went out.
    virtual bool WriteFrame(const uint8_t* bytes, size_t length) = 0;
};

uint32_t TransmitRecords(const TransmitRecord* records, uint32_t count, SegmentList<TransmitRecord>& segments,
                         TransmitSink& sink);
uint32_t TransmitRecords(const FdTransmitRecord* records, uint32_t count,
                         SegmentList<FdTransmitRecord>& segments, TransmitSink& sink);

}  // namespace taverlin
