#include "server/server.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dump_view/decoded_frames.h"
#include "mqtt/mqtt_link.h"
#include "server/beacon.h"
#include "server/bus_directory.h"
#include "server/bus_service.h"
#include "server/listener.h"
#include "server/monitor/monitor.h"
#include "server/observer_fanout.h"
#include "server/server_log.h"

namespace taverlin::server {
namespace {

int Fail(const std::string& message) {
    Log(message);
    return 1;
}

// Each --dbc file read, for the bus it names (by its index) or every bus;
// false with the reader's message.
bool LoadDbcFiles(const ServerOptions& options, std::vector<monitor::DbcSource>& files, std::string& error) {
    for (const DbcFile& file : options.dbc_files) {
        std::vector<dbc::Database> read;
        std::vector<std::string> warnings;
        if (!tools::LoadDatabases({file.path}, read, warnings, error)) return false;
        for (const std::string& warning : warnings) Log("warning: " + warning);
        monitor::DbcSource source;
        source.name = file.path.substr(file.path.find_last_of("/\\") + 1);
        for (size_t i = 0; i < options.buses.size(); ++i)
            if (options.buses[i].name == file.bus) source.bus = i;
        source.database = std::make_shared<const dbc::Database>(std::move(read.front()));
        files.push_back(std::move(source));
    }
    return true;
}

}  // namespace

int RunServer(const ServerOptions& options) {
    AllowList allow;
    std::string error;
    for (const std::string& entry : options.allow)
        if (!allow.Add(entry, error)) return Fail(error);

    if (options.mqtt.enabled && !mqtt::MqttLink::Available(error)) return Fail(error);
    // Before the converters open: a broken file is the user's to fix first.
    std::vector<monitor::DbcSource> dbc_files;
    if (!LoadDbcFiles(options, dbc_files, error)) return Fail(error);

    asio::io_context io;
    auto work = asio::make_work_guard(io);
    // Set once the server stops, by a signal (exit 0) or because the
    // converters went away (exit 1: a failure, to a service manager).
    std::function<void(const std::string&, int)> shut_down;
    int status = 0;
    std::vector<std::unique_ptr<BusService>> services;
    const auto on_gone = [&](const BusService& bus, const std::string& why) {
        const bool none_left =
            std::none_of(services.begin(), services.end(), [](const auto& service) { return service->present(); });
        if (options.exit_when_gone && none_left)
            shut_down("the converter went away: " + why, 1);
        else
            Log(bus.port().name + ": the converter went away: " + why + "; its clients were closed and " +
                bus.port().port_name() + " is tried again every second");
    };
    std::vector<ServedBus> buses;
    for (const BusPort& port : options.buses) {
        services.push_back(std::make_unique<BusService>(io, port, options.verbose, on_gone));
        if (!services.back()->Open(error)) return Fail(error);
        for (const std::string& warning : services.back()->served().device->config_warnings())
            Log("warning: " + warning);
        buses.push_back(services.back()->served());
    }

    // Each bus's observers: its MQTT publisher and the monitor's view of it.
    std::vector<ObserverFanout> observers(buses.size());
    for (size_t i = 0; i < buses.size(); ++i) buses[i].hub->SetObserver(&observers[i]);
    mqtt::MqttLink mqtt_link(io);
    if (options.mqtt.enabled) {
        std::vector<std::string> bus_names;
        for (const ServedBus& bus : buses) bus_names.push_back(bus.name);
        if (!mqtt_link.Start(options.mqtt, bus_names, error)) return Fail(error);
        for (size_t i = 0; i < buses.size(); ++i) {
            BusHub& hub = *buses[i].hub;
            const auto counts = [&hub] {
                return mqtt::BusCounts{hub.traffic().received_frames, hub.traffic().sent_frames, hub.counters()};
            };
            // Frames from the broker take the path of a socketcand client's.
            const auto submit = [&hub](const tools::BusFrame& frame, const std::shared_ptr<FrameSource>& from) {
                hub.Submit(frame, from);
            };
            observers[i].Add(&mqtt_link.Watch(buses[i].name, counts, submit));
        }
    }

    std::unique_ptr<monitor::Monitor> page;
    if (options.http) {
        page = std::make_unique<monitor::Monitor>(io, buses, allow);
        monitor::MonitorSettings settings;
        settings.host = options.http_host;
        settings.port = options.http_port;
        settings.read_only = options.http_read_only;
        settings.names = options.http_names;
        settings.token_file = options.http_token_file;
        settings.token = !options.http_no_token;
        settings.dbc_files = std::move(dbc_files);
        if (!page->Start(settings, error)) return Fail(error);
        for (size_t i = 0; i < buses.size(); ++i) observers[i].Add(&page->observer(i));
        const std::string does = options.http_read_only ? "watch the bus" : "watch the bus and send on it";
        if (options.http_no_token)
            Log("warning: --http-no-token: anyone who reaches the monitor on " + page->endpoint() + " can " + does +
                (options.allow.empty() ? " (--allow limits who may connect)" : ""));
        else if (!page->loopback())
            Log("warning: the monitor on " + page->endpoint() +
                " is plain HTTP: its token crosses the network readable by anyone on the way, who can then " + does +
                "; prefer an SSH tunnel to a loopback address");
        // Scripts and tests read the port and the token from this line; it is
        // the one place the token is shown.
        Log("monitor on " + page->url());
    }

    BusDirectory directory(buses, options.max_clients);
    Listener listener(io, directory, std::move(allow));
    if (!listener.Listen(options.listen_host, options.listen_port, error)) return Fail(error);
    const asio::ip::tcp::endpoint endpoint = listener.endpoint();
    if (!endpoint.address().is_loopback())
        Log("warning: listening on " + EndpointText(endpoint) +
            ": the socketcand protocol has no authentication, anyone who reaches this address can send on the "
            "bus" + (options.allow.empty() ? " (--allow limits who may connect)" : ""));
    // Scripts and tests read the port from this line when they asked for port 0.
    std::vector<std::string> names;
    for (const ServedBus& bus : buses) {
        Log("serving " + bus.name + " of " + bus.port_name + " on " + EndpointText(endpoint));
        names.push_back(bus.name);
    }

    Beacon beacon(io);
    if (options.beacon &&
        !beacon.Start(BeaconText(asio::ip::host_name(), "can://" + EndpointText(endpoint), names), error))
        Log(error);

    asio::signal_set signals(io, SIGINT, SIGTERM);
    bool stopping = false;
    shut_down = [&](const std::string& why, int exit_status) {
        if (stopping) return;
        stopping = true;
        status = exit_status;
        Log("stopping: " + why);
        signals.cancel();
        listener.Stop();
        beacon.Stop();
        for (const auto& service : services) service->Stop(why);
        directory.CloseAll(why);
        work.reset();
    };
    signals.async_wait([&](const asio::error_code& failed, int) {
        if (!failed) shut_down("the server is shutting down", 0);
    });
    io.run();
    if (page) page->Stop();
    mqtt_link.Stop();
    Log("stopped");
    return status;
}

}  // namespace taverlin::server
