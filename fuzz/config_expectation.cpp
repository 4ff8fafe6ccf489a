/*
 * Works out the result and record of a configuration load as a reference for the real loader.
 * ExpectedLoad parses the text once, then reads each section through its own SectionReading,
 * writing straight into the caller's record, so a failure keeps what was stored before it. Parsing
 * rests on ConfigDocument and ParseDecimal; what is worked out here is the order of keys, the
 * defaults and where reading stops.
 */
#include "config_expectation.h"

#include "config/config_document.h"
#include "config/number_text.h"

namespace taverlin::fuzz {

namespace {

// Reads the keys of one section in their order; stops at the first value
// that is not a number, leaving the later fields as they were.
class SectionReading {
public:
    // A missing section starts ok_ as false, which turns each Key call of the chain into a no-op.
    SectionReading(const ConfigDocument& document, const char16_t* section)
        : document_(document), section_(section), ok_(document.HasSection(section)) {}

    template <typename Field>
    SectionReading& Key(const char16_t* key, const char16_t* default_text, Field& field) {
        if (!ok_) return *this;
        uint32_t number = 0;
        // Parsing goes to a local first, so a bad value leaves the field alone. The cast then
        // keeps what fits the field's type: 300 would become 44 in an 8-bit one.
        ok_ = ParseDecimal(document_.GetValue(section_, key, default_text), number);
        if (ok_) field = static_cast<Field>(number);
        return *this;
    }

    bool ok() const { return ok_; }

private:
    // Held by reference, so the document must outlive the chain.
    const ConfigDocument& document_;
    std::u16string section_;
    bool ok_;
};

}  // namespace

std::u16string WidenBytes(const uint8_t* bytes, size_t count) {
    std::u16string text;
    text.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // The int8_t step extends the sign; widening the unsigned byte 80 directly would give
        // U+0080 instead of U+FF80.
        text.push_back(static_cast<char16_t>(static_cast<int16_t>(static_cast<int8_t>(bytes[i]))));
    }
    return text;
}

std::u16string PairBytes(const uint8_t* bytes, size_t count) {
    std::u16string text;
    text.reserve(count / 2);
    // Written as i + 1 < count so that a count of 0 cannot wrap around, as count - 1 would.
    for (size_t i = 0; i + 1 < count; i += 2) {
        text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
    return text;
}

int ExpectedLoad(const std::u16string& text, ConverterConfig& record) {
    ConfigDocument document;
    document.Parse(text);

    UartSettings& uart = record.uart;
    // Key order decides what a failure leaves: with a bad stopbit, baud and databit are already
    // stored, while parity, mode and the two later sections keep their earlier values.
    if (!SectionReading(document, u"UART")
             .Key(u"baud", u"115200", uart.baud)
             .Key(u"databit", u"8", uart.databit)
             .Key(u"stopbit", u"1", uart.stopbit)
             .Key(u"parity", u"0", uart.parity)
             .Key(u"mode", u"0", uart.mode)
             .ok()) {
        return 0;
    }
    CanSettings& can = record.can;
    if (!SectionReading(document, u"CAN")
             .Key(u"can_id", u"0", can.can_id)
             .Key(u"type", u"0", can.type)
             .Key(u"brs_flag", u"1", can.brs_flag)
             .Key(u"standard", u"0", can.standard)
             .Key(u"format", u"0", can.format)
             .Key(u"term_res", u"1", can.term_res)
             .ok()) {
        return 0;
    }
    ForwardSettings& forward = record.forward;
    if (!SectionReading(document, u"FORWARD")
             .Key(u"mode", u"0", forward.mode)
             .Key(u"direction", u"0", forward.direction)
             .Key(u"uart_frame_timeout", u"2", forward.uart_frame_timeout)
             .Key(u"can_info_enable", u"0", forward.can_info_enable)
             .Key(u"can_id_enable", u"0", forward.can_id_enable)
             .Key(u"can_id_len", u"2", forward.can_id_len)
             .Key(u"can_id_offset", u"0", forward.can_id_offset)
             .Key(u"can_timeout", u"0", forward.can_timeout)
             .ok()) {
        return 0;
    }
    return 1;
}

ConverterConfig NonDefaultConfig() {
    ConverterConfig record;
    // These lists fill the fields by position, so reordering or adding fields in the settings
    // structs means changing them too.
    record.uart = UartSettings{9600, 7, 2, 2, 5};
    record.can = CanSettings{0x1234, 1, 0, 3, 1, 0};
    record.forward = ForwardSettings{3, 1, 20, 1, 1, 4, 6, 9};
    return record;
}

// Compares field by field, so padding bytes play no part; a new setting must be added here or its
// differences go unnoticed.
bool SameConfig(const ConverterConfig& a, const ConverterConfig& b) {
    const UartSettings& ua = a.uart;
    const UartSettings& ub = b.uart;
    const CanSettings& ca = a.can;
    const CanSettings& cb = b.can;
    const ForwardSettings& fa = a.forward;
    const ForwardSettings& fb = b.forward;
    return ua.baud == ub.baud && ua.databit == ub.databit && ua.stopbit == ub.stopbit &&
           ua.parity == ub.parity && ua.mode == ub.mode && ca.can_id == cb.can_id && ca.type == cb.type &&
           ca.brs_flag == cb.brs_flag && ca.standard == cb.standard && ca.format == cb.format &&
           ca.term_res == cb.term_res && fa.mode == fb.mode && fa.direction == fb.direction &&
           fa.uart_frame_timeout == fb.uart_frame_timeout && fa.can_info_enable == fb.can_info_enable &&
           fa.can_id_enable == fb.can_id_enable && fa.can_id_len == fb.can_id_len &&
           fa.can_id_offset == fb.can_id_offset && fa.can_timeout == fb.can_timeout;
}

}  // namespace taverlin::fuzz
