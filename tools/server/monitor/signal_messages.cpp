#include "server/monitor/signal_messages.h"

#include <cmath>

#include "common/bus_frame.h"
#include "server/monitor/json_text.h"

namespace taverlin::server::monitor {
namespace {

// Exactly, as NumberText writes it; null for what JSON has no number for.
std::string ValueNumber(double value) { return std::isfinite(value) ? dbc::NumberText(value) : "null"; }

size_t SignalIndex(const dbc::Message& message, const dbc::Signal* signal) {
    return static_cast<size_t>(signal - message.signals.data());
}

void AppendSignal(std::string& out, const dbc::Signal& signal) {
    out += '[' + JsonString(signal.name) + ',' + JsonString(signal.unit) + ',' + ValueNumber(signal.minimum) + ',' +
           ValueNumber(signal.maximum) + ",[";
    bool first = true;
    for (const auto& [raw, text] : signal.values) {
        if (!first) out += ',';
        first = false;
        out += '[' + std::to_string(raw) + ',' + JsonString(text) + ']';
    }
    out += "]]";
}

}  // namespace

uint32_t MessageWord(const dbc::Message& message) {
    return message.id | (message.extended ? tools::kIdExtended : 0u);
}

std::string SignalCatalogMessage(const SignalBook& book) {
    std::string out = "{\"t\":\"dbc\",\"files\":[";
    for (size_t i = 0; i < book.sources().size(); ++i) {
        const DbcSource& source = book.sources()[i];
        if (i > 0) out += ',';
        out += "{\"name\":" + JsonString(source.name) +
               ",\"bus\":" + (source.bus ? std::to_string(*source.bus) : std::string("-1")) +
               ",\"page\":" + (source.page ? "true" : "false") + ",\"messages\":[";
        bool first = true;
        for (const dbc::Message& message : source.database->messages()) {
            if (!first) out += ',';
            first = false;
            out += '[' + std::to_string(MessageWord(message)) + ',' + JsonString(message.name) + ',' +
                   std::to_string(message.length) + ",[";
            for (size_t s = 0; s < message.signals.size(); ++s) {
                if (s > 0) out += ',';
                AppendSignal(out, message.signals[s]);
            }
            out += "]]";
        }
        out += "]}";
    }
    return out + "]}";
}

std::string DbcLoadedMessage(bool ok, std::string_view text) {
    return std::string("{\"t\":\"dbcLoaded\",\"ok\":") + (ok ? "true" : "false") + ",\"text\":" + JsonString(text) +
           "}";
}

std::string SignalsMessage(const std::vector<OpenedRow>& rows, std::vector<dbc::SignalValue>& values,
                           std::vector<dbc::SignalValue>& before) {
    std::string out = "{\"t\":\"signals\",\"rows\":[";
    for (size_t r = 0; r < rows.size(); ++r) {
        const OpenedRow& opened = rows[r];
        const tools::BusFrame& last = opened.row->last;
        if (r > 0) out += ',';
        out += '[' + std::to_string(opened.bus) + ',' + JsonString(*opened.source) + ',' + std::to_string(last.id) +
               ",[";
        dbc::Decode(*opened.message, last.data, tools::IsRemote(last) ? 0 : last.len, values);
        const bool compared = opened.row->count > 1;
        if (compared) {
            const tools::BusFrame& previous = opened.row->previous;
            dbc::Decode(*opened.message, previous.data, tools::IsRemote(previous) ? 0 : previous.len, before);
        }
        bool first = true;
        for (const dbc::SignalValue& value : values) {
            if (!value.present) continue;
            // Changed: absent from the frame before, or other bits there.
            bool changed = false;
            if (compared) {
                changed = true;
                for (const dbc::SignalValue& old : before)
                    if (old.signal == value.signal && old.present) changed = old.bits != value.bits;
            }
            if (!first) out += ',';
            first = false;
            out += '[' + std::to_string(SignalIndex(*opened.message, value.signal)) + ',' +
                   JsonString(dbc::NumberText(value.physical)) + ',' + JsonString(dbc::NumberText(value.raw)) + ',' +
                   JsonString(value.text != nullptr ? *value.text : std::string()) + ',' + (changed ? "1" : "0") +
                   ']';
        }
        out += "]]";
    }
    return out + "]}";
}

std::string PlotMessage(const std::vector<PlotSeries>& series) {
    std::string out = "{\"t\":\"plot\",\"series\":[";
    bool first_series = true;
    for (const PlotSeries& one : series) {
        if (one.micros.empty()) continue;
        if (!first_series) out += ',';
        first_series = false;
        out += '[' + std::to_string(one.bus) + ',' + std::to_string(one.word) + ',' + std::to_string(one.signal) +
               ",[";
        for (size_t i = 0; i < one.micros.size(); ++i) out += (i > 0 ? "," : "") + std::to_string(one.micros[i]);
        out += "],[";
        for (size_t i = 0; i < one.values.size(); ++i) out += (i > 0 ? "," : "") + ValueNumber(one.values[i]);
        out += "]]";
    }
    return out + "]}";
}

std::string LastValuesMessage(size_t bus, uint32_t word, const std::vector<dbc::SignalValue>& values,
                              const dbc::Message& message) {
    std::string out = "{\"t\":\"lastValues\",\"bus\":" + std::to_string(bus) + ",\"word\":" + std::to_string(word) +
                      ",\"values\":[";
    bool first = true;
    for (const dbc::SignalValue& value : values) {
        if (!value.present) continue;
        if (!first) out += ',';
        first = false;
        out += '[' + std::to_string(SignalIndex(message, value.signal)) + ',' + ValueNumber(value.physical) + ']';
    }
    return out + "]}";
}

std::string EncodedMessage(bool ok, std::string_view frame, std::string_view text) {
    return std::string("{\"t\":\"encoded\",\"ok\":") + (ok ? "true" : "false") + ",\"frame\":" + JsonString(frame) +
           ",\"text\":" + JsonString(text) + "}";
}

}  // namespace taverlin::server::monitor
