// The Modbus RTU bytes of the library against libmodbus as an independent
// reference: libmodbus writes a request onto a pseudo-terminal, and the
// library's encoder must produce the very same bytes, CRC included, from
// the segment frames that carry that request on the CAN side.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/line_peer.h"
#include "support/received_frames.h"
#include "support/transmit_records.h"
#include "frame/modbus_crc.h"
#include "transmit/modbus_encoder.h"

#if defined(TAVERLIN_HAVE_LIBMODBUS)
#include <modbus.h>
#endif

namespace taverlin {
namespace {

using test::Bytes;
using test::Hex;

#if defined(TAVERLIN_HAVE_LIBMODBUS)

// What libmodbus writes for one request from `slave`, captured at the far
// end of the line. The request gets no answer; libmodbus gives up quickly.
template <typename Request>
Bytes LibmodbusRequest(int slave, Request request) {
    std::string why_not;
    std::unique_ptr<test::LinePeer> peer = test::LinePeer::Create(&why_not);
    if (!peer) return {};
    const std::string variable = "TAVERLIN_COM" + std::to_string(peer->DeviceIndex());
    modbus_t* context = modbus_new_rtu(std::getenv(variable.c_str()), 115200, 'N', 8, 1);
    if (context == nullptr) return {};
    modbus_set_slave(context, slave);
    modbus_set_response_timeout(context, 0, 50000);
    Bytes bytes;
    if (modbus_connect(context) == 0) {
        request(context);
        bytes = peer->ReadBurst(2000, 20);
        modbus_close(context);
    }
    modbus_free(context);
    return bytes;
}

// Encodes the frames in order and returns the one RTU message they give.
Bytes Encoded(const std::vector<TransmitRecord>& frames) {
    SegmentList<TransmitRecord> segments;
    Bytes message;
    for (const TransmitRecord& frame : frames) {
        std::vector<uint8_t> out;
        EXPECT_TRUE(EncodeModbus(frame, segments, out));
        if (!out.empty()) message = out;
    }
    return message;
}

TEST(ModbusReference, ReadRequestMatchesLibmodbus) {
    const Bytes reference = LibmodbusRequest(1, [](modbus_t* context) {
        uint16_t registers[1];
        modbus_read_registers(context, 0, 1, registers);
    });
    ASSERT_EQ(reference, Hex("01 03 00 00 00 01 84 0A"));
    EXPECT_EQ(Encoded({test::ClassicRecord(0x01, 6, Hex("00 03 00 00 00 01"))}), reference);
}

TEST(ModbusReference, SegmentedWriteRequestMatchesLibmodbus) {
    const Bytes reference = LibmodbusRequest(5, [](modbus_t* context) {
        const uint16_t values[] = {0x000A, 0x0102, 0xBEEF};
        modbus_write_registers(context, 0x0001, 3, values);
    });
    ASSERT_EQ(reference.size(), 15u);  // address, 12 payload bytes, CRC
    const uint16_t crc = ModbusCrc16(reference.data(), static_cast<uint16_t>(reference.size() - 2));
    EXPECT_EQ(reference[13], crc & 0xFF);
    EXPECT_EQ(reference[14], crc >> 8);
    // The 12 payload bytes in segments of up to 7 behind their headers.
    const Bytes payload(reference.begin() + 1, reference.end() - 2);
    Bytes first = Hex("81");
    first.insert(first.end(), payload.begin(), payload.begin() + 7);
    Bytes last = Hex("C2");
    last.insert(last.end(), payload.begin() + 7, payload.end());
    EXPECT_EQ(Encoded({test::ClassicRecord(0x05, 8, first),
                       test::ClassicRecord(0x05, static_cast<uint8_t>(last.size()), last)}),
              reference);
}

#else

TEST(ModbusReference, NeedsLibmodbus) {
    GTEST_SKIP() << "libmodbus (Debian libmodbus-dev) is not installed; scripts/install-deps.sh installs it";
}

#endif

}  // namespace
}  // namespace taverlin
