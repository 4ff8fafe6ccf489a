// LoadDbc: the sections of a DBC file read in one pass over its tokens;
// what refers to messages and signals by name (multiplexing, value types,
// frame formats) is resolved once the whole file has been read.
#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <type_traits>

#include "dbc/database.h"
#include "dbc/dbc_tokens.h"
#include "dbc/signal_bits.h"

namespace taverlin::dbc {

constexpr uint32_t kDbcExtendedBit = 0x80000000u;
constexpr uint32_t kMaxFrameBytes = 64;
// The message that CANdb++ files hold signals of no message in.
constexpr std::string_view kIndependentSignals = "VECTOR__INDEPENDENT_SIG_MSG";

// Fills a Database, which keeps its members to itself otherwise.
class DatabaseBuilder {
public:
    explicit DatabaseBuilder(Database& database) : database_(database) {}
    std::vector<Message>& messages() { return database_.messages_; }
    std::vector<std::string>& warnings() { return database_.warnings_; }
    void Index() {
        auto& messages = database_.messages_;
        messages.erase(std::remove_if(messages.begin(), messages.end(),
                                      [](const Message& m) { return m.name == kIndependentSignals; }),
                       messages.end());
        database_.index_.clear();
        for (size_t i = 0; i < messages.size(); ++i)
            database_.index_[Database::Key(messages[i].id, messages[i].extended)] = i;
    }

private:
    Database& database_;
};

namespace {

std::string Shown(const Token& token) {
    switch (token.kind) {
        case TokenKind::kEnd: return "the end of the file";
        case TokenKind::kString: return "the string \"" + std::string(token.text.substr(0, 40)) + "\"";
        default: return "'" + std::string(token.text) + "'";
    }
}

struct SignalRef {
    size_t message;
    size_t signal;
};

struct MuxRanges {
    SignalRef signal;
    std::string switch_name;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    size_t line;
};

struct ValueTypeMark {
    SignalRef signal;
    ValueType type;
    size_t line;
};

class Reader {
public:
    Reader(const std::vector<Token>& tokens, Database& database, LoadError& error)
        : tokens_(tokens), builder_(database), error_(error) {}

    bool Read() {
        while (Peek().kind != TokenKind::kEnd) {
            const Token& keyword = Take();
            if (keyword.kind != TokenKind::kWord) return Fail(keyword, "a keyword such as BO_, SG_ or CM_");
            if (!Section(keyword)) return false;
        }
        return Resolve();
    }

private:
    const Token& Peek() const { return tokens_[at_]; }
    const Token& Take() { return tokens_[at_ + 1 < tokens_.size() ? at_++ : at_]; }
    bool PeekSymbol(char c) const { return Peek().kind == TokenKind::kSymbol && Peek().text[0] == c; }

    bool Fail(const Token& token, const std::string& expected) {
        error_.line = token.line;
        error_.message = "expected " + expected + ", found " + Shown(token);
        return false;
    }
    bool FailAt(size_t line, const std::string& message) {
        error_.line = line;
        error_.message = message;
        return false;
    }
    void Warn(size_t line, const std::string& message) {
        builder_.warnings().push_back("line " + std::to_string(line) + ": " + message);
    }

