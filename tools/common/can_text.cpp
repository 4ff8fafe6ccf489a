/*
 * Converts CAN frames and log lines between text and BusFrame. ParseLogLine takes off the
 * timestamp and the interface name and passes the rest to ParseFrame, which splits at the first
 * '#' and lets a second '#' choose the CAN FD body over the classic one. Both build their result
 * in a local and assign it at the very end, so the caller's object is unchanged on failure.
 * FormatLogLine and FormatFrame go the other way.
 */
#include "common/can_text.h"

#include <cstddef>

#include "common/fd_dlc.h"

namespace taverlin::tools {
namespace {

constexpr size_t kStandardDigits = 3;
constexpr size_t kExtendedDigits = 8;
constexpr size_t kClassicMaxData = 8;
constexpr size_t kFdMaxData = 64;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Gives false so that a parser can set its message and leave in one return statement; a null
// `error` drops the message.
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

// Each digit shifts the value by four bits: "7ff" goes 7, 0x7F, 0x7FF. More than 8 digits would
// not fit the 32 bits, so `max_digits` should not exceed 8. `value` may hold a partial result
// after a failure: "12G" leaves 0x12.
bool ParseHex(std::string_view digits, size_t max_digits, uint32_t& value) {
    if (digits.empty() || digits.size() > max_digits) return false;
    value = 0;
    for (char c : digits) {
        const int digit = HexValue(c);
        if (digit < 0) return false;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return true;
}

namespace {

// The number of digits, not the value, decides the format: "123" gives 0x123, while "00000123"
// gives 0x80000123, the same number as an extended identifier.
bool ParseIdentifier(std::string_view digits, uint32_t& id, std::string* error) {
    if (digits.size() != kStandardDigits && digits.size() != kExtendedDigits)
        return Fail(error, "identifier must have 3 (standard) or 8 (extended) hex digits");
    uint32_t value = 0;
    for (char c : digits) {
        const int v = HexValue(c);
        if (v < 0) return Fail(error, "identifier is not hexadecimal");
        value = value * 16 + static_cast<uint32_t>(v);
    }
    if (digits.size() == kStandardDigits) {
        if (value > kStandardIdMask) return Fail(error, "standard identifier above 7FF");
        id = value;
    } else {
        // Eight digits can fill 32 bits, but the top three must be clear here, as flag bits of the
        // identifier word live there.
        if (value > kExtendedIdMask) return Fail(error, "extended identifier above 1FFFFFFF");
        id = value | kIdExtended;
    }
    return true;
}

// Hex byte pairs, a '.' allowed between two bytes.
bool ParseData(std::string_view text, size_t capacity, BusFrame& frame, std::string* error) {
    size_t count = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '.') {
            // Looks at both neighbours of the dot: "11.22" passes, while ".11", "11." and "11..22"
            // are refused.
            if (count == 0 || i + 1 == text.size() || text[i + 1] == '.')
                return Fail(error, "a '.' may only stand between two data bytes");
            ++i;
            continue;
        }
        if (i + 1 >= text.size()) return Fail(error, "odd number of data digits");
        const int high = HexValue(text[i]);
        const int low = HexValue(text[i + 1]);
        if (high < 0 || low < 0) return Fail(error, "data is not hexadecimal");
        // Tested before the write; with a capacity of at most 64 the index stays inside
        // frame.data.
        if (count == capacity) return Fail(error, "too many data bytes");
        frame.data[count++] = static_cast<uint8_t>(high * 16 + low);
        i += 2;
    }
    frame.len = static_cast<uint8_t>(count);
    return true;
}

bool ParseClassicBody(std::string_view body, BusFrame& frame, std::string* error) {
    if (!body.empty() && (body.front() == 'R' || body.front() == 'r')) {
        frame.id |= kIdRemote;
        body.remove_prefix(1);
        // A bare "R" leaves len at 0; "R3" sets it to 3. Neither stores data bytes.
        if (body.empty()) return true;
        if (body.size() != 1 || body[0] < '0' || body[0] > '8') return Fail(error, "remote length must be 0-8");
        frame.len = static_cast<uint8_t>(body[0] - '0');
        return true;
    }
    const size_t underscore = body.find('_');
    // Without an underscore, find gives npos and substr takes the whole body.
    if (!ParseData(body.substr(0, underscore), kClassicMaxData, frame, error)) return false;
    if (underscore == std::string_view::npos) return true;
    const std::string_view dlc = body.substr(underscore + 1);
    // A suffix that is empty or longer than one digit becomes -1, so the range test below refuses
    // it together with codes under 9. "E" gives 14.
    const int code = dlc.size() == 1 ? HexValue(dlc[0]) : -1;
    if (code < 9) return Fail(error, "DLC suffix must be one hex digit 9-F");
    if (frame.len != kClassicMaxData) return Fail(error, "DLC suffix needs 8 data bytes");
    frame.len8_dlc = static_cast<uint8_t>(code);
    return true;
}

bool ParseFdBody(std::string_view body, BusFrame& frame, std::string* error) {
    const int flags = body.empty() ? -1 : HexValue(body[0]);
    // This also guards the substr(1) below, which would throw on an empty body.
    if (flags < 0) return Fail(error, "CAN FD frame needs one hex flags digit after ##");
    if (!ParseData(body.substr(1), kFdMaxData, frame, error)) return false;
    frame.fd = true;
    // Only the lowest bit of the digit is kept: flags 5 becomes 1, flags 4 becomes 0.
    frame.flags = static_cast<uint8_t>(flags) & kFlagBitRateSwitch;
    // Nine bytes become len 12. The three added bytes are already zero because ParseFrame starts
    // from a fresh BusFrame.
    frame.len = FdPaddedLength(frame.len);
    return true;
}

// Writes the highest digit first: three digits of 0x123 use the shifts 8, 4 and 0. Bits above the
// requested digits are dropped, shorter values get leading zeros.
void AppendHex(std::string& out, uint32_t value, int digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0x0F];
}

bool ParseMicros(std::string_view stamp, uint64_t& micros, std::string* error) {
    const size_t point = stamp.find('.');
    if (point == std::string_view::npos || point == 0 || stamp.size() - point - 1 != 6)
        return Fail(error, "timestamp must read (seconds.micros) with six digits after the point");
    uint64_t seconds = 0;
    for (size_t i = 0; i < point; ++i) {
        if (stamp[i] < '0' || stamp[i] > '9') return Fail(error, "timestamp is not decimal");
        if (seconds > (UINT64_MAX / 1000000u - 9) / 10) return Fail(error, "timestamp too large");
        seconds = seconds * 10 + static_cast<uint64_t>(stamp[i] - '0');
    }
    // Exactly six digits were required above, so the fraction is a count of microseconds without
    // scaling: "1.000250" gives 1 * 1000000 + 250 = 1000250.
    uint64_t fraction = 0;
    for (size_t i = point + 1; i < stamp.size(); ++i) {
        if (stamp[i] < '0' || stamp[i] > '9') return Fail(error, "timestamp is not decimal");
        fraction = fraction * 10 + static_cast<uint64_t>(stamp[i] - '0');
    }
    micros = seconds * 1000000u + fraction;
    return true;
}

}  // namespace

