// The feed's messages about signals, beside those of feed_messages.h:
//   dbc       the files the page's frames are decoded with, first asked
//             first: name, bus (-1: every bus), whether the page loaded it,
//             and their messages [identifier word (bit 31 extended), name,
//             length, signals [name, unit, min, max, [[raw, text]...]]]
//   dbcLoaded the outcome of a file the page loaded (the reader's message)
//   signals   the fixed-view rows the page opened, changed since its last:
//             [bus, source, identifier word, [[signal index, value, raw,
//             value-table text, changed since the frame before]...]]
//   plot      the values of the signals the page plots that came since the
//             last: [bus, identifier word, signal index, [micros...],
//             [values...]]
//   lastValues  the values of the last frame received of a message, for the
//             send panel: [[signal index, value]...], none when none came
//   encoded   the frame a message's signal values make, or why there is none
// Values are numbers for JavaScript (a value that is no number: null) in
// signals and plot; the value of the signals rows is text, as people read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbc/database.h"
#include "server/monitor/signal_book.h"
#include "server/monitor/traffic_table.h"

namespace taverlin::server::monitor {

// The identifier word the page keys messages by.
uint32_t MessageWord(const dbc::Message& message);

std::string SignalCatalogMessage(const SignalBook& book);
std::string DbcLoadedMessage(bool ok, std::string_view text);

// One opened fixed-view row, for SignalsMessage.
struct OpenedRow {
    size_t bus = 0;
    const std::string* source = nullptr;
    const TrafficRow* row = nullptr;
    const dbc::Message* message = nullptr;
};

// `values` keeps its capacity between calls.
std::string SignalsMessage(const std::vector<OpenedRow>& rows, std::vector<dbc::SignalValue>& values,
                           std::vector<dbc::SignalValue>& before);

// One plotted signal's values since the last plot message.
struct PlotSeries {
    size_t bus = 0;
    uint32_t word = 0;
    size_t signal = 0;  // into the message's signals
    std::vector<uint64_t> micros;
    std::vector<double> values;
};

std::string PlotMessage(const std::vector<PlotSeries>& series);
std::string LastValuesMessage(size_t bus, uint32_t word, const std::vector<dbc::SignalValue>& values,
                              const dbc::Message& message);
std::string EncodedMessage(bool ok, std::string_view frame, std::string_view text);

}  // namespace taverlin::server::monitor