    bool Symbol(char c, const char* what) {
        if (!PeekSymbol(c)) return Fail(Peek(), std::string("'") + c + "' " + what);
        Take();
        return true;
    }
    bool Word(std::string& word, const char* what) {
        if (Peek().kind != TokenKind::kWord) return Fail(Peek(), what);
        word = std::string(Take().text);
        return true;
    }
    bool Text(std::string& text, const char* what) {
        if (Peek().kind != TokenKind::kString) return Fail(Peek(), what);
        text = Unescape(Take().text);
        return true;
    }
    // A double, an int64_t or a uint64_t (which takes no sign).
    template <typename T>
    bool Number(T& value, const char* what) {
        const Token& token = Peek();
        if (token.kind != TokenKind::kNumber) return Fail(token, what);
        const bool sign = token.text[0] == '-' || token.text[0] == '+';
        if (std::is_unsigned_v<T> && sign) return Fail(token, what);
        const char* end = token.text.data() + token.text.size();
        const auto [stop, problem] = std::from_chars(token.text.data() + (token.text[0] == '+' ? 1 : 0), end, value);
        if (problem != std::errc() || stop != end) return Fail(token, what);
        Take();
        return true;
    }
    bool MessageId(size_t& message, const char* section) {
        const Token& token = Peek();
        uint64_t id = 0;
        if (!Number(id, "a message id")) return false;
        const auto found = by_dbc_id_.find(id);
        if (found == by_dbc_id_.end())
            return Fail(token, std::string("the id of a message defined by BO_ in ") + section);
        message = found->second;
        return true;
    }
    bool SignalOf(SignalRef& ref, const char* section) {
        if (!MessageId(ref.message, section)) return false;
        const Token& token = Peek();
        std::string name;
        if (!Word(name, "a signal name")) return false;
        const Message& message = builder_.messages()[ref.message];
        for (ref.signal = 0; ref.signal < message.signals.size(); ++ref.signal)
            if (message.signals[ref.signal].name == name) return true;
        return Fail(token, std::string("a signal of message ") + message.name + " in " + section);
    }
    // The sections this reader takes no values from, up to their ';'.
    bool SkipSection(const Token& keyword) {
        while (!PeekSymbol(';')) {
            if (Peek().kind == TokenKind::kEnd)
                return Fail(Peek(), "';' to end the " + std::string(keyword.text) + " that starts on line " +
                                        std::to_string(keyword.line));
            Take();
        }
        Take();
        return true;
    }
    // The tokens that remain of a section that ends with its line.
    void SkipLine(size_t line) {
        while (Peek().kind != TokenKind::kEnd && Peek().line == line) Take();
    }

    bool Section(const Token& keyword) {
        const std::string_view k = keyword.text;
        if (k == "VERSION") {
            std::string version;
            return Text(version, "the version string after VERSION");
        }
        if (k == "NS_") {
            if (!Symbol(':', "after NS_")) return false;
            // The list of new symbols is indented; the next section is not.
            while (Peek().kind != TokenKind::kEnd && !Peek().starts_line) Take();
            return true;
        }
        if (k == "BS_") {
            if (!Symbol(':', "after BS_")) return false;
            SkipLine(keyword.line);
            return true;
        }
        if (k == "BU_") {
            if (!Symbol(':', "after BU_")) return false;
            while (Peek().kind == TokenKind::kWord && Peek().line == keyword.line) Take();
            return true;
        }
        if (k == "BO_") return ReadMessage(keyword);
        if (k == "SG_") return ReadSignal(keyword);
        if (k == "CM_") return ReadComment();
        if (k == "VAL_TABLE_") return ReadValueTable();
        if (k == "VAL_") return ReadValues(keyword);
        if (k == "SIG_VALTYPE_") return ReadValueType(keyword);
        if (k == "SG_MUL_VAL_") return ReadMuxRanges(keyword);
        if (k == "BA_DEF_") return ReadAttributeDefinition(keyword);
        if (k == "BA_DEF_DEF_") return ReadAttributeDefault(keyword);
        if (k == "BA_") return ReadAttribute(keyword);
        static const std::string_view kSkipped[] = {
            "BO_TX_BU_", "EV_",           "ENVVAR_DATA_", "SGTYPE_",    "SGTYPE_VAL_", "SIG_GROUP_",
            "SIG_TYPE_REF_", "SIGTYPE_VALTYPE_", "CAT_DEF_", "CAT_",   "FILTER",      "BA_DEF_SGTYPE_",
            "BA_SGTYPE_", "BA_DEF_REL_",  "BA_REL_",      "BA_DEF_DEF_REL_", "BU_SG_REL_", "BU_EV_REL_",
            "BU_BO_REL_"};
        for (std::string_view skipped : kSkipped)
            if (k == skipped) return SkipSection(keyword);
        return Fail(keyword, "a keyword such as BO_, SG_ or CM_");
    }

