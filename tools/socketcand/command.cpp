#include "socketcand/command.h"

#include <vector>

#include "common/decimal_text.h"
#include "common/fd_dlc.h"
#include "socketcand/fields.h"

namespace taverlin::socketcand {
namespace {

using tools::BusFrame;
using tools::ParseDecimal;

constexpr uint64_t kMicrosPerSecond = 1000000;
constexpr uint64_t kLongestIntervalSeconds = 86400;
constexpr size_t kClassicMaxData = 8;
constexpr size_t kFdMaxData = 64;
constexpr uint32_t kFlagErrorState = 0x02;

// The two fields are added, so the second may exceed a full second: "1 500000" and "0 1500000"
// both give 1500000. The interval is left alone on failure.
bool ParseInterval(std::string_view seconds, std::string_view micros, uint64_t& interval, std::string& error) {
    uint64_t s = 0;
    uint64_t us = 0;
    if (!ParseDecimal(seconds, kLongestIntervalSeconds, s) || !ParseDecimal(micros, kLongestIntervalSeconds * kMicrosPerSecond, us)) {
        error = "malformed interval '" + std::string(seconds) + " " + std::string(micros) + "'";
        return false;
    }
    interval = s * kMicrosPerSecond + us;
    return true;
}

bool MatchesLength(const BusFrame& frame, uint32_t length, std::string& error) {
    if (frame.len == length) return true;
    error = "length " + std::to_string(length) + " but " + std::to_string(frame.len) + " data bytes";
    return false;
}

// "can_id can_dlc [data]*" from word `at`: the classic frame of send, add,
// update and filter; the data must be as long as the length says.
bool ParseClassic(const std::vector<std::string_view>& words, size_t at, BusFrame& frame, std::string& error) {
    if (words.size() < at + 2) {
        error = "identifier and length are missing";
        return false;
    }
    uint32_t length = 0;
    if (!ParseIdentifier(words[at], frame.id, error)) return false;
    if (!ParseHex(words[at + 1], 1, length) || length > kClassicMaxData) {
        error = "malformed length '" + std::string(words[at + 1]) + "' (0-8)";
        return false;
    }
    return ParseData(words, at + 2, kClassicMaxData, frame, error) && MatchesLength(frame, length, error);
}

// The flags of fdsend: the bit-rate switch is carried; the error state
// indicator is the sender's own state, which the converter's record has no
// room for.
bool ParseFdFlags(std::string_view word, uint8_t& flags, std::string& error) {
    uint32_t value = 0;
    if (!ParseHex(word, 2, value) || (value & ~(tools::kFlagBitRateSwitch | kFlagErrorState)) != 0) {
        error = "malformed flags '" + std::string(word) + "' (1: bit-rate switch, 2: error state indicator)";
        return false;
    }
    if ((value & kFlagErrorState) != 0) {
        error = "flags '" + std::string(word) + "': the converter cannot send the error state indicator (ESI)";
        return false;
    }
    flags = static_cast<uint8_t>(value);
    return true;
}

// "ID FLAGS LEN [BYTE]*" in the common form, LEN hex as send's length and
// the bytes padded with zeros to the CAN FD length that holds them;
// "ID FLAGS [BYTE]*" of a whole CAN FD length in the first release's.
bool ParseFdSend(const std::vector<std::string_view>& words, FdForm form, BusFrame& frame, std::string& error) {
    const bool common = form == FdForm::kCommon;
    if (words.size() < (common ? 4u : 3u)) {
        error = common ? "identifier, flags and length are missing" : "identifier and flags are missing";
        return false;
    }
    frame.fd = true;
    if (!ParseIdentifier(words[1], frame.id, error) || !ParseFdFlags(words[2], frame.flags, error)) return false;
    if (!common) {
        if (!ParseData(words, 3, kFdMaxData, frame, error)) return false;
        if (tools::IsFdLength(frame.len)) return true;
        error = std::to_string(frame.len) + " data bytes is no CAN FD length";
        return false;
    }
    uint32_t length = 0;
    if (!ParseHex(words[3], 2, length) || length > kFdMaxData) {
        error = "malformed length '" + std::string(words[3]) + "' (hex, 0-40)";
        return false;
    }
    if (!ParseData(words, 4, kFdMaxData, frame, error) || !MatchesLength(frame, length, error)) return false;
    frame.len = tools::FdPaddedLength(length);
    return true;
}

// The commands without fields.
struct BareVerb {
    std::string_view word;
    Verb verb;
};
constexpr BareVerb kBareVerbs[] = {
    {"rawmode", Verb::kRawMode}, {"bcmmode", Verb::kBcmMode}, {"fdmode", Verb::kFdMode},
    {"echo", Verb::kEcho},       {"recvown", Verb::kRecvOwn}, {"txmarks", Verb::kTxMarks},
    {"controlmode", Verb::kControlMode}, {"counters", Verb::kCounters},
};

// Null means the word is not in the table, which lets the caller go on to the verbs with fields.
const BareVerb* FindBareVerb(std::string_view word) {
    for (const BareVerb& bare : kBareVerbs)
        if (bare.word == word) return &bare;
    return nullptr;
}

// The count includes the verb itself, hence the minus one in the message. The list must not be
// empty, since the message reads its first word.
bool ExpectWords(const std::vector<std::string_view>& words, size_t count, std::string& error) {
    if (words.size() == count) return true;
    error = "'" + std::string(words[0]) + "' takes " + std::to_string(count - 1) + " field(s)";
    return false;
}

}  // namespace

bool ParseCommand(std::string_view text, FdForm form, Command& command, std::string& error) {
    const std::vector<std::string_view> words = Words(text);
    if (words.empty()) {
        error = "empty command";
        return false;
    }
    Command parsed;
    const std::string_view verb = words[0];
    uint32_t value = 0;
    bool ok = true;
    if (verb == "open") {
        parsed.verb = Verb::kOpen;
        ok = ExpectWords(words, 2, error);
        if (ok) parsed.bus = std::string(words[1]);
    } else if (verb == "counters" && words.size() == 2) {
        parsed.verb = Verb::kCounters;
        parsed.counter_names = words[1] == "names";
        if (!parsed.counter_names) {
            error = "'counters' takes no field, or the word names";
            ok = false;
        }
    } else if (const BareVerb* bare = FindBareVerb(verb)) {
        parsed.verb = bare->verb;
        ok = ExpectWords(words, 1, error);
    } else if (verb == "send") {
        parsed.verb = Verb::kSend;
        ok = ParseClassic(words, 1, parsed.frame, error);
    } else if (verb == "sendrtr") {
        parsed.verb = Verb::kSendRtr;
        ok = ExpectWords(words, 3, error) && ParseIdentifier(words[1], parsed.frame.id, error);
        if (ok && (!ParseHex(words[2], 1, value) || value > kClassicMaxData)) {
            error = "malformed length '" + std::string(words[2]) + "' (0-8)";
            ok = false;
        }
        parsed.frame.id |= tools::kIdRemote;
        parsed.frame.len = static_cast<uint8_t>(value);
    } else if (verb == "fdsend") {
        parsed.verb = Verb::kFdSend;
        ok = ParseFdSend(words, form, parsed.frame, error);
    } else if (verb == "add" || verb == "filter") {
        parsed.verb = verb == "add" ? Verb::kAdd : Verb::kFilter;
        ok = words.size() >= 3 && ParseInterval(words[1], words[2], parsed.interval_us, error) &&
             ParseClassic(words, 3, parsed.frame, error);
        if (words.size() < 3) error = "the interval is missing";
    } else if (verb == "update") {
        parsed.verb = Verb::kUpdate;
        ok = ParseClassic(words, 1, parsed.frame, error);
    } else if (verb == "delete" || verb == "unsubscribe") {
        parsed.verb = verb == "delete" ? Verb::kDelete : Verb::kUnsubscribe;
        ok = ExpectWords(words, 2, error) && ParseIdentifier(words[1], parsed.frame.id, error);
    } else if (verb == "statistics") {
        parsed.verb = Verb::kStatistics;
        uint64_t millis = 0;
        ok = ExpectWords(words, 2, error);
        if (ok && !ParseDecimal(words[1], kLongestIntervalSeconds * 1000, millis)) {
            error = "malformed interval '" + std::string(words[1]) + "' (milliseconds)";
            ok = false;
        }
        parsed.interval_us = millis * 1000;
    } else if (verb == "subscribe") {
        parsed.verb = Verb::kSubscribe;
        ok = ExpectWords(words, 4, error) && ParseInterval(words[1], words[2], parsed.interval_us, error) &&
             ParseIdentifier(words[3], parsed.frame.id, error);
    } else {
        error = "unknown command '" + std::string(verb.substr(0, 32)) + "'";
        return false;
    }
    if (!ok) return false;
    command = parsed;
    return true;
}

}  // namespace taverlin::socketcand
