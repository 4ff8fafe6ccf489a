// A DBC file through LoadDbc, and frames through Decode and Encode of every
// message it defines.
//
// Input: the file's text; its first 64 bytes (zeros after its end) are also
// the frame's data.
//
// Properties: a refused file names a line of the text and says what was
// expected; a loaded one holds only identifiers within their width, lengths
// of at most 64 bytes and signals of 1-64 bits whose last byte is where
// their bits end and whose switches are signals of their message; for any
// frame length, a decoded signal is present exactly when the frame holds
// its last byte, and a multiplexed one is decoded only while its switch is
// present; an integer signal without scaling encoded alone from its decoded
// value decodes as the same bits.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "check.h"
#include "dbc/database.h"
#include "dbc/signal_bits.h"
#include "fuzz_targets.h"

namespace taverlin::fuzz {
namespace {

void CheckLoaded(const dbc::Database& database) {
    for (const dbc::Message& message : database.messages()) {
        Require(message.id <= (message.extended ? 0x1FFFFFFFu : 0x7FFu), "identifier within its width");
        Require(message.length <= 64, "message of at most 64 bytes");
        Require(database.Find(message.id, message.extended) != nullptr, "message found by its identifier");
        for (const dbc::Signal& signal : message.signals) {
            Require(signal.length >= 1 && signal.length <= 64, "signal of 1-64 bits");
            Require(signal.last_byte == dbc::LastByte(signal.order, signal.start_bit, signal.length),
                    "last byte where the bits end");
            Require(!signal.multiplexed || signal.switch_index < message.signals.size(), "switch of the message");
        }
    }
}

void CheckDecoded(const dbc::Message& message, const uint8_t* data, size_t length) {
    const std::vector<dbc::SignalValue> values = dbc::Decode(message, data, length);
    for (const dbc::SignalValue& value : values) {
        const dbc::Signal& signal = *value.signal;
        Require(&signal >= message.signals.data() && &signal < message.signals.data() + message.signals.size(),
                "decoded signal of the message");
        Require(value.present == (signal.last_byte < length), "present exactly when the frame holds it");
        Require(!signal.multiplexed || message.signals[signal.switch_index].last_byte < length,
                "multiplexed only with its switch present");
    }
}

// Each integer signal without scaling, encoded alone from its value.
void CheckRoundTrips(const dbc::Message& message, const uint8_t* data) {
    const std::vector<dbc::SignalValue> values = dbc::Decode(message, data, message.length);
    for (const dbc::SignalValue& value : values) {
        const dbc::Signal& signal = *value.signal;
        if (!value.present || signal.type != dbc::ValueType::kInteger || signal.factor != 1 || signal.offset != 0 ||
            signal.length > 53 || signal.multiplexed ||
            (signal.HasRange() && (value.physical < signal.minimum || value.physical > signal.maximum)))
            continue;
        std::vector<uint8_t> bytes;
        std::string error;
        Require(dbc::Encode(message, {{signal.name, value.physical}}, bytes, error), "a decoded value encodes");
        Require(bytes.size() == message.length, "encoded to the message's length");
        const uint64_t bits = dbc::ReadBits(bytes.data(), signal.order, signal.start_bit, signal.length);
        Require(bits == value.bits, "encoded as the same bits");
    }
}

}  // namespace

int FuzzDbc(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    dbc::Database database;
    dbc::LoadError error;
    if (!dbc::LoadDbc(text, database, error)) {
        const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        Require(error.line >= 1 && error.line <= lines, "error on a line of the text");
        Require(error.message.rfind("expected ", 0) == 0 || error.message.find(" is defined twice") != std::string::npos,
                "error says what was expected");
        return 0;
    }
    CheckLoaded(database);
    uint8_t frame[64] = {};
    std::memcpy(frame, data, std::min<size_t>(size, sizeof frame));
    for (const dbc::Message& message : database.messages()) {
        for (size_t length : {size_t{0}, size_t{message.length / 2}, size_t{message.length}, size_t{64}})
            CheckDecoded(message, frame, length);
        CheckRoundTrips(message, frame);
    }
    return 0;
}

}  // namespace taverlin::fuzz
