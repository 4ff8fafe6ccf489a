#include "config/converter_config.h"

#include "config/config_document.h"
#include "config/ini_file.h"
#include "config/number_text.h"

namespace taverlin {

namespace {

const std::u16string kUartSection = u"UART";
const std::u16string kCanSection = u"CAN";
const std::u16string kForwardSection = u"FORWARD";

// Reads one key of a section into its field: the value, or the field's
// default when the key is missing, converted and stored whole (u32) or as its
// low 16 bits (u16). False, with the field untouched, when the value is not a
// number; the reader then stops, like a load that meets a missing section.
class FieldReader {
public:
    FieldReader(const ConfigDocument& document, const std::u16string& section)
        : document_(document), section_(section) {}

    template <typename Field>
    bool operator()(const char16_t* key, Field default_value, Field& field) const {
        uint32_t number = 0;
        if (!ParseDecimal(document_.GetValue(section_, key, DecimalText(default_value)), number)) {
            return false;
        }
        field = static_cast<Field>(number);
        return true;
    }

private:
    const ConfigDocument& document_;
    const std::u16string& section_;
};

}  // namespace

bool ReadUartSection(const ConfigDocument& document, UartSettings& uart) {
    if (!document.HasSection(kUartSection)) return false;
    const FieldReader read(document, kUartSection);
    const UartSettings defaults;
    return read(u"baud", defaults.baud, uart.baud) &&
           read(u"databit", defaults.databit, uart.databit) &&
           read(u"stopbit", defaults.stopbit, uart.stopbit) &&
           read(u"parity", defaults.parity, uart.parity) &&
           read(u"mode", defaults.mode, uart.mode);
}

bool ReadCanSection(const ConfigDocument& document, CanSettings& can) {
    if (!document.HasSection(kCanSection)) return false;
    const FieldReader read(document, kCanSection);
    const CanSettings defaults;
    return read(u"can_id", defaults.can_id, can.can_id) &&
           read(u"type", defaults.type, can.type) &&
           read(u"brs_flag", defaults.brs_flag, can.brs_flag) &&
           read(u"standard", defaults.standard, can.standard) &&
           read(u"format", defaults.format, can.format) &&
           read(u"term_res", defaults.term_res, can.term_res);
}

bool ReadForwardSection(const ConfigDocument& document, ForwardSettings& forward) {
    if (!document.HasSection(kForwardSection)) return false;
    const FieldReader read(document, kForwardSection);
    const ForwardSettings defaults;
    return read(u"mode", defaults.mode, forward.mode) &&
           read(u"direction", defaults.direction, forward.direction) &&
           read(u"uart_frame_timeout", defaults.uart_frame_timeout, forward.uart_frame_timeout) &&
           read(u"can_info_enable", defaults.can_info_enable, forward.can_info_enable) &&
           read(u"can_id_enable", defaults.can_id_enable, forward.can_id_enable) &&
           read(u"can_id_len", defaults.can_id_len, forward.can_id_len) &&
           read(u"can_id_offset", defaults.can_id_offset, forward.can_id_offset) &&
           read(u"can_timeout", defaults.can_timeout, forward.can_timeout);
}

int ConverterConfig::LoadFromText(const std::u16string& text) {
    ConfigDocument document;
    document.Parse(text);
    // Group by group: a missing section leaves it and every later group as
    // they were.
    const bool loaded = ReadUartSection(document, uart) && ReadCanSection(document, can) &&
                        ReadForwardSection(document, forward);
    return loaded ? 1 : 0;
}

int ConverterConfig::LoadFromFile(const std::u16string& path) {
    std::u16string text;
    if (!ReadIniFile(path, text)) return 0;
    return LoadFromText(text);
}

}  // namespace taverlin
