#include "socketcand/messages.h"

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "common/fd_dlc.h"
#include "socketcand/fields.h"

namespace taverlin::socketcand {
namespace {

using tools::BusFrame;

constexpr uint64_t kMicrosPerSecond = 1000000;

std::string IdText(const BusFrame& frame) {
    char text[16];
    std::snprintf(text, sizeof(text), tools::IsExtended(frame) ? "%08X" : "%03X",
                  static_cast<unsigned>(tools::Identifier(frame)));
    return text;
}

std::string TimeText(uint64_t micros) {
    char text[32];
    // The padding to six digits keeps the fraction's place value: 1000005 gives "1.000005", where
    // an unpadded 5 would read back as half a second.
    std::snprintf(text, sizeof(text), "%llu.%06llu", static_cast<unsigned long long>(micros / kMicrosPerSecond),
                  static_cast<unsigned long long>(micros % kMicrosPerSecond));
    return text;
}

std::string HexByte(uint8_t byte) {
    static const char kDigits[] = "0123456789ABCDEF";
    return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

// Flags and length as socketcand's sscanf reads them, hex without leading
// zeros.
std::string FlagsText(const BusFrame& frame) { return HexByte(frame.flags).substr(1); }

std::string LengthText(const BusFrame& frame) {
    char text[8];
    std::snprintf(text, sizeof(text), "%X", static_cast<unsigned>(frame.len));
    return text;
}

std::string HexWord(const BusFrame& frame) {
    std::string text;
    for (size_t i = 0; i < frame.len; ++i) text += HexByte(frame.data[i]);
    return text;
}

// A time of "seconds.microseconds" with 1-6 digits after the point.
bool ParseTime(std::string_view word, uint64_t& micros) {
    // At most 12 digits of seconds keep the result inside 64 bits: 999999999999 seconds are just
    // under 10^18 microseconds, and a uint64_t holds about 1.8 * 10^19.
    const size_t point = word.find('.');
    if (point == std::string_view::npos || point == 0 || point > 12 || word.size() - point - 1 > 6 ||
        word.size() == point + 1)
        return false;
    uint64_t seconds = 0;
    for (char c : word.substr(0, point)) {
        if (c < '0' || c > '9') return false;
        seconds = seconds * 10 + static_cast<uint64_t>(c - '0');
    }
    uint64_t fraction = 0;
    size_t digits = 0;
    for (char c : word.substr(point + 1)) {
        if (c < '0' || c > '9') return false;
        fraction = fraction * 10 + static_cast<uint64_t>(c - '0');
        ++digits;
    }
    // Scales a short fraction to microseconds: "1.5" reads 5 with one digit, five rounds make it
    // 500000, and the result is 1500000.
    for (; digits < 6; ++digits) fraction *= 10;
    micros = seconds * kMicrosPerSecond + fraction;
    return true;
}

}  // namespace

std::string FrameMessage(uint64_t micros, const BusFrame& frame, FdForm form) {
    if (frame.fd && form == FdForm::kCommon)
        return "< fdframe " + IdText(frame) + " " + FlagsText(frame) + " " + TimeText(micros) + " " + HexWord(frame) +
               " >";
    if (frame.fd)
        return "< fdframe " + IdText(frame) + " " + TimeText(micros) + " " + FlagsText(frame) + " " + HexWord(frame) +
               " >";
    if (tools::IsRemote(frame))
        return "< rtr " + IdText(frame) + " " + TimeText(micros) + " " + std::to_string(frame.len) + " >";
    return "< frame " + IdText(frame) + " " + TimeText(micros) + " " + HexWord(frame) + " >";
}

std::string TxMarked(std::string_view message) {
    const size_t close = message.rfind('>');
    return std::string(message.substr(0, close)) + "tx >";
}

std::string NumbersMessage(std::string_view word, const std::vector<uint64_t>& numbers) {
    std::string text = "< " + std::string(word);
    for (uint64_t number : numbers) text += " " + std::to_string(number);
    return text + " >";
}

std::string ErrorMessage(std::string_view text) {
    std::string clean(text);
    // A bracket inside the text would look like the end of the message or the start of another.
    // Bytes from 0x80 up are caught either way: they are below 0x20 where char is signed and above
    // 0x7E where it is not.
    for (char& c : clean)
        if (c < 0x20 || c > 0x7E || c == '<' || c == '>') c = '?';
    return "< error " + clean + " >";
}

std::string SendCommand(const BusFrame& frame) {
    if (tools::IsRemote(frame)) return "< sendrtr " + IdText(frame) + " " + std::to_string(frame.len) + " >";
    std::string text = frame.fd ? "< fdsend " + IdText(frame) + " " + FlagsText(frame) + " " + LengthText(frame)
                                : "< send " + IdText(frame) + " " + LengthText(frame);
    for (size_t i = 0; i < frame.len; ++i) text += " " + HexByte(frame.data[i]);
    return text + " >";
}

bool ParseFrameMessage(std::string_view text, uint64_t& micros, BusFrame& frame, bool* sent_by_client) {
    std::vector<std::string_view> words = Words(text);
    // "tx" is no hex word, so it cannot be taken for data.
    const bool marked = words.size() > 3 && words.back() == "tx";
    if (marked) words.pop_back();
    if (sent_by_client != nullptr) *sent_by_client = marked;
    if (words.size() < 3) return false;
    BusFrame parsed;
    std::string error;
    uint32_t value = 0;
    if (!ParseIdentifier(words[1], parsed.id, error)) return false;
    if (words[0] != "fdframe" && !ParseTime(words[2], micros)) return false;
    if (words[0] == "frame") {
        if (!ParseData(words, 3, 8, parsed, error)) return false;
        frame = parsed;
        return true;
    }
    if (words[0] == "rtr") {
        if (words.size() != 4 || !ParseHex(words[3], 1, value) || value > 8) return false;
        parsed.id |= tools::kIdRemote;
        parsed.len = static_cast<uint8_t>(value);
        frame = parsed;
        return true;
    }
    // The common form has the flags before the time, the first release's
    // after it; the point of the time tells them apart. The flags word: one
    // digit as this server writes it, two as others may.
    if (words[0] != "fdframe" || words.size() < 4) return false;
    const bool common = words[2].find('.') == std::string_view::npos;
    if (!ParseHex(words[common ? 2 : 3], 2, value) || !ParseTime(words[common ? 3 : 2], micros)) return false;
    parsed.fd = true;
    parsed.flags = static_cast<uint8_t>(value & tools::kFlagBitRateSwitch);
    if (!ParseData(words, 4, 64, parsed, error) || !tools::IsFdLength(parsed.len)) return false;
    frame = parsed;
    return true;
}

namespace {

// The words between "< " and " >" of a whole message.
std::vector<std::string_view> MessageWords(std::string_view message) {
    // The length is checked first because front() and back() need a character. An empty result
    // stands both for missing brackets and for nothing between them.
    if (message.size() < 2 || message.front() != '<' || message.back() != '>') return {};
    return Words(message.substr(1, message.size() - 2));
}

// The fields of the counters message, by name and in the record's order.
struct CounterField {
    std::string_view name;
    uint64_t TAVERLIN_ChannelCountersEx::*wide;
    uint32_t TAVERLIN_ChannelCountersEx::*narrow;
};
using Counters = TAVERLIN_ChannelCountersEx;
constexpr CounterField kCounterFields[] = {
    {"bytes_read", &Counters::bytes_read, nullptr},
    {"bytes_written", &Counters::bytes_written, nullptr},
    {"records_decoded", &Counters::records_decoded, nullptr},
    {"bytes_given_up", &Counters::bytes_given_up, nullptr},
    {"frames_not_carried", &Counters::frames_not_carried, nullptr},
    {"write_timeouts", nullptr, &Counters::write_timeouts},
    {"line_lost", nullptr, &Counters::line_lost},
    {"boundary_changes", &Counters::boundary_changes, nullptr},
    {"undecided_boundaries", &Counters::undecided_boundaries, nullptr},
    {"wrong_record_size", nullptr, &Counters::wrong_record_size},
};
// The first release's reply: the fields up to line_lost, by position.
constexpr size_t kPositionalFields = 7;

const CounterField* FindCounterField(std::string_view name) {
    for (const CounterField& field : kCounterFields)
        if (field.name == name) return &field;
    return nullptr;
}

uint64_t FieldValue(const Counters& counters, const CounterField& field) {
    return field.wide != nullptr ? counters.*field.wide : counters.*field.narrow;
}

bool ParseDecimal(std::string_view word, uint64_t& value) {
    if (word.empty() || word.size() > 20) return false;
    uint64_t parsed = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, as the product could wrap. With 1844674407370955161 read so
        // far, a 5 gives exactly UINT64_MAX and passes, while a 6 lowers the bound to
        // 1844674407370955160 and is refused.
        if (parsed > (UINT64_MAX - digit) / 10) return false;
        parsed = parsed * 10 + digit;
    }
    value = parsed;
    return true;
}

}  // namespace

std::string CountersMessage(const TAVERLIN_ChannelCountersEx& counters, bool named) {
    if (!named) {
        std::vector<uint64_t> numbers;
        for (size_t i = 0; i < kPositionalFields; ++i) numbers.push_back(FieldValue(counters, kCounterFields[i]));
        return NumbersMessage("counters", numbers);
    }
    std::string message = "< counters";
    for (const CounterField& field : kCounterFields)
        message += " " + std::string(field.name) + "=" + std::to_string(FieldValue(counters, field));
    return message + " >";
}

bool ParseErrorMessage(std::string_view message, std::string& text) {
    const std::vector<std::string_view> words = MessageWords(message);
    if (words.empty() || words[0] != "error") return false;
    // The reason is the text between the word and the closing bracket, its
    // own spacing kept.
    const size_t start = message.find("error") + 5;
    // "< error bad >" has 13 characters and `start` is 7, so 5 are taken: " bad " without the
    // bracket.
    std::string_view reason = message.substr(start, message.size() - 1 - start);
    while (!reason.empty() && reason.front() == ' ') reason.remove_prefix(1);
    while (!reason.empty() && reason.back() == ' ') reason.remove_suffix(1);
    text = std::string(reason);
    return true;
}

bool ParseCountersMessage(std::string_view message, TAVERLIN_ChannelCountersEx& counters) {
    const std::vector<std::string_view> words = MessageWords(message);
    if (words.size() < 2 || words[0] != "counters") return false;
    TAVERLIN_ChannelCountersEx parsed{};
    parsed.size = sizeof parsed;
    for (size_t at = 1; at < words.size(); ++at) {
        const std::string_view word = words[at];
        const size_t equals = word.find('=');
        const CounterField* field = nullptr;
        if (equals == std::string_view::npos) {
            if (at - 1 < std::size(kCounterFields)) field = &kCounterFields[at - 1];
        } else {
            field = FindCounterField(word.substr(0, equals));
        }
        if (field == nullptr) continue;  // a field of a later release
        uint64_t value = 0;
        const std::string_view text = equals == std::string_view::npos ? word : word.substr(equals + 1);
        if (!ParseDecimal(text, value)) return false;
        if (field->wide != nullptr) {
            parsed.*field->wide = value;
        } else {
            if (value > UINT32_MAX) return false;
            parsed.*field->narrow = static_cast<uint32_t>(value);
        }
    }
    counters = parsed;
    return true;
}

}  // namespace taverlin::socketcand
