// The monitor's Boost side as the door (monitor.h) starts it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server/bus_observer.h"
#include "server/monitor/hub_door.h"
#include "server/monitor/signal_book.h"

namespace taverlin::server::monitor {

struct MonitorSettings {
    std::string host = "127.0.0.1";
    uint16_t port = 0;
    bool read_only = false;
    std::vector<std::string> names;  // besides localhost and the machine's own
    std::string token_file;          // empty: a random token
    bool token = true;
    std::vector<DbcSource> dbc_files;  // in the order they are asked
};

class MonitorEngine {
public:
    virtual ~MonitorEngine() = default;
    virtual bool Start(const MonitorSettings& settings, std::string& error) = 0;
    virtual std::string endpoint() const = 0;
    virtual std::string url() const = 0;
    virtual bool loopback() const = 0;
    // The observer of the door's bus `bus`.
    virtual BusObserver& observer(size_t bus) = 0;
    virtual void Stop() = 0;
};

// `door` outlives the engine.
std::unique_ptr<MonitorEngine> MakeMonitorEngine(HubDoor& door);

}  // namespace taverlin::server::monitor
