// One page's feed: a WebSocket on which the monitor writes the page's trace
// rows (after its filter and bus choice, at most kRowsPerPublish each time),
// the fixed view's changed rows, each bus's statistics and converter state,
// and reads the page's commands.
// Output waits in a bounded queue: a page that stops reading is closed
// once kOutputLimit bytes wait, so it never holds up the monitor, and a
// feed from which nothing came for kIdleLimit is closed too: the server
// pings it halfway, and a browser answers a ping even from a hidden tab,
// so only a page that stopped reading loses its slot to pages that read.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/bus_observer.h"
#include "server/monitor/page_command.h"
#include "server/monitor/page_signals.h"
#include "server/monitor/slot_count.h"
#include "server/monitor/view_filter.h"
#include "server/monitor/web.h"

namespace taverlin::server::monitor {

class MonitorCore;
class TraceRing;
class TrafficTable;

class PageSession : public std::enable_shared_from_this<PageSession> {
public:
    static constexpr size_t kRowsPerPublish = 500;
    static constexpr size_t kOutputLimit = 8 * 1024 * 1024;
    static constexpr auto kIdleLimit = std::chrono::seconds(20);

    // `slot` is the page's place among those the monitor serves.
    PageSession(tcp::socket socket, MonitorCore& core, std::string peer, Slot slot);

    // Completes the upgrade; the page then joins the core.
    void Accept(http::request<http::string_body> request);
    // The first trace row the page gets: what the ring held before it came
    // is history, not rows it missed.
    void BeginAt(uint64_t row) {
        next_row_ = row;
        signals_.BeginAt(row);
    }

    // New trace rows and table rows for this page, from the core's tick.
    void Publish(const TraceRing& ring, const TrafficTable& table, bool with_table, uint64_t now_micros);
    void Send(std::string message);
    // The fixed view begins anew: the next table replaces the page's rows.
    void ResetTable();
    // Tells the page why and closes the feed once the queue is written.
    void Close(std::string_view why);

private:
    void Read();
    void Handle(const std::string& text);
    void ChangedFilter();
    void StartJob(const PageCommand& command);
    void Tick(uint32_t job);
    void Write();
    void End();

    websocket::stream<beast::tcp_stream> ws_;
    MonitorCore& core_;
    std::string peer_;
    Slot slot_;
    std::vector<std::shared_ptr<FrameSource>> sources_;  // one per bus, naming it in refusals
    beast::flat_buffer input_;
    std::deque<std::string> outbox_;
    size_t queued_bytes_ = 0;
    bool writing_ = false;
    bool closing_ = false;
    bool ended_ = false;
    ViewFilter filter_;
    bool paused_ = false;
    bool table_reset_ = true;
    uint64_t next_row_ = 0;
    uint64_t table_serial_ = 0;
    struct Job {
        size_t bus = 0;
        tools::BusFrame frame;
        uint32_t period_ms = 0;
        std::unique_ptr<net::steady_timer> timer;
    };
    std::map<uint32_t, Job> jobs_;
    PageSignals signals_;
};

}  // namespace taverlin::server::monitor
