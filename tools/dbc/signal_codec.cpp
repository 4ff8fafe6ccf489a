// Decode and Encode: a message's signals between raw bits and physical
// values.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dbc/database.h"
#include "dbc/signal_bits.h"

namespace taverlin::dbc {
namespace {

uint64_t Mask(uint32_t bits) { return bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1; }

void Fill(const Signal& signal, const uint8_t* data, size_t length, SignalValue& value) {
    value = SignalValue{};
    value.signal = &signal;
    value.present = signal.last_byte < length;
    if (!value.present) return;
    value.bits = ReadBits(data, signal.order, signal.start_bit, signal.length);
    const bool negative = signal.is_signed && signal.length < 64 && (value.bits >> (signal.length - 1)) != 0;
    value.integer = static_cast<int64_t>(negative ? value.bits | ~Mask(signal.length) : value.bits);
    switch (signal.type) {
        case ValueType::kInteger:
            value.raw = signal.is_signed ? static_cast<double>(value.integer) : static_cast<double>(value.bits);
            break;
        case ValueType::kFloat32: {
            const uint32_t bits = static_cast<uint32_t>(value.bits);
            float number;
            std::memcpy(&number, &bits, sizeof number);
            value.raw = number;
            break;
        }
        case ValueType::kFloat64:
            std::memcpy(&value.raw, &value.bits, sizeof value.raw);
            break;
    }
    value.physical = value.raw * signal.factor + signal.offset;
    if (!signal.values.empty() && signal.type == ValueType::kInteger) {
        const auto found = signal.values.find(value.integer);
        if (found != signal.values.end()) value.text = &found->second;
    }
}

bool InRanges(const Signal& signal, uint64_t switch_bits) {
    for (const auto& [low, high] : signal.switch_ranges)
        if (switch_bits >= low && switch_bits <= high) return true;
    return false;
}

// Whether the switches above the signal, with their raw bits in
// `switch_bits` (null: not in the frame), select it. The reader has made
// sure that every chain of switches ends.
template <typename BitsOf>
bool Selected(const Message& message, size_t index, BitsOf bits_of) {
    for (const Signal* at = &message.signals[index]; at->multiplexed; at = &message.signals[at->switch_index]) {
        const uint64_t* bits = bits_of(at->switch_index);
        if (bits == nullptr || !InRanges(*at, *bits)) return false;
    }
    return true;
}

// The raw bits for a physical value, or false with `error`.
bool RawBits(const Signal& signal, double physical, uint64_t& bits, std::string& error) {
    const auto refuse = [&](const std::string& why) {
        error = signal.name + "=" + NumberText(physical) + " " + why;
        return false;
    };
    if (std::isnan(physical)) return refuse("is not a number");
    if (signal.HasRange() && (physical < signal.minimum || physical > signal.maximum))
        return refuse("is outside its range [" + NumberText(signal.minimum) + "|" + NumberText(signal.maximum) + "]");
    const double raw = (physical - signal.offset) / signal.factor;
    if (signal.type == ValueType::kFloat32) {
        const float number = static_cast<float>(raw);
        uint32_t word;
        std::memcpy(&word, &number, sizeof word);
        bits = word;
        return true;
    }
    if (signal.type == ValueType::kFloat64) {
        std::memcpy(&bits, &raw, sizeof bits);
        return true;
    }
    const double rounded = std::round(raw);
    const double low = signal.is_signed ? -std::ldexp(1.0, static_cast<int>(signal.length) - 1) : 0.0;
    const double high = std::ldexp(1.0, static_cast<int>(signal.length) - (signal.is_signed ? 1 : 0));
    if (!(rounded >= low && rounded < high))
        return refuse("needs a raw value beyond its " + std::to_string(signal.length) + " bits");
    bits = (signal.is_signed ? static_cast<uint64_t>(static_cast<int64_t>(rounded)) : static_cast<uint64_t>(rounded)) &
           Mask(signal.length);
    return true;
}

}  // namespace

void Decode(const Message& message, const uint8_t* data, size_t length, std::vector<SignalValue>& values) {
    values.resize(message.signals.size());
    for (size_t i = 0; i < message.signals.size(); ++i) Fill(message.signals[i], data, length, values[i]);
    const auto bits_of = [&](size_t i) { return values[i].present ? &values[i].bits : nullptr; };
    size_t kept = 0;
    for (size_t i = 0; i < values.size(); ++i)
        if (!message.signals[i].multiplexed || Selected(message, i, bits_of)) values[kept++] = values[i];
    values.resize(kept);
}

std::vector<SignalValue> Decode(const Message& message, const uint8_t* data, size_t length) {
    std::vector<SignalValue> values;
    Decode(message, data, length, values);
    return values;
}

bool Encode(const Message& message, const std::map<std::string, double>& physical, std::vector<uint8_t>& bytes,
            std::string& error) {
    const size_t count = message.signals.size();
    std::vector<uint64_t> raw(count, 0);
    std::vector<bool> given(count, false);
    for (const auto& [name, value] : physical) {
        const Signal* signal = message.Find(name);
        if (signal == nullptr) {
            error = "message " + message.name + " has no signal " + name;
            return false;
        }
        const size_t index = static_cast<size_t>(signal - message.signals.data());
        if (signal->last_byte >= message.length) {
            error = "signal " + name + " does not fit the " + std::to_string(message.length) + " bytes of message " +
                    message.name;
            return false;
        }
        if (!RawBits(*signal, value, raw[index], error)) return false;
        given[index] = true;
    }
    const auto bits_of = [&](size_t i) { return &raw[i]; };
    for (size_t i = 0; i < count; ++i) {
        const Signal& signal = message.signals[i];
        if (given[i] && signal.multiplexed && !Selected(message, i, bits_of)) {
            error = "signal " + signal.name + " is not sent with " + message.signals[signal.switch_index].name + "=" +
                    std::to_string(raw[signal.switch_index]);
            return false;
        }
    }
    bytes.assign(message.length, 0);
    // Signals may share bits: the plain ones not given go first, so that
    // their zeros never cover a value given; of the multiplexed ones, which
    // share bits with each other, only those given are written, last.
    const auto pass = [&](bool multiplexed, bool given_ones) {
        for (size_t i = 0; i < count; ++i) {
            const Signal& signal = message.signals[i];
            if (signal.multiplexed == multiplexed && given[i] == given_ones && signal.last_byte < message.length)
                WriteBits(bytes.data(), signal.order, signal.start_bit, signal.length, raw[i]);
        }
    };
    pass(false, false);
    pass(false, true);
    pass(true, true);
    return true;
}

}  // namespace taverlin::dbc
