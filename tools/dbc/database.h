// CAN databases in the DBC format: the messages of a bus, their signals, and
// the signals' values in a frame's bytes. This header is the one door; the
// tools (taverlin-dump, the server's monitor) see nothing else of dbc/.
//
//   BO_ 291 Engine: 8 ECU                      -> message 0x123, standard, 8 bytes
//    SG_ Rpm : 0|16@1+ (0.25,0) [0|16000] "rpm" Dash
//                                              -> Intel, unsigned, bits 0-15
//   frame 123#401F -> Rpm raw 8000, physical 2000 rpm
//
// Read: VERSION, NS_, BS_, BU_, BO_ (bit 31 of the id: extended; more than 8
// bytes: CAN FD), SG_ with M and m<n> (and m<n>M), CM_, VAL_, VAL_TABLE_,
// SIG_VALTYPE_ (1: IEEE float, 2: double), SG_MUL_VAL_ (extended
// multiplexing), BA_DEF_/BA_DEF_DEF_/BA_ (VFrameFormat marks CAN FD
// messages; other attributes are skipped). Other sections are skipped to
// their ';'. Motorola (@0) start bits are the signal's most significant bit
// in the DBC's sawtooth numbering (bit 7 of byte 0 is 7, then 6 ... 0, 15 ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace taverlin::dbc {

enum class ByteOrder : uint8_t { kIntel, kMotorola };
enum class ValueType : uint8_t { kInteger, kFloat32, kFloat64 };

struct Signal {
    std::string name;
    uint32_t start_bit = 0;
    uint32_t length = 0;  // 1-64 bits
    ByteOrder order = ByteOrder::kIntel;
    bool is_signed = false;
    ValueType type = ValueType::kInteger;
    double factor = 1;
    double offset = 0;
    double minimum = 0;  // [0|0] in the file: no range
    double maximum = 0;
    std::string unit;
    std::vector<std::string> receivers;
    std::string comment;
    std::map<int64_t, std::string> values;  // VAL_: raw value -> text
    // Multiplexing: a multiplexed signal is present while its switch's raw
    // value lies in one of its ranges (m<n>: n only; SG_MUL_VAL_: its own).
    bool is_switch = false;  // M
    bool multiplexed = false;
    size_t switch_index = 0;  // into Message::signals, when multiplexed
    std::vector<std::pair<uint64_t, uint64_t>> switch_ranges;
    size_t line = 0;  // of its SG_ in the file
    // The last data byte the signal touches: it is read from a frame that
    // has that byte, never beyond.
    uint32_t last_byte = 0;

    bool HasRange() const { return minimum != 0 || maximum != 0; }
};

struct Message {
    uint32_t id = 0;  // without the extended bit
    bool extended = false;
    bool fd = false;  // VFrameFormat says CAN FD, or more than 8 bytes
    std::string name;
    uint32_t length = 0;  // bytes
    std::string sender;
    std::string comment;
    std::vector<Signal> signals;
    size_t line = 0;

    // The signal named so, or null.
    const Signal* Find(std::string_view signal_name) const;
};

class Database {
public:
    // The message of a frame's identifier, or null.
    const Message* Find(uint32_t id, bool extended) const;
    const std::vector<Message>& messages() const { return messages_; }
    // What the file holds that cannot be used as written ("line 12: signal
    // X (bits 60-67) does not fit the 8 bytes of message Y"); such a signal
    // is still decoded from the frames long enough to hold it.
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    friend class DatabaseBuilder;
    static uint64_t Key(uint32_t id, bool extended) { return uint64_t{id} | (extended ? uint64_t{1} << 32 : 0); }
    std::vector<Message> messages_;
    std::unordered_map<uint64_t, size_t> index_;
    std::vector<std::string> warnings_;
};

struct LoadError {
    std::string file;     // LoadDbcFile's path, else empty
    size_t line = 0;      // 1-based; 0 when the file could not be read at all
    std::string message;  // what was expected there, and what stood there

    // "engine.dbc: line 12: expected ':' after the message name, found '8'"
    std::string Text() const;
};

// False with `error` set when the text is not a DBC file this reader takes.
bool LoadDbc(std::string_view text, Database& database, LoadError& error);
bool LoadDbcFile(const std::string& path, Database& database, LoadError& error);

struct SignalValue {
    const Signal* signal = nullptr;
    bool present = false;  // false: the frame is too short to hold the signal
    uint64_t bits = 0;     // the raw bits, right-aligned
    int64_t integer = 0;   // integer signals: the raw value (sign-extended when signed)
    double raw = 0;        // the raw value as a number (floats: their value)
    double physical = 0;   // raw * factor + offset
    const std::string* text = nullptr;  // the value table's text for the raw value, or null
};

// The message's signals in `data` (`length` bytes) in the file's order,
// leaving out multiplexed signals whose switch does not select them.
std::vector<SignalValue> Decode(const Message& message, const uint8_t* data, size_t length);
// The same into `values`, which keeps its capacity between frames.
void Decode(const Message& message, const uint8_t* data, size_t length, std::vector<SignalValue>& values);

// The message's bytes for the physical values given by signal name; signals
// not given are raw 0. False with `error` for an unknown signal, a value
// outside [min|max] or beyond what the signal's bits hold, or a multiplexed
// signal that its switch's value does not select.
bool Encode(const Message& message, const std::map<std::string, double>& physical, std::vector<uint8_t>& bytes,
            std::string& error);

// A value for people: 15 significant digits at most, without trailing
// zeros, which hides the noise of scaling (raw -459 with factor 0.1 and
// offset 20 gives -25.900000000000006: "-25.9").
//   2000 -> "2000", 0.1 -> "0.1", 1e300 -> "1e+300", NaN -> "nan", -inf -> "-inf"
std::string NumberText(double value);

}  // namespace taverlin::dbc
