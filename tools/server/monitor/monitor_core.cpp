#include "server/monitor/monitor_core.h"

#include <chrono>
#include <future>
#include <utility>
#include <vector>

#include "channel/character_time.h"
#include "server/monitor/http_session.h"
#include "server/monitor/monitor_token.h"
#include "server/monitor/page_session.h"
#include "server/monitor/time_order.h"
#include "server/server_log.h"

namespace taverlin::server::monitor {
namespace {

constexpr auto kTickPeriod = std::chrono::milliseconds(100);
constexpr unsigned kTicksPerTable = 2;
constexpr unsigned kTicksPerSample = 10;
constexpr auto kStopLimit = std::chrono::seconds(2);

uint64_t NowMicros() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

std::string EndpointText(const tcp::endpoint& endpoint) {
    const std::string host = endpoint.address().to_string();
    // An IPv6 address contains colons itself, so brackets set off the port: ::1 with port 8080
    // gives "[::1]:8080".
    return (endpoint.address().is_v6() ? "[" + host + "]" : host) + ":" + std::to_string(endpoint.port());
}

// The names the Host header may give: localhost, the machine's name and its
// full name (as the resolver gives it) and those the user gave.
std::vector<std::string> ServedNames(net::io_context& io, const std::vector<std::string>& given) {
    std::vector<std::string> names = {"localhost"};
    beast::error_code failed;
    const std::string machine = net::ip::host_name(failed);
    if (!failed && !machine.empty()) {
        names.push_back(NormalName(machine));
        tcp::resolver resolver(io);
        const auto found = resolver.resolve(machine, "", tcp::resolver::canonical_name, failed);
        if (!failed && !found.empty()) names.push_back(NormalName(found.begin()->host_name()));
    }
    for (const std::string& name : given) names.push_back(NormalName(name));
    return names;
}

}  // namespace

std::unique_ptr<MonitorEngine> MakeMonitorEngine(HubDoor& door) { return std::make_unique<MonitorCore>(door); }

MonitorCore::MonitorCore(HubDoor& door) : door_(door) {
    for (const ServedBus& bus : door_.buses()) {
        buses_.push_back(std::make_unique<WatchedBus>(buses_.size()));
        inboxes_.push_back(&buses_.back()->inbox);
        batches_.push_back(&buses_.back()->batch);
        frames_.push_back(&buses_.back()->batch.frames);
        bus_names_.push_back(bus.name);
    }
}

MonitorCore::~MonitorCore() { Stop(); }

bool MonitorCore::Start(const MonitorSettings& settings, std::string& error) {
    beast::error_code failed;
    const net::ip::address address = net::ip::make_address(settings.host, failed);
    if (failed) {
        error = "--http: '" + settings.host + "' is not an IP address";
        return false;
    }
    const tcp::endpoint endpoint(address, settings.port);
    acceptor_.open(endpoint.protocol(), failed);
    if (!failed) acceptor_.set_option(net::socket_base::reuse_address(true), failed);
    if (!failed) acceptor_.bind(endpoint, failed);
    if (!failed) acceptor_.listen(net::socket_base::max_listen_connections, failed);
    if (failed) {
        error = "cannot serve the monitor on " + EndpointText(endpoint) + ": " + failed.message();
        return false;
    }
    for (size_t i = 0; i < buses_.size(); ++i) {
        const ConverterConfig& config = door_.config(i);
        BusDescription& description = buses_[i]->description;
        description.bus = door_.buses()[i].name;
        description.port = door_.buses()[i].port_name;
        description.fd = config.can.type != 0;
        description.baud = config.uart.baud;
        description.bits_per_character = LineCharacterBits(config.uart);
        buses_[i]->statistics.emplace(description.baud == 0 ? 1 : description.baud, description.bits_per_character);
    }
    read_only_ = settings.read_only;
    dbc_files_ = settings.dbc_files;
    if (settings.token && !MakeToken(settings.token_file, guard_.token, error)) return false;
    guard_.names = ServedNames(io_, settings.names);
    // Cookies are told apart by host, not by port: each server its own.
    guard_.cookie_name = "taverlin-monitor-" + std::to_string(acceptor_.local_endpoint(failed).port());
    Accept();
    Tick();
    std::promise<void> ran;
    ran_ = ran.get_future();
    thread_ = std::thread([this, ran = std::move(ran)]() mutable {
        io_.run();
        ran.set_value();
    });
    return true;
}

std::string MonitorCore::endpoint() const {
    beast::error_code ignored;
    return EndpointText(acceptor_.local_endpoint(ignored));
}

std::string MonitorCore::url() const {
    return "http://" + endpoint() + "/" + (guard_.token.empty() ? "" : "?token=" + guard_.token);
}

bool MonitorCore::loopback() const {
    beast::error_code ignored;
    return acceptor_.local_endpoint(ignored).address().is_loopback();
}

void MonitorCore::Stop() {
    if (stopped_ || !thread_.joinable()) return;
    stopped_ = true;
    // The pages hear why once the loop has taken the last frames; the thread
    // ends when their feeds have closed, or at the limit.
    net::post(io_, [this] {
        beast::error_code ignored;
        acceptor_.close(ignored);
        retry_.cancel();
        tick_.cancel();
        Absorb();
        const std::vector<std::shared_ptr<PageSession>> pages(pages_.begin(), pages_.end());
        for (const auto& page : pages) page->Close(closed_why_.value_or("the server stopped"));
    });
    if (ran_.wait_for(kStopLimit) == std::future_status::timeout) io_.stop();
    thread_.join();
}

bool MonitorCore::Allows(const tcp::endpoint& remote) const { return door_.Allows(remote.address().to_string()); }

void MonitorCore::Accept() {
    acceptor_.async_accept([this](beast::error_code failed, tcp::socket socket) {
        if (failed == net::error::operation_aborted || !acceptor_.is_open()) return;
        if (failed) {
            accept_failures_.Failed(failed.message());
            retry_.expires_after(kAcceptRetryPause);
            retry_.async_wait([this](beast::error_code cancelled) {
                if (!cancelled && acceptor_.is_open()) Accept();
            });
            return;
        }
        accept_failures_.Succeeded();
        Admit(std::move(socket));
        Accept();
    });
}

void MonitorCore::Admit(tcp::socket socket) {
    beast::error_code failed;
    const tcp::endpoint remote = socket.remote_endpoint(failed);
    if (failed) return;  // gone before it was seen
    if (!Allows(remote)) {
        Log("monitor: " + EndpointText(remote) + " refused: this address may not connect");
        return;
    }
    Slot slot = connection_slots_.Take();
    if (!slot) {
        if (!told_connections_full_)
            Log("monitor: " + std::to_string(kMostConnections) +
                " HTTP connections at once, the most it serves: closing new ones until one ends");
        told_connections_full_ = true;
        return;
    }
    told_connections_full_ = false;
    std::make_shared<HttpSession>(std::move(socket), *this, EndpointText(remote), std::move(slot))->Start();
}

void MonitorCore::OpenPage(tcp::socket socket, http::request<http::string_body> request, std::string peer,
                           Slot slot) {
    std::make_shared<PageSession>(std::move(socket), *this, std::move(peer), std::move(slot))
        ->Accept(std::move(request));
}

void MonitorCore::Join(const std::shared_ptr<PageSession>& page) {
    pages_.insert(page);
    const uint64_t history = ring_.next() - ring_.first();
    page->BeginAt(ring_.next() - (history < PageSession::kRowsPerPublish ? history : PageSession::kRowsPerPublish));
    std::vector<BusHello> hello;
    for (const auto& bus : buses_) hello.push_back({bus->description, bus->statistics->history()});
    page->Send(HelloMessage(hello, read_only_));
    for (size_t i = 0; i < buses_.size(); ++i)
        if (buses_[i]->told_gone) page->Send(GoneMessage(i, true, buses_[i]->told_why));
    if (told_closed_) page->Close(*closed_why_);
}

void MonitorCore::Leave(const PageSession* page) {
    // The set is ordered by shared_ptr and the page passes a bare pointer, hence the scan. A page
    // that is not in the set changes nothing.
    for (auto it = pages_.begin(); it != pages_.end(); ++it) {
        if (it->get() == page) {
            pages_.erase(it);
            return;
        }
    }
}

void MonitorCore::ResetTable() {
    // The table is shared, so one page's reset empties it for all of them, and each is marked to
    // get its next table as a fresh one.
    table_.Clear();
    for (const auto& page : pages_) page->ResetTable();
}

// Takes what the hubs handed over into the ring, the table and the
// statistics, the buses' frames in one time order. A hub closes only when
// the server stops, so the first bus to close ends every page.
void MonitorCore::Absorb() {
    FrameInbox::TakeAll(inboxes_, batches_);
    for (const auto& bus : buses_) {
        bus->lost += bus->batch.lost;
        if (bus->batch.closed && !closed_why_) closed_why_ = bus->batch.why;
    }
    for (MonitoredFrame& frame : InTimeOrder(frames_, merged_)) {
        frame.gap_micros = table_.Add(frame);
        buses_[frame.bus]->statistics->Add(frame);
        ring_.Add(std::move(frame));
    }
}

// Tells the pages of each bus whose converter went away or came back since
// the last tick.
void MonitorCore::TellGone(const std::vector<std::shared_ptr<PageSession>>& pages) {
    for (size_t i = 0; i < buses_.size(); ++i) {
        WatchedBus& bus = *buses_[i];
        if (bus.batch.gone == bus.told_gone && bus.batch.gone_why == bus.told_why) continue;
        bus.told_gone = bus.batch.gone;
        bus.told_why = bus.batch.gone_why;
        const std::string message = GoneMessage(i, bus.told_gone, bus.told_why);
        for (const auto& page : pages) page->Send(message);
    }
}

void MonitorCore::Tick() {
    Absorb();
    ++ticks_;
    const uint64_t now = NowMicros();
    const bool with_table = ticks_ % kTicksPerTable == 0;
    const std::vector<std::shared_ptr<PageSession>> pages(pages_.begin(), pages_.end());
    for (const auto& page : pages) page->Publish(ring_, table_, with_table, now);
    if (ticks_ % kTicksPerSample == 0 || ticks_ == 1) {
        for (size_t i = 0; i < buses_.size(); ++i) {
            const TAVERLIN_ChannelCountersEx counters = door_.counters(i);
            if (const StatsSample* sample = buses_[i]->statistics->Sample(now, counters)) {
                const std::string message = StatsMessage(i, *sample, counters, buses_[i]->lost);
                for (const auto& page : pages) page->Send(message);
            }
        }
    }
    TellGone(pages);
    if (closed_why_ && !told_closed_) {
        told_closed_ = true;
        for (const auto& page : pages) page->Close(*closed_why_);
    }
    tick_.expires_after(kTickPeriod);
    tick_.async_wait([this](beast::error_code failed) {
        if (!failed) Tick();
    });
}

}  // namespace taverlin::server::monitor
