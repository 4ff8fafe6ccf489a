// What one page asks of the monitor about signals, and what it is sent of
// them: the DBC file it loaded for itself, the fixed-view rows it opened,
// the signals it plots, and the frames it has encoded from signal values.
// Its commands, one per WebSocket message (BUS by name, WORD the identifier
// word in decimal as the feed gives it, INDEX a signal's in its message):
//   "dbc NAME\n<the file's text>"  decode with this file first (this page only)
//   "expand BUS WORD" / "collapse BUS WORD"
//                                  the fixed view's rows of WORD show signals
//   "plot BUS WORD INDEX" / "unplot BUS WORD INDEX"
//   "last BUS WORD"                the values of the last frame received
//   "encode BUS WORD Rpm=2000 Gear=3"
//                                  the frame these values make (others 0)
// None changes what another page sees, so a read-only page may use them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbc/database.h"
#include "server/monitor/signal_book.h"
#include "server/monitor/signal_messages.h"
#include "server/monitor/trace_ring.h"
#include "server/monitor/traffic_table.h"

namespace taverlin::server::monitor {

class PageSignals {
public:
    static constexpr size_t kLongestFile = 8 * 1024 * 1024;
    static constexpr size_t kMostOpened = 64;
    static constexpr size_t kMostPlotted = 32;
    // A plotted signal's values in one tick, at most (100,000 a second).
    static constexpr size_t kMostPointsPerTick = 10000;

    PageSignals(SignalBook book, const std::vector<std::string>& buses) : book_(std::move(book)), buses_(buses) {}

    // True when `text` is one of the commands above; the answers, if any,
    // go to `replies`.
    bool Handle(std::string_view text, const TrafficTable& table, std::vector<std::string>& replies);
    // The dbc message: the files, in the order they are asked.
    std::string Catalog() const { return SignalCatalogMessage(book_); }
    // The plot starts from the ring's row `row`.
    void BeginAt(uint64_t row) { plot_next_ = row; }
    // A tick's messages: plotted values from the ring's new rows, and the
    // opened rows' signals with the table, those changed since the last
    // (all of them after `reset`).
    void Publish(const TraceRing& ring, const TrafficTable& table, bool with_table, bool reset,
                 std::vector<std::string>& out);

private:
    using Key = std::pair<size_t, uint32_t>;  // bus, identifier word
    bool Load(std::string_view text, std::vector<std::string>& replies);
    bool Encode(size_t bus, uint32_t word, std::string_view values, std::string& frame, std::string& error) const;
    void Last(size_t bus, uint32_t word, const TrafficTable& table, std::vector<std::string>& replies);
    void Plot(const TraceRing& ring, std::vector<std::string>& out);

    SignalBook book_;
    const std::vector<std::string>& buses_;
    std::set<Key> opened_;
    bool opened_changed_ = false;
    uint64_t table_serial_ = 0;
    std::vector<PlotSeries> plotted_;
    uint64_t plot_next_ = 0;
    std::vector<dbc::SignalValue> values_;  // kept between frames, for their capacity
    std::vector<dbc::SignalValue> before_;
};

}  // namespace taverlin::server::monitor
