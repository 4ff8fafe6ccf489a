#include "config_check/config_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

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
    uint32_t (*field)(const ConverterConfig&);
    bool (*fits)(uint32_t);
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

// In the order the library reads them: a bad number stops the load there.
const KeyRule kKeys[] = {
    {u"UART", u"baud", true, true, [](const ConverterConfig& c) { return c.uart.baud; }, StandardBaud,
     "is not a standard baud rate (9600, 115200, 921600, ...); the port may refuse it", FindingLevel::kWarning},
    {u"UART", u"databit", false, true, [](const ConverterConfig& c) -> uint32_t { return c.uart.databit; },
     [](uint32_t v) { return v >= 5 && v <= 8; }, "is not 5 to 8 data bits", FindingLevel::kWarning},
    {u"UART", u"stopbit", false, true, [](const ConverterConfig& c) -> uint32_t { return c.uart.stopbit; },
     [](uint32_t v) { return v == 1 || v == 2; }, "is neither 1 nor 2; the port uses one stop bit",
     FindingLevel::kWarning},
    {u"UART", u"parity", false, true, [](const ConverterConfig& c) -> uint32_t { return c.uart.parity; },
     [](uint32_t v) { return v <= 4; }, "is not 0 none, 1 odd, 2 even, 3 mark or 4 space", FindingLevel::kWarning},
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

const char16_t* const kSections[] = {u"UART", u"CAN", u"FORWARD"};
// Names the converter's own tools write and the library never looks up.
const char16_t kFilterSection[] = u"FILTER";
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

std::string Name(const std::u16string& section, const std::u16string& key) {
    return Printable(section) + "/" + Printable(key);
}

bool IsSpace(char16_t unit) { return unit == u' ' || (unit >= u'\t' && unit <= u'\r'); }

// What follows the number that ParseDecimal reads, spaces around it aside.
std::u16string AfterNumber(const std::u16string& text) {
    size_t at = 0;
    while (at < text.size() && IsSpace(text[at])) ++at;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) ++at;
    while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') ++at;
    while (at < text.size() && IsSpace(text[at])) ++at;
    size_t end = text.size();
    while (end > at && IsSpace(text[end - 1])) --end;
    return text.substr(at, end - at);
}

class Checker {
public:
    explicit Checker(ConfigCheck& check) : check_(check) {}

    void Run(const std::u16string& text) {
        ConfigDocument document;
        document.Parse(text);
        const bool lf_only = text.find(u'\n') != std::u16string::npos && text.find(u'\r') == std::u16string::npos;
        if (lf_only)
            Add(FindingLevel::kError, "",
                "the lines end in LF only: the library splits lines at CR, so it reads the file as one line and "
                "finds no section; convert it with unix2dos FILE or sed -i 's/$/\\r/' FILE");
        CollectNames(text);
        ReadKeys(document, lf_only);
        CheckNames(document);
    }

private:
    void Add(FindingLevel level, std::string key, std::string text) {
        check_.findings.push_back({level, std::move(key), std::move(text)});
    }

    // Every name that stands where a header or a key could: the document
    // then says which of them it holds.
    void CollectNames(const std::u16string& text) {
        for (size_t from = 0;;) {
            const TextSpan line = NextPiece(text, from, text.size(), u'\r');
            const TextSpan trimmed = TrimSpaces(text, line);
            const size_t length = trimmed.end - trimmed.begin;
            if (length >= 2 && text[trimmed.begin] == u'[' && text[trimmed.end - 1] == u']')
                headers_.insert(text.substr(trimmed.begin + 1, length - 2));
            else if (!line.empty())
                keys_.insert(TrimSpaces(text, NextPiece(text, line.begin, line.end, u'=')).Copy(text));
            if (line.end >= text.size()) break;
            from = line.end + 1;
        }
    }

    void ReadKeys(const ConfigDocument& document, bool lf_only) {
        const std::u16string absent = u"\xFFFF\xFFFE";
        bool stopped = false;
        for (const std::u16string section : kSections) {
            if (!document.HasSection(section)) {
                if (!stopped && !lf_only) MissingSection(section);
                stopped = true;
            }
            for (const KeyRule& rule : kKeys) {
                if (rule.section != section) continue;
                KeyReading reading;
                reading.key = Name(section, rule.key);
                reading.used = rule.used;
                reading.value = rule.field(check_.config);
                const std::u16string value = document.GetValue(section, rule.key, absent);
                reading.written = value != absent;
                if (reading.written) reading.text = Printable(value);
                reading.read = !stopped;
                if (!stopped && reading.written) stopped = !CheckValue(rule, reading.key, value);
                if (reading.read && !stopped) CheckRange(rule, reading);
                check_.keys.push_back(reading);
            }
        }
    }

    void MissingSection(const std::u16string& section) {
        std::string text = "there is no section [" + Printable(section) +
                           "]: the library stops reading here and refuses the file (VELA_SetReference gives 0)";
        for (const std::u16string& header : headers_)
            if (header != section && Upper(header) == section)
                text += "; [" + Printable(header) + "] is there, but section names are upper case";
        Add(FindingLevel::kError, "[" + Printable(section) + "]", text);
    }