bool ParseFrame(std::string_view text, BusFrame& frame, std::string* error) {
    text = Trim(text);
    BusFrame parsed;
    const size_t hash = text.find('#');
    if (hash == std::string_view::npos) return Fail(error, "frame needs '#' after the identifier");
    if (!ParseIdentifier(text.substr(0, hash), parsed.id, error)) return false;
    const std::string_view rest = text.substr(hash + 1);
    // "123##1AABB" leaves "#1AABB" here and is read as CAN FD; "123#1122" leaves "1122" and is
    // read as classic.
    const bool fd = !rest.empty() && rest.front() == '#';
    if (!(fd ? ParseFdBody(rest.substr(1), parsed, error) : ParseClassicBody(rest, parsed, error))) return false;
    frame = parsed;
    return true;
}

std::string FormatFrame(const BusFrame& frame) {
    std::string out;
    if (IsExtended(frame))
        AppendHex(out, Identifier(frame), static_cast<int>(kExtendedDigits));
    else
        AppendHex(out, Identifier(frame), static_cast<int>(kStandardDigits));
    out += '#';
    if (frame.fd) {
        out += '#';
        // Masked to the one flag that ParseFdBody keeps, so the text reads back to the same flags.
        AppendHex(out, frame.flags & kFlagBitRateSwitch, 1);
    } else if (IsRemote(frame)) {
        out += 'R';
        if (frame.len > 0) AppendHex(out, frame.len, 1);
        // A remote frame has a length but no data, so it ends here; len 0 is written as a bare
        // "R".
        return out;
    }
    // The second bound keeps the loop inside the array if len is above 64.
    for (size_t i = 0; i < frame.len && i < sizeof(frame.data); ++i) AppendHex(out, frame.data[i], 2);
    // The code is written just where ParseClassicBody accepts it, behind 8 data bytes and with a
    // value above 8.
    if (!frame.fd && frame.len == kClassicMaxData && frame.len8_dlc > kClassicMaxData) {
        out += '_';
        AppendHex(out, frame.len8_dlc, 1);
    }
    return out;
}

bool ParseLogLine(std::string_view line, LogEntry& entry, std::string* error) {
    line = Trim(line);
    if (line.empty() || line.front() != '(') return Fail(error, "log line must begin with (seconds.micros)");
    const size_t close = line.find(')');
    if (close == std::string_view::npos) return Fail(error, "timestamp lacks ')'");
    LogEntry parsed;
    if (!ParseMicros(line.substr(1, close - 1), parsed.micros, error)) return false;
    std::string_view rest = line.substr(close + 1);
    // At least one space is required, so "(1.000000)can0 123#" is refused.
    if (rest.empty() || !IsSpace(rest.front())) return Fail(error, "interface name must follow the timestamp");
    rest = Trim(rest);
    size_t space = 0;
    while (space < rest.size() && !IsSpace(rest[space])) ++space;
    // The text was trimmed, so reaching its end means that the interface name is the last word and
    // no frame follows.
    if (space == rest.size()) return Fail(error, "frame must follow the interface name");
    parsed.interface = std::string(rest.substr(0, space));
    const std::string_view frame_text = Trim(rest.substr(space));
    // Checked ahead of ParseFrame so that a further word gets its own message rather than one
    // about bad hex digits.
    for (char c : frame_text)
        if (IsSpace(c)) return Fail(error, "unexpected text after the frame");
    if (!ParseFrame(frame_text, parsed.frame, error)) return false;
    entry = parsed;
    return true;
}

std::string FormatLogLine(uint64_t micros, std::string_view interface, const BusFrame& frame) {
    std::string fraction = std::to_string(micros % 1000000u);
    // Restores the leading zeros that to_string leaves out: 1000250 has the remainder 250, which
    // becomes "000250" and prints as (1.000250).
    fraction.insert(0, 6 - fraction.size(), '0');
    std::string out = "(" + std::to_string(micros / 1000000u) + "." + fraction + ") ";
    out.append(interface.data(), interface.size());
    out += ' ';
    out += FormatFrame(frame);
    return out;
}

std::string HexBytes(const uint8_t* bytes, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) out += ' ';
        AppendHex(out, bytes[i], 2);
    }
    return out;
}

}  // namespace taverlin::tools