    bool ReadMessage(const Token& keyword) {
        Message message;
        message.line = keyword.line;
        const Token& id_token = Peek();
        uint64_t dbc_id = 0;
        uint64_t length = 0;
        if (!Number(dbc_id, "a message id after BO_")) return false;
        if (!Word(message.name, "a message name after the id")) return false;
        if (!Symbol(':', "after the message name")) return false;
        const Token& length_token = Peek();
        if (!Number(length, "the message's length in bytes after ':'")) return false;
        if (Peek().kind == TokenKind::kWord && Peek().line == keyword.line) message.sender = std::string(Take().text);
        message.extended = (dbc_id & kDbcExtendedBit) != 0;
        message.id = static_cast<uint32_t>(dbc_id & ~uint64_t{kDbcExtendedBit});
        if (dbc_id > 0xFFFFFFFFu || (message.extended ? message.id > 0x1FFFFFFFu && message.name != kIndependentSignals
                                                      : message.id > 0x7FFu))
            return Fail(id_token, "a standard id up to 2047 or an extended one (bit 31 set) up to 0x1FFFFFFF");
        if (length > kMaxFrameBytes) return Fail(length_token, "a message length of 0 to 64 bytes");
        message.length = static_cast<uint32_t>(length);
        message.fd = message.length > 8;
        if (!by_dbc_id_.emplace(dbc_id, builder_.messages().size()).second)
            return FailAt(keyword.line, "message id " + std::to_string(dbc_id) + " is defined twice");
        builder_.messages().push_back(std::move(message));
        return true;
    }

    bool ReadMultiplexMark(Signal& signal) {
        const Token& token = Peek();
        if (token.kind != TokenKind::kWord) return true;
        const std::string_view mark = Take().text;
        if (mark == "M") {
            signal.is_switch = true;
            return true;
        }
        size_t digits = 1;
        while (digits < mark.size() && mark[digits] >= '0' && mark[digits] <= '9') ++digits;
        uint64_t value = 0;
        const auto [end, problem] = std::from_chars(mark.data() + 1, mark.data() + digits, value);
        const bool switch_too = digits + 1 == mark.size() && mark.back() == 'M';
        if (mark[0] != 'm' || digits == 1 || problem != std::errc() || end != mark.data() + digits ||
            (digits != mark.size() && !switch_too))
            return Fail(token, "M, m<n> or ':' after the signal name");
        signal.multiplexed = true;
        signal.is_switch = switch_too;
        signal.switch_ranges = {{value, value}};
        return true;
    }

