// The monitor's state on its own thread: the frames the hub hands over, kept
// in the trace ring, the fixed view's table and the statistics; the pages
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

    explicit MonitorCore(HubDoor& door) : door_(door) {}
    ~MonitorCore() override;

    bool Start(const MonitorSettings& settings, std::string& error) override;
    std::string endpoint() const override;
    std::string url() const override;
    bool loopback() const override;
    BusObserver& observer() override { return inbox_; }
    void Stop() override;

    // On the monitor's thread, for its sessions.
    net::io_context& io() { return io_; }
    bool read_only() const { return bus_.read_only; }
    const GuardPolicy& guard() const { return guard_; }
    SlotCount& pages() { return page_slots_; }
    SlotCount& downloads() { return download_slots_; }
    void OpenPage(tcp::socket socket, http::request<http::string_body> request, std::string peer, Slot slot);
    void Join(const std::shared_ptr<PageSession>& page);
    void Leave(const PageSession* page);
    // To the hub's ordered send queue.
    void Submit(const tools::BusFrame& frame, const std::shared_ptr<FrameSource>& source) {
        door_.Submit(frame, source);
    }
    void ResetTable();
    // The kept frames, for the download.
    const TraceRing& ring() const { return ring_; }
    const std::string& bus_name() const { return bus_.bus; }

private:
    bool Allows(const tcp::endpoint& remote) const;
    void Accept();
    void Admit(tcp::socket socket);
    void Tick();
    void Absorb();

    HubDoor& door_;
    BusDescription bus_;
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

    FrameInbox inbox_;
    FrameInbox::Batch batch_;
    TraceRing ring_;
    TrafficTable table_;
    std::optional<LineStatistics> statistics_;  // from Start, which knows the line
    uint64_t lost_ = 0;
    unsigned ticks_ = 0;
    bool told_closed_ = false;
    std::set<std::shared_ptr<PageSession>> pages_;
};

}  // namespace taverlin::server::monitor
