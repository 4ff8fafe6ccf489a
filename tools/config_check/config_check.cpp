#include "config_check/config_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "config/config_document.h"
#include "config/ini_file.h"
#include "config/ini_text.h"
#include "config/number_text.h"
#include "platform/text.h"

namespace taverlin::tools {
namespace {

constexpr uint32_t kU16Max = 0xFFFF;

// The range a converter takes for a key; `limit_text` says so in a warning.
struct KeyRule {
    const char16_t* section;
    const char16_t* key;
    bool wide;  // a u32 field; the others keep the low 16 bits
    bool used;
    // Reads from the loaded configuration, so defaults and cut-off numbers appear as the library
    // holds them.
    uint32_t (*field)(const ConverterConfig&);
    bool (*fits)(uint32_t);
    // Printed right after the number and a space, so it has to read on from there: 1001 gives
    // "1001 ms is more than a second...". It is empty where AnyValue takes every number.
    const char* limit_text;
    FindingLevel level;  // of a value outside the range
};

bool AnyValue(uint32_t) { return true; }
bool Flag(uint32_t v) { return v <= 1; }

// The rates serial ports and the converter's UART are set to.
bool StandardBaud(uint32_t v) {
    static const uint32_t kRates[] = {1200,   2400,   4800,   9600,    14400,   19200,   38400,
                                      57600,  115200, 230400, 460800,  500000,  576000,  921600,
                                      1000000, 1500000, 2000000, 3000000, 4000000};
    return std::find(std::begin(kRates), std::end(kRates), v) != std::end(kRates);
}

// The port is opened with the low byte of each (src/platform/*/serial_line.cpp
// refuses the rest): databit=264 is 8 bits, parity=256 none.
bool PortTakesDataBits(uint32_t v) { return (v & 0xFFu) >= 5 && (v & 0xFFu) <= 8; }
bool PortTakesParity(uint32_t v) { return (v & 0xFFu) <= 4; }

// In the order the library reads them: a bad number stops the load there.
const KeyRule kKeys[] = {
    {u"UART", u"baud", true, true, [](const ConverterConfig& c) { return c.uart.baud; }, StandardBaud,
     "is not a standard baud rate (9600, 115200, 921600, ...); the port may refuse it", FindingLevel::kWarning},
    {u"UART", u"databit", false, true, [](const ConverterConfig& c) -> uint32_t { return c.uart.databit; },
     PortTakesDataBits, "is not 5 to 8 data bits: the port refuses it when the converter starts (VELA_StartCAN)",
     FindingLevel::kError},
    {u"UART", u"stopbit", false, true, [](const ConverterConfig& c) -> uint32_t { return c.uart.stopbit; },
     [](uint32_t v) { return v == 1 || v == 2; }, "is neither 1 nor 2; the port uses one stop bit",
     FindingLevel::kWarning},
    {u"UART", u"parity", false, true, [](const ConverterConfig& c) -> uint32_t { return c.uart.parity; },
     PortTakesParity,
     "is not 0 none, 1 odd, 2 even, 3 mark or 4 space: the port refuses it when the converter starts (VELA_StartCAN)",
     FindingLevel::kError},
    {u"UART", u"mode", false, false, [](const ConverterConfig& c) -> uint32_t { return c.uart.mode; }, AnyValue, "",
     FindingLevel::kNote},
    {u"CAN", u"can_id", true, false, [](const ConverterConfig& c) { return c.can.can_id; }, AnyValue, "",
     FindingLevel::kNote},
    {u"CAN", u"type", false, true, [](const ConverterConfig& c) -> uint32_t { return c.can.type; }, Flag,
     "is not 0 (classic CAN) or 1 (CAN FD); it counts as CAN FD", FindingLevel::kWarning},
    {u"CAN", u"brs_flag", false, true, [](const ConverterConfig& c) -> uint32_t { return c.can.brs_flag; }, Flag,
     "is not 0 or 1; only its bit 0 counts", FindingLevel::kWarning},
    {u"CAN", u"standard", false, false, [](const ConverterConfig& c) -> uint32_t { return c.can.standard; }, AnyValue,
     "", FindingLevel::kNote},
    {u"CAN", u"format", false, true, [](const ConverterConfig& c) -> uint32_t { return c.can.format; }, Flag,
     "is not 0 (standard) or 1 (extended); only its bit 0 counts", FindingLevel::kWarning},
    {u"CAN", u"term_res", false, false, [](const ConverterConfig& c) -> uint32_t { return c.can.term_res; }, AnyValue,
     "", FindingLevel::kNote},
    {u"FORWARD", u"mode", false, true, [](const ConverterConfig& c) -> uint32_t { return c.forward.mode; },
     [](uint32_t v) { return v >= 1 && v <= 4; },
     "converts nothing: use 1 Transparent, 2 TransparentWithId, 3 FormatConversion or 4 Modbus",
     FindingLevel::kError},
    {u"FORWARD", u"direction", false, false, [](const ConverterConfig& c) -> uint32_t { return c.forward.direction; },
     AnyValue, "", FindingLevel::kNote},
    {u"FORWARD", u"uart_frame_timeout", false, true,
     [](const ConverterConfig& c) -> uint32_t { return c.forward.uart_frame_timeout; },
     [](uint32_t v) { return v <= 1000; }, "ms is more than a second of silence between bursts",
     FindingLevel::kWarning},
    {u"FORWARD", u"can_info_enable", false, true,
     [](const ConverterConfig& c) -> uint32_t { return c.forward.can_info_enable; }, Flag,
     "is not 0 or 1; any value but 0 turns it on", FindingLevel::kWarning},
    {u"FORWARD", u"can_id_enable", false, false,
     [](const ConverterConfig& c) -> uint32_t { return c.forward.can_id_enable; }, AnyValue, "", FindingLevel::kNote},
    {u"FORWARD", u"can_id_len", false, true, [](const ConverterConfig& c) -> uint32_t { return c.forward.can_id_len; },
     [](uint32_t v) { return v <= 4; }, "identifier bytes count as 4", FindingLevel::kWarning},
    {u"FORWARD", u"can_id_offset", false, true,
     [](const ConverterConfig& c) -> uint32_t { return c.forward.can_id_offset; }, [](uint32_t v) { return v <= 64; },
     "is beyond every frame: the identifier goes behind the data", FindingLevel::kWarning},
    {u"FORWARD", u"can_timeout", false, false,
     [](const ConverterConfig& c) -> uint32_t { return c.forward.can_timeout; }, AnyValue, "", FindingLevel::kNote},
};

// The sections in load order. The first one missing ends the load, so moving an entry changes
// which keys are reported as not read. The upper case matters too: CheckNames compares upper-cased
// headers with these.
const char16_t* const kSections[] = {u"UART", u"CAN", u"FORWARD"};
// Names the converter's own tools write and the library never looks up.
const char16_t kFilterSection[] = u"FILTER";
// Looked up in [CAN] only; in another section these names count as unknown keys.
const char16_t* const kConverterOnlyKeys[] = {u"nominal_baud", u"data_baud"};

// For messages: ASCII as it stands, the rest escaped. File bytes from 0x80
// are sign-extended to U+FF80-U+FFFF by the library's reader.
std::string Printable(const std::u16string& text) {
    std::string out;
    char escape[16];
    for (const char16_t unit : text) {
        if (unit >= 0x20 && unit < 0x7F) {
            out.push_back(static_cast<char>(unit));
        } else if (unit == u'\n') {
            out += "\\n";
        } else if (unit == u'\t') {
            out += "\\t";
        } else {
            const unsigned code = unit >= 0xFF80 ? unit & 0xFFu : unit;
            std::snprintf(escape, sizeof escape, code <= 0xFF ? "\\x%02X" : "\\u%04X", code);
            out += escape;
        }
    }
    return out;
}

// Changes ASCII letters only and ignores the locale, which is enough because the names it is
// compared with are plain ASCII.
std::u16string Upper(std::u16string text) {
    for (char16_t& unit : text)
        if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
    return text;
}

std::u16string Lower(std::u16string text) {
    for (char16_t& unit : text)
        if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
    return text;
}

// Findings and readings share this form, and LineSettingProblems picks the serial keys by the
// "UART/" prefix, so the separator cannot change here alone.
std::string Name(const std::u16string& section, const std::u16string& key) {
    return Printable(section) + "/" + Printable(key);
}

bool IsSpace(char16_t unit) { return unit == u' ' || (unit >= u'\t' && unit <= u'\r'); }

// What follows the number that ParseDecimal reads, spaces around it aside.
std::u16string AfterNumber(const std::u16string& text) {
    // Steps over leading spaces, one sign, the digits and the spaces behind them. "115200O" leaves
    // "O", " 8 ; bits " leaves "; bits", and "8 " leaves nothing, so it brings no warning.
    size_t at = 0;
    while (at < text.size() && IsSpace(text[at])) ++at;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) ++at;
    while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') ++at;
    while (at < text.size() && IsSpace(text[at])) ++at;
    size_t end = text.size();
    while (end > at && IsSpace(text[end - 1])) --end;
    return text.substr(at, end - at);
}

bool StartsWith(const std::u16string& text, const std::u16string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// A UTF-8 byte order mark as the library reads it (its bytes sign-extended)
// or as UTF-16 text gives it.
size_t ByteOrderMark(const std::u16string& text) {
    if (StartsWith(text, u"\xFFEF\xFFBB\xFFBF")) return 3;
    return StartsWith(text, u"\xFEFF") ? 1 : 0;
}

// A line that names a section and still is no header to the library.
struct HeaderMiss {
    size_t line = 0;  // 0: none found
    std::string why;
};

// The first line that would open [`section`] but for a byte order mark
// before it, text after its ']', or spaces around it inside a section's body.
HeaderMiss FindHeaderMiss(const std::u16string& text, const std::u16string& section) {
    const std::u16string header = u"[" + section + u"]";
    size_t number = 0;
    for (size_t from = 0;;) {
        const TextSpan line = NextPiece(text, from, text.size(), u'\r');
        ++number;
        const std::u16string written = line.Copy(text);
        const std::u16string trimmed = TrimSpaces(text, line).Copy(text);
        const size_t mark = number == 1 ? ByteOrderMark(written) : 0;
        const std::string quoted = "line " + std::to_string(number) + " \"" + Printable(written) + "\"";
        // The span starts behind the mark, so the header is looked for where the visible text
        // begins: unit 3 for a mark read as three bytes.
        if (mark > 0 && StartsWith(TrimSpaces(written, TextSpan{mark, written.size()}).Copy(written), header))
            return {number, "the file begins with a UTF-8 byte order mark (EF BB BF), which the library reads as "
                            "text before " + Printable(header) + ", so line 1 is no header; save the file without "
                            "it, e.g. sed -i '1s/^\\xEF\\xBB\\xBF//' FILE"};
        // Longer than the header means that something follows the ']': "[UART] ; serial" has 15
        // characters against 6.
        if (StartsWith(trimmed, header) && trimmed.size() > header.size())
            return {number, quoted + " is no header: the library takes a line as a header only when it ends in "
                            "']', so the text after it hides the section; put a comment on a line of its own"};
        // Here only the spaces differ, as in "  [CAN]". A header written exactly is passed over
        // and the search goes on.
        if (trimmed == header && written != header)
            return {number, quoted + " is no header: inside a section only a header without spaces around it "
                            "starts the next one, so the library reads it as a key of the section before"};
        if (line.end >= text.size()) return {};
        from = line.end + 1;
    }
}

// The digits of a number too large for the library's reader, or empty.
std::u16string TooLarge(const std::u16string& value) {
    size_t at = 0;
    while (at < value.size() && IsSpace(value[at])) ++at;
    const size_t sign = at;
    if (at < value.size() && (value[at] == u'+' || value[at] == u'-')) ++at;
    const size_t digits = at;
    while (at < value.size() && value[at] >= u'0' && value[at] <= u'9') ++at;
    // A lone sign or no digit at all gives an empty string, and CheckValue then says "is not a
    // decimal number"; "99999999999x" gives "99999999999".
    return at > digits ? value.substr(sign, at - sign) : std::u16string();
}

// Does one check of one file. The ConfigCheck it refers to must outlive it and must already hold
// the loaded configuration when Run is called. Run appends to `keys` and `findings`, so a second
// call would add everything again.
class Checker {
public:
    explicit Checker(ConfigCheck& check) : check_(check) {}

    void Run(const std::u16string& text) {
        document_.Parse(text);
        // Needs an LF and no CR at all; a one-line file with neither is not blamed on its line
        // ends.
        const bool lf_only = text.find(u'\n') != std::u16string::npos && text.find(u'\r') == std::u16string::npos;
        if (lf_only)
            Add(FindingLevel::kError, "",
                "the lines end in LF only: the library splits lines at CR, so it reads the file as one line and "
                "finds no section; convert it with unix2dos FILE or sed -i 's/$/\\r/' FILE");
        ReadKeys(text, lf_only);
        // Names are checked even when the load stopped early, so a misspelt key further down still
        // gets its warning. The sort below is stable: of two findings on one line, the one from
        // ReadKeys stays ahead.
        CheckNames();
        // The file's order; what is about the whole file comes first.
        std::stable_sort(check_.findings.begin(), check_.findings.end(),
                         [](const ConfigFinding& a, const ConfigFinding& b) { return a.line < b.line; });
    }

private:
    void Add(FindingLevel level, std::string key, std::string text, size_t line = 0) {
        check_.findings.push_back({level, std::move(key), std::move(text), line});
    }

    size_t LineOf(const std::u16string& section, const std::u16string& key) const {
        for (const NameOnLine& entry : document_.Keys(section))
            if (entry.name == key) return entry.line;
        return 0;
    }

    // Replays the load over the rules to find where it stops, but goes on to the end of the table
    // so that each key gets a reading. Two things set `stopped`, a missing section and a written
    // value that is no number, and nothing clears it again.
    void ReadKeys(const std::u16string& text, bool lf_only) {
        // Handed to GetValue as the default, so getting it back means that the section does not
        // hold the key. An empty default could not be told from an empty value.
        const std::u16string absent = u"\xFFFF\xFFFE";
        bool stopped = false;
        for (const std::u16string section : kSections) {
            if (!document_.HasSection(section)) {
                // Only the first missing section is reported, as the load ends there. With LF line
                // ends Run has already given the reason, so no section is blamed.
                if (!stopped && !lf_only) MissingSection(text, section);
                stopped = true;
            }
            for (const KeyRule& rule : kKeys) {
                if (rule.section != section) continue;
                KeyReading reading;
                reading.key = Name(section, rule.key);
                reading.used = rule.used;
                // Filled in even for keys behind the stop; `read` tells the report not to present
                // it as taken from the file.
                reading.value = rule.field(check_.config);
                const std::u16string value = document_.GetValue(section, rule.key, absent);
                reading.written = value != absent;
                if (reading.written) {
                    reading.text = Printable(value);
                    reading.line = LineOf(section, rule.key);
                }
                // Set before the value is checked: the key that stops the load was itself reached,
                // so it counts as read and only those after it do not.
                reading.read = !stopped;
                if (!stopped && reading.written) stopped = !CheckValue(rule, reading, value);
                if (reading.read && !stopped) CheckRange(rule, reading);
                check_.keys.push_back(reading);
            }
        }
    }

    void MissingSection(const std::u16string& text, const std::u16string& section) {
        std::string why = "there is no section [" + Printable(section) +
                          "]: the library stops reading here and refuses the file (VELA_SetReference gives 0)";
        HeaderMiss miss = FindHeaderMiss(text, section);
        for (const NameOnLine& header : document_.Sections())
            if (header.name != section && Upper(header.name) == section && (miss.line == 0 || header.line < miss.line))
                miss = {header.line, "[" + Printable(header.name) + "] is there, but section names are upper case"};
        if (miss.line != 0) why += "; " + miss.why;
        Add(FindingLevel::kError, "[" + Printable(section) + "]", why, miss.line);
    }

    // False when the value is no number, which ends the load.
    bool CheckValue(const KeyRule& rule, const KeyReading& reading, const std::u16string& value) {
        const std::string& name = reading.key;
        uint32_t number = 0;
        if (!ParseDecimal(value, number)) {
            // ParseDecimal only returns false, for plain text and for a number that is too large
            // alike, so the digits are looked up again to word the message.
            const std::u16string digits = TooLarge(value);
            const std::string problem =
                digits.empty() ? "\"" + Printable(value) + "\" is not a decimal number"
                               : Printable(digits) + " is too large for " + name + ", which takes at most " +
                                     (rule.wide ? std::to_string(UINT32_MAX)
                                                : std::to_string(kU16Max) + "; the library reads no number above " +
                                                      std::to_string(UINT32_MAX));
            Add(FindingLevel::kError, name,
                problem + ": the library stops reading here and refuses the file (the keys after it are not read)",
                reading.line);
            return false;
        }
        // The number itself was read, so text behind it is only a warning. For a narrow key,
        // "70000x" gets this warning and the next one.
        const std::u16string rest = AfterNumber(value);
        if (!rest.empty())
            Add(FindingLevel::kWarning, name,
                "\"" + Printable(value) + "\" reads as " + std::to_string(number) + ": the library ignores \"" +
                    Printable(rest) + "\" after the number",
                reading.line);
        // Has to use the number parsed from the text: 70000 is kept as 4464, and `reading.value`
        // holds only that shorter number.
        if (!rule.wide && number > kU16Max)
            Add(FindingLevel::kWarning, name,
                std::to_string(number) + " is too large for " + name + ", which takes at most " +
                    std::to_string(kU16Max) + ": the library keeps " + std::to_string(number & kU16Max) +
                    " (its low 16 bits)",
                reading.line);
        return true;
    }

    void CheckRange(const KeyRule& rule, const KeyReading& reading) {
        // Judges the value after the cut to 16 bits: databit=65544 becomes 8 and passes here, so
        // only the warning from CheckValue remains.
        if (!rule.fits(reading.value))
            Add(rule.level, reading.key, std::to_string(reading.value) + " " + rule.limit_text, reading.line);
    }

    void CheckNames() {
        for (const NameOnLine& header : document_.Sections()) {
            const std::string name = "[" + Printable(header.name) + "]";
            const bool known = std::any_of(std::begin(kSections), std::end(kSections),
                                           [&](const char16_t* section) { return header.name == section; });
            if (known) {
                UnknownKeys(header.name);
            } else if (header.name == kFilterSection) {
                Add(FindingLevel::kNote, name, "the converter's own filter settings; the library ignores them",
                    header.line);
            } else if (Upper(header.name) == kFilterSection ||
                       std::any_of(std::begin(kSections), std::end(kSections),
                                   [&](const char16_t* section) { return Upper(header.name) == section; })) {
                // Reached for "[can]" or "[Filter]". ReadKeys names only the first missing
                // section, so this is where a second one in the wrong case shows up.
                Add(FindingLevel::kWarning, name,
                    "section names are compared exactly: write [" + Printable(Upper(header.name)) + "]",
                    header.line);
            } else {
                Add(FindingLevel::kWarning, name, "unknown section, ignored", header.line);
            }
        }
    }

    void UnknownKeys(const std::u16string& section) {
        for (const NameOnLine& key : document_.Keys(section)) {
            bool known = false;
            std::u16string near;
            for (const KeyRule& rule : kKeys) {
                if (rule.section != section) continue;
                if (key.name == rule.key) known = true;
                // Works because the keys in the table are all written in lower case: "Baud"
                // becomes "baud" and is offered as the right spelling, while "bitrate" matches
                // nothing and leaves `near` empty.
                if (Lower(key.name) == rule.key) near = rule.key;
            }
            if (known) continue;
            if (section == u"CAN" && std::any_of(std::begin(kConverterOnlyKeys), std::end(kConverterOnlyKeys),
                                                 [&](const char16_t* name) { return key.name == name; })) {
                Add(FindingLevel::kNote, Name(section, key.name),
                    "the converter's own bit rate; the library ignores it (set it in the converter)", key.line);
                continue;
            }
            std::string text = "unknown key, ignored";
            if (!near.empty()) text += ": keys are compared exactly, write " + Printable(near);
            Add(FindingLevel::kWarning, Name(section, key.name), text, key.line);
        }
    }

    ConfigCheck& check_;
    ConfigDocument document_;
};

const char* LevelName(FindingLevel level) {
    switch (level) {
        case FindingLevel::kError: return "error";
        case FindingLevel::kWarning: return "warning";
        case FindingLevel::kNote: return "note";
    }
    return "";
}

std::string FindingText(const ConfigFinding& finding) {
    return finding.key.empty() ? finding.text : finding.key + ": " + finding.text;
}

}  // namespace

bool ConfigCheck::HasErrors() const {
    // Can be true while `loaded` is true as well: the rule for FORWARD/mode makes a number outside
    // 1 to 4 an error, but such a number does not stop the load.
    return std::any_of(findings.begin(), findings.end(),
                       [](const ConfigFinding& finding) { return finding.level == FindingLevel::kError; });
}

std::string ConfigCheck::FirstError() const {
    for (const ConfigFinding& finding : findings)
        if (finding.level == FindingLevel::kError) return DescribeFinding(finding);
    return "";
}

std::string ConfigCheck::LineSettingProblems() const {
    std::string joined;
    for (const ConfigFinding& finding : findings) {
        // With position 0, rfind can match only at the start, so this is a prefix test. A missing
        // section has the key "[UART]" and is not included, while an unknown key such as
        // "UART/Baud" is.
        const bool line_key = finding.key.rfind("UART/", 0) == 0 || finding.key == "FORWARD/uart_frame_timeout";
        if (!line_key || finding.level == FindingLevel::kNote) continue;
        if (!joined.empty()) joined += "; ";
        joined += FindingText(finding);
    }
    return joined;
}

std::string DescribeFinding(const ConfigFinding& finding) {
    return (finding.line != 0 ? "line " + std::to_string(finding.line) + ": " : std::string()) + FindingText(finding);
}

ConfigCheck CheckConfigFile(const std::string& path) {
    ConfigCheck check;
    // The system's reason first: the library's reader only says no.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        // This return and the next leave `loaded` false and `keys` empty, so the report is just
        // the refusal and one finding.
        check.findings.push_back({FindingLevel::kError, "",
                                  "cannot read '" + path + "': " + std::strerror(errno) + "; give the path of an " +
                                      "INI file with the sections [UART], [CAN] and [FORWARD]"});
        return check;
    }
    // Opening it was only a probe for the reason; ReadIniFile and LoadFromFile are given the path,
    // not this handle.
    std::fclose(file);
    const std::u16string wide_path = platform::NarrowToWide(path.data(), path.size());
    std::u16string text;
    if (!ReadIniFile(wide_path, text)) {
        check.findings.push_back({FindingLevel::kError, "",
                                  "'" + path + "' is empty or larger than " + std::to_string(kMaxIniFileBytes) +
                                      " bytes, which the library refuses"});
        return check;
    }
    // Has to run before Checker, which takes the values it shows from check.config. A refused file
    // goes on to Checker as well, because the findings explain the refusal.
    check.loaded = check.config.LoadFromFile(wide_path) == 1;
    Checker(check).Run(text);
    return check;
}

std::string FormatConfigCheck(const ConfigCheck& check, const std::string& path) {
    std::string out;
    for (const KeyReading& key : check.keys) {
        std::string line = "  " + key.key + " = " + std::to_string(key.value);
        line.resize(std::max<size_t>(line.size(), 36), ' ');
        if (!key.read)
            line += "  (not read: the load stopped before it)";
        else if (key.written)
            line += "  (written \"" + key.text + "\", line " + std::to_string(key.line) + ")";
        else
            line += "  (default)";
        if (!key.used) line += ", unused by the library";
        out += line + "\n";
    }
    out += !check.loaded      ? path + ": the library refuses this file (VELA_SetReference gives 0)\n"
           : check.HasErrors() ? path + ": the library accepts this file, but the errors below keep it from working\n"
                               : path + ": the library accepts this file\n";
    // As compilers write them, so that editors jump to the line.
    for (const ConfigFinding& finding : check.findings)
        out += path + (finding.line != 0 ? ":" + std::to_string(finding.line) : std::string()) + ": " +
               LevelName(finding.level) + ": " + FindingText(finding) + "\n";
    return out;
}

}  // namespace taverlin::tools
