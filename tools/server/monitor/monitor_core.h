// The monitor's state on its own thread: the frames the buses' hubs hand
// over, put in one time order and kept in the trace ring and the fixed
// view's table, and each bus's statistics and converter state; the pages
// that watch; and the tick that hands each page what is new, ten times a
// second (the table five times, the statistics once).
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/monitor/feed_messages.h"
#include "server/monitor/frame_inbox.h"
#include "server/monitor/line_statistics.h"
#include "server/monitor/hub_door.h"
#include "server/accept_failures.h"
#include "server/monitor/monitor_engine.h"
#include "server/monitor/request_guard.h"
#include "server/monitor/slot_count.h"
#include "server/monitor/trace_ring.h"
#include "server/monitor/traffic_table.h"
#include "server/monitor/web.h"

namespace taverlin::server::monitor {

class PageSession;

class MonitorCore : public MonitorEngine {
public:
    // Pages watching at once, at most: each costs the monitor its share of
    // every tick.
    static constexpr size_t kMostPages = 16;
    // HTTP connections waiting for or reading a request, at most; further
    // ones are closed at once, so that the monitor leaves descriptors to the
    // socketcand clients.
    static constexpr size_t kMostConnections = 64;
    // Downloads being written at once, at most.
    static constexpr size_t kMostDownloads = 4;

    explicit MonitorCore(HubDoor& door);
    ~MonitorCore() override;

    bool Start(const MonitorSettings& settings, std::string& error) override;
    std::string endpoint() const override;
    std::string url() const override;
    bool loopback() const override;
    BusObserver& observer(size_t bus) override { return buses_[bus]->inbox; }
    void Stop() override;

    // On the monitor's thread, for its sessions.
    net::io_context& io() { return io_; }
    bool read_only() const { return read_only_; }
    // The buses' names, in the door's order.
    const std::vector<std::string>& bus_names() const { return bus_names_; }
    const GuardPolicy& guard() const { return guard_; }
    SlotCount& pages() { return page_slots_; }
    SlotCount& downloads() { return download_slots_; }
    void OpenPage(tcp::socket socket, http::request<http::string_body> request, std::string peer, Slot slot);
    void Join(const std::shared_ptr<PageSession>& page);
    void Leave(const PageSession* page);
    // To the ordered send queue of the hub of `bus`.
    void Submit(size_t bus, const tools::BusFrame& frame, const std::shared_ptr<FrameSource>& source) {
        door_.Submit(bus, frame, source);
    }
    void ResetTable();
    // The kept frames of every bus, for the download.
    const TraceRing& ring() const { return ring_; }
    const TrafficTable& table() const { return table_; }
    // The server's DBC files (--dbc), which every page decodes with.
    const std::vector<DbcSource>& dbc_files() const { return dbc_files_; }
    // The download's file name: the bus's, or one for all of them.
    std::string log_name() const { return bus_names_.size() == 1 ? bus_names_[0] + ".log" : "candump.log"; }

private:
    // One bus as the monitor keeps it.
    struct WatchedBus {
        explicit WatchedBus(size_t index) : inbox(index) {}
        FrameInbox inbox;
        FrameInbox::Batch batch;
        BusDescription description;
        std::optional<LineStatistics> statistics;  // from Start, which knows the line
        uint64_t lost = 0;
        bool told_gone = false;
        std::string told_why;
    };

    bool Allows(const tcp::endpoint& remote) const;
    void Accept();
    void Admit(tcp::socket socket);
    void Tick();
    void Absorb();
    void TellGone(const std::vector<std::shared_ptr<PageSession>>& pages);

    HubDoor& door_;
    std::vector<std::unique_ptr<WatchedBus>> buses_;
    std::vector<std::string> bus_names_;
    bool read_only_ = false;
    std::vector<DbcSource> dbc_files_;
    GuardPolicy guard_;

    // Before the loop, whose handlers hold the slots.
    SlotCount connection_slots_{kMostConnections};
    SlotCount page_slots_{kMostPages};
    SlotCount download_slots_{kMostDownloads};
    bool told_connections_full_ = false;
    AcceptFailures accept_failures_{"monitor: ", "connections"};

    net::io_context io_;
    tcp::acceptor acceptor_{io_};
    net::steady_timer retry_{io_};
    net::steady_timer tick_{io_};
    std::thread thread_;
    std::future<void> ran_;
    bool stopped_ = false;

    // Each bus's inbox, batch and frames, as FrameInbox::TakeAll and
    // InTimeOrder take them.
    std::vector<FrameInbox*> inboxes_;
    std::vector<FrameInbox::Batch*> batches_;
    std::vector<std::vector<MonitoredFrame>*> frames_;
    std::vector<MonitoredFrame> merged_;  // a tick's frames of several buses
    TraceRing ring_;
    TrafficTable table_;
    unsigned ticks_ = 0;
    std::optional<std::string> closed_why_;
    bool told_closed_ = false;
    std::set<std::shared_ptr<PageSession>> pages_;
};

}  // namespace taverlin::server::monitor