    bool ReadSignal(const Token& keyword) {
        if (builder_.messages().empty()) return Fail(keyword, "BO_ before the first SG_");
        Message& message = builder_.messages().back();
        Signal signal;
        signal.line = keyword.line;
        uint64_t start = 0;
        uint64_t length = 0;
        if (!Word(signal.name, "a signal name after SG_")) return false;
        if (!ReadMultiplexMark(signal)) return false;
        if (!Symbol(':', "after the signal name")) return false;
        const Token& start_token = Peek();
        if (!Number(start, "the start bit")) return false;
        if (!Symbol('|', "between the start bit and the length")) return false;
        const Token& length_token = Peek();
        if (!Number(length, "the signal's length in bits")) return false;
        if (!Symbol('@', "between the length and the byte order")) return false;
        const Token& order = Peek();
        if (order.kind != TokenKind::kNumber || (order.text != "0" && order.text != "1"))
            return Fail(order, "the byte order 0 (Motorola) or 1 (Intel) after '@'");
        Take();
        const Token& sign = Peek();
        if (sign.kind != TokenKind::kSymbol || (sign.text != "+" && sign.text != "-"))
            return Fail(sign, "'+' (unsigned) or '-' (signed) after the byte order");
        Take();
        if (!Symbol('(', "before the factor") || !Number(signal.factor, "the factor") ||
            !Symbol(',', "between the factor and the offset") || !Number(signal.offset, "the offset") ||
            !Symbol(')', "after the offset") || !Symbol('[', "before the minimum") ||
            !Number(signal.minimum, "the minimum") || !Symbol('|', "between the minimum and the maximum") ||
            !Number(signal.maximum, "the maximum") || !Symbol(']', "after the maximum") ||
            !Text(signal.unit, "the unit as a string (\"\" for none)"))
            return false;
        while (Peek().kind == TokenKind::kWord && Peek().line == keyword.line) {
            signal.receivers.emplace_back(Take().text);
            if (!PeekSymbol(',') || Peek().line != keyword.line) break;
            Take();
        }
        if (length < 1 || length > 64) return Fail(length_token, "a signal length of 1 to 64 bits");
        if (start >= 8 * kMaxFrameBytes) return Fail(start_token, "a start bit below 512");
        signal.start_bit = static_cast<uint32_t>(start);
        signal.length = static_cast<uint32_t>(length);
        signal.order = order.text == "1" ? ByteOrder::kIntel : ByteOrder::kMotorola;
        signal.is_signed = sign.text == "-";
        if (message.Find(signal.name) != nullptr)
            return FailAt(keyword.line, "signal " + signal.name + " is defined twice in message " + message.name);
        signal.last_byte = LastByte(signal.order, signal.start_bit, signal.length);
        if (signal.last_byte >= message.length && message.name != kIndependentSignals)
            Warn(keyword.line, "signal " + signal.name + " reaches byte " + std::to_string(signal.last_byte) +
                                   " beyond the " + std::to_string(message.length) + " bytes of message " +
                                   message.name);
        message.signals.push_back(std::move(signal));
        return true;
    }

    bool ReadComment() {
        std::string text;
        if (Peek().kind == TokenKind::kString) return Text(text, "the comment") && Symbol(';', "after the comment");
        const Token& object = Peek();
        std::string kind;
        if (!Word(kind, "BU_, BO_, SG_, EV_ or a string after CM_")) return false;
        if (kind == "BO_") {
            size_t message = 0;
            if (!MessageId(message, "CM_") || !Text(text, "the comment")) return false;
            builder_.messages()[message].comment = text;
        } else if (kind == "SG_") {
            SignalRef ref{};
            if (!SignalOf(ref, "CM_") || !Text(text, "the comment")) return false;
            builder_.messages()[ref.message].signals[ref.signal].comment = text;
        } else if (kind == "BU_" || kind == "EV_") {
            std::string name;
            if (!Word(name, "a name") || !Text(text, "the comment")) return false;
        } else {
            return Fail(object, "BU_, BO_, SG_, EV_ or a string after CM_");
        }
        return Symbol(';', "after the comment");
    }

    // value "text" pairs up to the ';'.
    bool ReadValuePairs(std::map<int64_t, std::string>* values) {
        while (!PeekSymbol(';')) {
            int64_t value = 0;
            std::string text;
            if (!Number(value, "a value or ';'") || !Text(text, "the text of the value")) return false;
            if (values != nullptr) (*values)[value] = std::move(text);
        }
        Take();
        return true;
    }

    bool ReadValueTable() {
        std::string name;
        return Word(name, "the name of the value table") && ReadValuePairs(nullptr);
    }

    bool ReadValues(const Token& keyword) {
        // Values of an environment variable: VAL_ NAME ...
        if (Peek().kind == TokenKind::kWord) return SkipSection(keyword);
        SignalRef ref{};
        if (!SignalOf(ref, "VAL_")) return false;
        return ReadValuePairs(&builder_.messages()[ref.message].signals[ref.signal].values);
    }