    // False when the value is no number, which ends the load.
    bool CheckValue(const KeyRule& rule, const std::string& name, const std::u16string& value) {
        uint32_t number = 0;
        if (!ParseDecimal(value, number)) {
            Add(FindingLevel::kError, name,
                "\"" + Printable(value) +
                    "\" is not a decimal number: the library stops reading here and refuses the file "
                    "(the keys after it are not read)");
            return false;
        }
        const std::u16string rest = AfterNumber(value);
        if (!rest.empty())
            Add(FindingLevel::kWarning, name,
                "\"" + Printable(value) + "\" reads as " + std::to_string(number) + ": the library ignores \"" +
                    Printable(rest) + "\" after the number");
        if (!rule.wide && number > kU16Max)
            Add(FindingLevel::kWarning, name,
                std::to_string(number) + " does not fit 16 bits: the library keeps " +
                    std::to_string(number & kU16Max));
        return true;
    }

    void CheckRange(const KeyRule& rule, const KeyReading& reading) {
        if (!rule.fits(reading.value))
            Add(rule.level, reading.key, std::to_string(reading.value) + " " + rule.limit_text);
    }

    void CheckNames(const ConfigDocument& document) {
        const std::u16string absent = u"\xFFFF\xFFFE";
        for (const std::u16string& header : headers_) {
            if (!document.HasSection(header)) continue;
            const bool known = std::any_of(std::begin(kSections), std::end(kSections),
                                           [&](const char16_t* name) { return header == name; });
            if (known) {
                UnknownKeys(document, header, absent);
            } else if (header == kFilterSection) {
                Add(FindingLevel::kNote, "[FILTER]", "the converter's own filter settings; the library ignores them");
            } else if (Upper(header) == kFilterSection ||
                       std::any_of(std::begin(kSections), std::end(kSections),
                                   [&](const char16_t* name) { return Upper(header) == name; })) {
                Add(FindingLevel::kWarning, "[" + Printable(header) + "]",
                    "section names are compared exactly: write [" + Printable(Upper(header)) + "]");
            } else {
                Add(FindingLevel::kWarning, "[" + Printable(header) + "]", "unknown section, ignored");
            }
        }
    }

    void UnknownKeys(const ConfigDocument& document, const std::u16string& section, const std::u16string& absent) {
        for (const std::u16string& key : keys_) {
            if (document.GetValue(section, key, absent) == absent) continue;
            bool known = false;
            std::u16string near;
            for (const KeyRule& rule : kKeys) {
                if (rule.section != section) continue;
                if (key == rule.key) known = true;
                if (Lower(key) == rule.key) near = rule.key;
            }
            if (known) continue;
            if (section == u"CAN" && std::any_of(std::begin(kConverterOnlyKeys), std::end(kConverterOnlyKeys),
                                                 [&](const char16_t* name) { return key == name; })) {
                Add(FindingLevel::kNote, Name(section, key),
                    "the converter's own bit rate; the library ignores it (set it in the converter)");
                continue;
            }
            std::string text = "unknown key, ignored";
            if (!near.empty()) text += ": keys are compared exactly, write " + Printable(near);
            Add(FindingLevel::kWarning, Name(section, key), text);
        }
    }

    ConfigCheck& check_;
    std::set<std::u16string> headers_;
    std::set<std::u16string> keys_;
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
    return std::any_of(findings.begin(), findings.end(),
                       [](const ConfigFinding& finding) { return finding.level == FindingLevel::kError; });
}

std::string ConfigCheck::FirstError() const {
    for (const ConfigFinding& finding : findings)
        if (finding.level == FindingLevel::kError) return FindingText(finding);
    return "";
}

std::string ConfigCheck::LineSettingProblems() const {
    std::string joined;
    for (const ConfigFinding& finding : findings) {
        const bool line_key = finding.key.rfind("UART/", 0) == 0 || finding.key == "FORWARD/uart_frame_timeout";
        if (!line_key || finding.level == FindingLevel::kNote) continue;
        if (!joined.empty()) joined += "; ";
        joined += FindingText(finding);
    }
    return joined;
}

ConfigCheck CheckConfigFile(const std::string& path) {
    ConfigCheck check;
    // The system's reason first: the library's reader only says no.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        check.findings.push_back({FindingLevel::kError, "",
                                  "cannot read '" + path + "': " + std::strerror(errno) + "; give the path of an " +
                                      "INI file with the sections [UART], [CAN] and [FORWARD]"});
        return check;
    }
    std::fclose(file);
    const std::u16string wide_path = platform::NarrowToWide(path.data(), path.size());
    std::u16string text;
    if (!ReadIniFile(wide_path, text)) {
        check.findings.push_back({FindingLevel::kError, "",
                                  "'" + path + "' is empty or larger than " + std::to_string(kMaxIniFileBytes) +
                                      " bytes, which the library refuses"});
        return check;
    }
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
            line += "  (written \"" + key.text + "\")";
        else
            line += "  (default)";
        if (!key.used) line += ", unused by the library";
        out += line + "\n";
    }
    out += check.loaded ? path + ": the library accepts this file\n"
                        : path + ": the library refuses this file (VELA_SetReference gives 0)\n";
    for (const ConfigFinding& finding : check.findings)
        out += path + ": " + LevelName(finding.level) + ": " + FindingText(finding) + "\n";
    return out;
}

}  // namespace taverlin::tools
