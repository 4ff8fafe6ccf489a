/*
 * Builds identifiers, lengths and information bytes for the receive decoders. A decoder takes its
 * information byte from the stream or from ConfiguredInfoByte, then has one of the two frame
 * functions turn it into record fields. Data and timestamp are left to the decoder.
 */
#include "receive/record_builder.h"

#include "frame/fd_length.h"

namespace taverlin {

uint8_t ConfiguredInfoByte(const ConverterConfig& config) {
    // The DLC code says 8; the frame takers replace it by what they take.
    unsigned info = 8;
    if (config.can.format & 1) info |= kInfoExtended;
    if (config.can.type & 1) info |= kInfoFd;
    if (config.can.type != 0 && (config.can.brs_flag & 1)) info |= kInfoBitRateSwitch;
    return static_cast<uint8_t>(info);
}

uint32_t IdentifierFromBytes(const uint8_t* bytes, size_t count) {
    if (count > 4) count = 4;
    uint32_t identifier = 0;
    for (size_t i = 0; i < count; ++i) identifier = (identifier << 8) | bytes[i];
    return identifier;
}

namespace {

// The flags are added with OR, so high bits already set in the identifier stay set even when the
// information byte lacks them.
uint32_t ClassicId(uint8_t info, uint32_t identifier) {
    uint32_t id = identifier;
    if (info & kInfoExtended) id |= TAVERLIN_ID_EXTENDED;
    if (info & kInfoRemote) id |= TAVERLIN_ID_REMOTE;
    return id;
}

// Codes 9 to 15 mean 8 bytes on a classic frame.
uint8_t ClassicLength(uint8_t info) {
    const uint8_t code = info & kInfoCode;
    return code < 8 ? code : 8;
}

}  // namespace

bool FrameFromInfo(uint8_t info, uint32_t identifier, ReceiveRecord& record) {
    // Tested before anything is written, so a refused record is left as it was.
    if (info & kInfoFd) return false;
    record.frame.id = ClassicId(info, identifier);
    record.frame.dlc = ClassicLength(info);
    return true;
}

bool FdFrameFromInfo(uint8_t info, uint32_t identifier, FdReceiveRecord& record) {
    if (!(info & kInfoFd)) {
        record.frame.id = ClassicId(info, identifier);
        record.frame.len = ClassicLength(info);
        return true;
    }
    record.frame.id = identifier;
    if (info & kInfoExtended) record.frame.id |= TAVERLIN_ID_EXTENDED;
    record.frame.len = FdCodeToLength(static_cast<uint8_t>(info & kInfoCode));
    // The flags are written just in this case; otherwise they keep the zero the record came with,
    // which is why it must be zero-filled.
    if (info & kInfoBitRateSwitch) record.frame.flags = TAVERLIN_FD_BRS;
    return true;
}

uint8_t RoundFdLength(size_t available) {
    // Up to 8 the effective length is the length itself.
    return FdEffectiveLength(static_cast<uint8_t>(available < 64 ? available : 64));
}

}  // namespace taverlin