    bool ReadValueType(const Token& keyword) {
        ValueTypeMark mark{{}, ValueType::kInteger, keyword.line};
        if (!SignalOf(mark.signal, "SIG_VALTYPE_")) return false;
        if (PeekSymbol(':')) Take();
        const Token& type = Peek();
        if (type.kind != TokenKind::kNumber || (type.text != "0" && type.text != "1" && type.text != "2"))
            return Fail(type, "the value type 0 (integer), 1 (float) or 2 (double)");
        Take();
        mark.type = type.text == "1" ? ValueType::kFloat32 : type.text == "2" ? ValueType::kFloat64
                                                                              : ValueType::kInteger;
        value_types_.push_back(mark);
        return Symbol(';', "after the value type");
    }

    bool ReadMuxRanges(const Token& keyword) {
        MuxRanges mux{{}, "", {}, keyword.line};
        if (!SignalOf(mux.signal, "SG_MUL_VAL_") || !Word(mux.switch_name, "the name of the switch")) return false;
        do {
            if (!mux.ranges.empty()) Take();
            uint64_t low = 0;
            uint64_t high = 0;
            if (!Number(low, "a range such as 3-5") || !Symbol('-', "in the range") ||
                !Number(high, "the range's upper end"))
                return false;
            mux.ranges.emplace_back(low, high);
        } while (PeekSymbol(','));
        mux_ranges_.push_back(std::move(mux));
        return Symbol(';', "after the ranges");
    }

    // BA_DEF_ [BU_|BO_|SG_|EV_] "name" TYPE ...; only the message's
    // VFrameFormat names are kept.
    bool ReadAttributeDefinition(const Token& keyword) {
        std::string object;
        std::string name;
        if (Peek().kind == TokenKind::kWord) object = std::string(Take().text);
        if (!Text(name, "the attribute's name as a string")) return false;
        if (object != "BO_" || name != "VFrameFormat") return SkipSection(keyword);
        std::string type;
        if (!Word(type, "the attribute's type")) return false;
        frame_formats_.clear();
        while (type == "ENUM" && Peek().kind == TokenKind::kString) {
            frame_formats_.push_back(Unescape(Take().text));
            if (PeekSymbol(',')) Take();
        }
        return SkipSection(keyword);
    }

    bool ReadAttributeDefault(const Token& keyword) {
        std::string name;
        if (!Text(name, "the attribute's name as a string")) return false;
        if (name == "VFrameFormat") {
            if (Peek().kind == TokenKind::kString) default_format_ = Unescape(Peek().text);
            else default_format_index_ = Peek().text;
        }
        return SkipSection(keyword);
    }

    bool ReadAttribute(const Token& keyword) {
        std::string name;
        if (!Text(name, "the attribute's name as a string")) return false;
        if (name != "VFrameFormat" || Peek().kind != TokenKind::kWord || Peek().text != "BO_")
            return SkipSection(keyword);
        Take();
        size_t message = 0;
        int64_t index = 0;
        if (!MessageId(message, "BA_") || !Number(index, "the frame format's number")) return false;
        formats_.emplace_back(message, index);
        return Symbol(';', "after the attribute's value");
    }

    bool FormatIsFd(int64_t index) const {
        return index >= 0 && static_cast<size_t>(index) < frame_formats_.size() &&
               frame_formats_[static_cast<size_t>(index)].find("FD") != std::string::npos;
    }

    bool Resolve() {
        std::vector<Message>& messages = builder_.messages();
        for (const ValueTypeMark& mark : value_types_) {
            Signal& signal = messages[mark.signal.message].signals[mark.signal.signal];
            const uint32_t bits = mark.type == ValueType::kFloat32 ? 32 : mark.type == ValueType::kFloat64 ? 64 : 0;
            if (bits != 0 && signal.length != bits)
                return FailAt(mark.line, "expected a length of " + std::to_string(bits) + " bits for the " +
                                             (bits == 32 ? "float" : "double") + " signal " + signal.name +
                                             ", which has " + std::to_string(signal.length));
            signal.type = mark.type;
        }
        bool fd_by_default = false;
        int64_t default_index = 0;
        if (!default_format_.empty()) fd_by_default = default_format_.find("FD") != std::string::npos;
        else if (std::from_chars(default_format_index_.data(), default_format_index_.data() +
                                 default_format_index_.size(), default_index).ec == std::errc())
            fd_by_default = FormatIsFd(default_index);
        if (fd_by_default)
            for (Message& message : messages) message.fd = true;
        for (const auto& [message, index] : formats_) messages[message].fd = FormatIsFd(index) || messages[message].length > 8;
        for (Message& message : messages) ResolveSwitches(message);
        for (const MuxRanges& mux : mux_ranges_)
            if (!ApplyMuxRanges(mux)) return false;
        for (const Message& message : messages)
            if (!CheckSwitchChains(message)) return false;
        builder_.Index();
        return true;
    }

