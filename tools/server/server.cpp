#include "server/server.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "frame_fit/frame_fit.h"
#include "mqtt/mqtt_link.h"
#include "server/beacon.h"
#include "server/bus_hub.h"
#include "server/device_link.h"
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

}  // namespace

int RunServer(const ServerOptions& options) {
    AllowList allow;
    std::string error;
    for (const std::string& entry : options.allow)
        if (!allow.Add(entry, error)) return Fail(error);

    if (options.mqtt.enabled && !mqtt::MqttLink::Available(error)) return Fail(error);

    asio::io_context io;
    auto work = asio::make_work_guard(io);
    DeviceLink device;
    // The settings the library read for the device say what of a client's
    // frame the bus would not carry; no client is served before the open.
    BusHub::LossCheck losses = [&device](const tools::BusFrame& frame) {
        return tools::JoinLosses(tools::FrameLosses(frame, device.config()));
    };
    BusHub hub(io, device, {options.bus, options.max_clients, options.verbose}, std::move(losses));
    // Set once the server stops, by a signal (exit 0) or because the
    // converter went away (exit 1: a failure, to a service manager).
    std::function<void(const std::string&, int)> shut_down;
    int status = 0;
    const auto on_gone = [&io, &shut_down](const std::string& why) {
        asio::post(io, [&shut_down, why] { shut_down("the converter went away: " + why, 1); });
    };
    if (!device.Open(options.port, options.config_path,
                     [&hub](std::vector<tools::ReceivedFrame> frames) { hub.Post(std::move(frames)); }, on_gone,
                     error, options.device))
        return Fail(error);
    for (const std::string& warning : device.config_warnings()) Log("warning: " + warning);

    ObserverFanout observers;
    hub.SetObserver(&observers);
    mqtt::MqttLink mqtt_link(io);
    if (options.mqtt.enabled) {
        if (!mqtt_link.Start(options.mqtt, error)) return Fail(error);
        observers.Add(&mqtt_link.Watch(options.bus, [&hub] {
            return mqtt::BusCounts{hub.traffic().received_frames, hub.traffic().sent_frames, hub.counters()};
        }));
    }

    std::unique_ptr<monitor::Monitor> page;
    if (options.http) {
        page = std::make_unique<monitor::Monitor>(io, hub, device, allow);
        monitor::MonitorSettings settings;
        settings.host = options.http_host;
        settings.port = options.http_port;
        settings.bus = options.bus;
        settings.port_name = "COM" + std::to_string(options.port);
        settings.read_only = options.http_read_only;
        settings.names = options.http_names;
        settings.token_file = options.http_token_file;
        settings.token = !options.http_no_token;
        if (!page->Start(settings, error)) return Fail(error);
        observers.Add(&page->observer());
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

    Listener listener(io, hub, std::move(allow));
    if (!listener.Listen(options.listen_host, options.listen_port, error)) return Fail(error);
    const asio::ip::tcp::endpoint endpoint = listener.endpoint();
    if (!endpoint.address().is_loopback())
        Log("warning: listening on " + EndpointText(endpoint) +
            ": the socketcand protocol has no authentication, anyone who reaches this address can send on the "
            "bus" + (options.allow.empty() ? " (--allow limits who may connect)" : ""));
    // Scripts and tests read the port from this line when they asked for port 0.
    const std::string port = options.device.empty() ? "COM" + std::to_string(options.port) : options.device;
    Log("serving " + options.bus + " of " + port + " on " + EndpointText(endpoint));

    Beacon beacon(io);
    if (options.beacon &&
        !beacon.Start(BeaconText(asio::ip::host_name(), "can://" + EndpointText(endpoint), options.bus), error))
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
        // The hub first: its receive thread may wait in the hub for the loop
        // that runs this.
        hub.CloseAll(why);
        device.Stop();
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
