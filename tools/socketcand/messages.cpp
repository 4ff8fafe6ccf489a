#include "socketcand/messages.h"

#include <cstdio>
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
    std::snprintf(text, sizeof(text), "%llu.%06llu", static_cast<unsigned long long>(micros / kMicrosPerSecond),
                  static_cast<unsigned long long>(micros % kMicrosPerSecond));
    return text;
}

std::string HexByte(uint8_t byte) {
    static const char kDigits[] = "0123456789ABCDEF";
    return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

std::string HexWord(const BusFrame& frame) {
    std::string text;
    for (size_t i = 0; i < frame.len; ++i) text += HexByte(frame.data[i]);
    return text;
}

// A time of "seconds.microseconds" with 1-6 digits after the point.
bool ParseTime(std::string_view word, uint64_t& micros) {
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
    for (; digits < 6; ++digits) fraction *= 10;
    micros = seconds * kMicrosPerSecond + fraction;
    return true;
}

}  // namespace

std::string FrameMessage(uint64_t micros, const BusFrame& frame) {
    if (frame.fd)
        return "< fdframe " + IdText(frame) + " " + TimeText(micros) + " " + HexByte(frame.flags).substr(1) + " " +
               HexWord(frame) + " >";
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
    for (char& c : clean)
        if (c < 0x20 || c > 0x7E || c == '<' || c == '>') c = '?';
    return "< error " + clean + " >";
}

std::string SendCommand(const BusFrame& frame) {
    if (tools::IsRemote(frame)) return "< sendrtr " + IdText(frame) + " " + std::to_string(frame.len) + " >";
    std::string text = frame.fd ? "< fdsend " + IdText(frame) + " " + HexByte(frame.flags).substr(1)
                                : "< send " + IdText(frame) + " " + HexByte(frame.len).substr(1);
    for (size_t i = 0; i < frame.len; ++i) text += " " + HexByte(frame.data[i]);
    return text + " >";
}

bool ParseFrameMessage(std::string_view text, uint64_t& micros, BusFrame& frame) {
    const std::vector<std::string_view> words = Words(text);
    if (words.size() < 3) return false;
    BusFrame parsed;
    std::string error;
    uint32_t value = 0;
    if (!ParseIdentifier(words[1], parsed.id, error) || !ParseTime(words[2], micros)) return false;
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
    if (words[0] != "fdframe" || words.size() < 4 || !ParseHex(words[3], 1, value)) return false;
    parsed.fd = true;
    parsed.flags = static_cast<uint8_t>(value & tools::kFlagBitRateSwitch);
    if (!ParseData(words, 4, 64, parsed, error) || !tools::IsFdLength(parsed.len)) return false;
    frame = parsed;
    return true;
}

}  // namespace taverlin::socketcand