    // m<n> signals follow the message's first plain M signal; SG_MUL_VAL_
    // may name another switch afterwards.
    void ResolveSwitches(Message& message) {
        size_t plain_switch = message.signals.size();
        for (size_t i = message.signals.size(); i-- > 0;)
            if (message.signals[i].is_switch && !message.signals[i].multiplexed) plain_switch = i;
        for (Signal& signal : message.signals) signal.switch_index = plain_switch;
    }

    bool ApplyMuxRanges(const MuxRanges& mux) {
        Message& message = builder_.messages()[mux.signal.message];
        Signal& signal = message.signals[mux.signal.signal];
        const auto found = std::find_if(message.signals.begin(), message.signals.end(),
                                        [&](const Signal& s) { return s.name == mux.switch_name; });
        if (found == message.signals.end() || !found->is_switch)
            return FailAt(mux.line, "expected a switch (M) of message " + message.name + " named " + mux.switch_name);
        signal.multiplexed = true;
        signal.switch_index = static_cast<size_t>(found - message.signals.begin());
        signal.switch_ranges = mux.ranges;
        return true;
    }

    bool CheckSwitchChains(const Message& message) {
        for (const Signal& signal : message.signals) {
            const Signal* at = &signal;
            for (size_t steps = 0; at->multiplexed; ++steps) {
                if (at->switch_index >= message.signals.size())
                    return FailAt(at->line, "expected a switch (M) in message " + message.name +
                                                " for the multiplexed signal " + at->name);
                const Signal& switch_signal = message.signals[at->switch_index];
                if (steps > message.signals.size() || &switch_signal == &signal)
                    return FailAt(signal.line, "expected switches that do not select themselves: " + signal.name +
                                                   " of message " + message.name + " does");
                if (switch_signal.type != ValueType::kInteger)
                    return FailAt(switch_signal.line, "expected an integer switch, not the float " + switch_signal.name);
                at = &switch_signal;
            }
        }
        return true;
    }

    const std::vector<Token>& tokens_;
    DatabaseBuilder builder_;
    LoadError& error_;
    size_t at_ = 0;
    std::unordered_map<uint64_t, size_t> by_dbc_id_;
    std::vector<ValueTypeMark> value_types_;
    std::vector<MuxRanges> mux_ranges_;
    std::vector<std::string> frame_formats_;  // VFrameFormat's names, by number
    std::string default_format_;
    std::string_view default_format_index_;
    std::vector<std::pair<size_t, int64_t>> formats_;  // message, VFrameFormat number
};

}  // namespace

std::string LoadError::Text() const {
    return (file.empty() ? "" : file + ": ") + (line == 0 ? "" : "line " + std::to_string(line) + ": ") + message;
}

bool LoadDbc(std::string_view text, Database& database, LoadError& error) {
    std::vector<Token> tokens;
    std::string problem;
    size_t line = 0;
    if (!Tokenize(text, tokens, line, problem)) {
        error = {"", line, problem};
        return false;
    }
    Database loaded;
    if (!Reader(tokens, loaded, error).Read()) return false;
    database = std::move(loaded);
    return true;
}

bool LoadDbcFile(const std::string& path, Database& database, LoadError& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = {path, 0, "cannot be read"};
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    const bool loaded = LoadDbc(text.str(), database, error);
    error.file = path;
    return loaded;
}

}  // namespace taverlin::dbc
