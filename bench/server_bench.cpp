// taverlin-server's figures, in one process: the converter in a child
// writing FormatConversion bursts on a pseudo-terminal, the server's classes
// (device link, hub, listener) on their threads, and 1 or 8 clients reading
// over loopback on threads of their own; then 2 and 4 converters, each at its
// line rate, behind one server, with a client on each bus.
//   server.clients1.frames_per_s, .cpu_us_per_frame, .share_of_sent, .lost
//   server.buses2.received_share (of every bus's frames, by its client),
//   .cpu_us_per_frame, .cpu_ratio (to server.clients1's)
//   server.latency.p50_ms, .p99_ms: from the return of the library's receive
//   call (the device link's handler) to the client's recv of the message
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_clock.h"
#include "converter_child.h"
#include "pty_line.h"
#include "record_bytes.h"
#include "server/bus_directory.h"
#include "server/bus_hub.h"
#include "server/device_link.h"
#include "server/listener.h"
#include "server/served_bus.h"

namespace {

using bench::MonotonicNs;
using taverlin::server::BusDirectory;
using taverlin::server::BusHub;
using taverlin::server::DeviceLink;
using taverlin::server::Listener;
using taverlin::server::ServedBus;
using taverlin::tools::ReceivedFrame;

constexpr uint32_t kIndex = 9;
bool g_quick = false;
double g_one_bus_cpu_us = 0;  // server.clients1.cpu_us_per_frame, for the buses' ratio

void Figure(const std::string& name, double value) {
    std::printf("%s %.6g\n", name.c_str(), value);
    std::fflush(stdout);
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(share * values.size()))];
}

// One client: opens the bus in raw mode and notes when each sequence number
// arrived, until `count` frames or the limit.
struct Client {
    std::vector<int64_t> arrived;
    double cpu_seconds = 0;
    uint64_t received = 0;

    void Run(uint16_t port, const std::string& bus, uint64_t count) {
        const double cpu_before = bench::ThreadCpuSeconds();
        arrived.assign(count, 0);
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) std::exit(1);
        const std::string hello = "< open " + bus + " >< rawmode >";
        if (write(fd, hello.data(), hello.size()) < 0) std::exit(1);
        timeval limit{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        std::string pending;
        char buffer[65536];
        while (received < count) {
            const ssize_t got = read(fd, buffer, sizeof(buffer));
            if (got <= 0) break;
            const int64_t now = MonotonicNs();
            pending.append(buffer, static_cast<size_t>(got));
            size_t start = 0;
            for (size_t end; (end = pending.find('>', start)) != std::string::npos; start = end + 1) {
                // "< frame 123 T.U SSSSSSSS........ >": the sequence is the data's first 4 bytes.
                const size_t frame = pending.find("< frame ", start);
                if (frame != start) continue;
                const size_t data = pending.rfind(' ', end - 2) + 1;
                const uint64_t sequence = std::strtoull(pending.substr(data, 8).c_str(), nullptr, 16);
                if (sequence < count) arrived[sequence] = now;
                ++received;
            }
            pending.erase(0, start);
        }
        close(fd);
        cpu_seconds = bench::ThreadCpuSeconds() - cpu_before;
    }
};

struct Served {
    std::vector<int64_t> handed;  // when the library's receive call returned, per sequence, on the first bus
    uint64_t delivered = 0;       // frames the library returned, garbled ones included, on every bus
    std::vector<Client> clients;  // `clients` per bus, the first bus's first
    int64_t first_write_ns = 0;
    double server_cpu_seconds = 0;
};

// One converter and its bus, as server.cpp has them.
struct BenchBus {
    BenchBus(asio::io_context& io, uint32_t index)
        : line(index), hub(io, device, {"can" + std::to_string(index - kIndex), false},
                           [](const taverlin::tools::BusFrame&) { return std::string(); }) {}
    bench::PtyLine line;
    DeviceLink device;
    BusHub hub;
};

// The server's classes as server.cpp puts them together, without the frame
// check (every frame here fits) and the signals; every converter writes its
// bursts at once.
Served Serve(uint32_t buses, uint32_t clients, uint32_t bursts, uint32_t per_burst) {
    const std::string ini = "/tmp/taverlin-server-bench-" + std::to_string(getpid()) + ".ini";
    std::ofstream(ini) << "[UART]\r\nbaud=115200\r\n[CAN]\r\n[FORWARD]\r\nmode=3\r\nuart_frame_timeout=2\r\n";
    const uint64_t count = uint64_t{bursts} * per_burst;
    Served served;
    served.handed.assign(count, 0);
    served.clients.resize(uint64_t{buses} * clients);

    asio::io_context io;
    auto work = asio::make_work_guard(io);
    std::vector<std::unique_ptr<BenchBus>> served_buses;
    std::vector<ServedBus> listed;
    std::atomic<uint64_t> delivered{0};
    std::string error;
    for (uint32_t i = 0; i < buses; ++i) {
        served_buses.push_back(std::make_unique<BenchBus>(io, kIndex + i));
        BenchBus& bus = *served_buses.back();
        const bool first = i == 0;
        const bool opened = bus.device.Open(kIndex + i, ini, [&, first](std::vector<ReceivedFrame> frames) {
            const int64_t now = MonotonicNs();
            delivered += frames.size();
            for (const ReceivedFrame& received : frames) {
                const uint32_t sequence = bench::SequenceOf(received.frame.data);
                if (first && sequence < count) served.handed[sequence] = now;
            }
            bus.hub.Post(std::move(frames));
        }, [](const std::string& why) { std::fprintf(stderr, "server_bench: %s\n", why.c_str()); }, error);
        if (!opened) {
            std::fprintf(stderr, "server_bench: %s\n", error.c_str());
            std::exit(1);
        }
        listed.push_back({bus.hub.settings().bus, "COM" + std::to_string(kIndex + i), &bus.hub, &bus.device});
    }
    BusDirectory directory(listed, 64);
    Listener listener(io, directory, {});
    if (!listener.Listen("127.0.0.1", 0, error)) {
        std::fprintf(stderr, "server_bench: %s\n", error.c_str());
        std::exit(1);
    }
    const uint16_t port = listener.endpoint().port();
    std::thread loop([&] { io.run(); });

    std::vector<std::thread> readers;
    for (size_t i = 0; i < served.clients.size(); ++i) {
        Client& client = served.clients[i];
        const std::string bus = listed[i / clients].name;
        readers.emplace_back([&client, port, bus, count] { client.Run(port, bus, count); });
    }
    for (const auto& bus : served_buses)
        while (bus->hub.clients() < clients) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // past the settle time of rawmode's reply

    const double cpu_before = bench::ProcessCpuSeconds();
    const double main_before = bench::ThreadCpuSeconds();
    std::vector<std::unique_ptr<bench::ConverterChild>> converters;
    for (const auto& bus : served_buses)
        converters.push_back(std::make_unique<bench::ConverterChild>(bus->line.master(), bus->line.slave(), bursts,
                                                                     per_burst, false, 2));
    for (size_t i = 0; i < converters.size(); ++i) {
        const int64_t first_write = converters[i]->Finish().first_write_ns;
        served.first_write_ns = i == 0 ? first_write : std::min(served.first_write_ns, first_write);
    }
    for (std::thread& reader : readers) reader.join();
    double others = bench::ThreadCpuSeconds() - main_before;
    for (const Client& client : served.clients) others += client.cpu_seconds;
    served.server_cpu_seconds = bench::ProcessCpuSeconds() - cpu_before - others;
    served.delivered = delivered;

    listener.Stop();
    for (const auto& bus : served_buses) {
        bus->device.Stop();
        bus->hub.CloseAll("the bench is over");
    }
    work.reset();
    loop.join();
    std::remove(ini.c_str());
    return served;
}

// Bursts from every converter at once, `clients` on each bus.
struct BurstRun {
    uint64_t sent = 0;  // per bus
    Served served;
    uint64_t received = 0;  // by all clients together
    double seconds = 0;     // from the first write to the last frame received
};

BurstRun RunBursts(uint32_t buses, uint32_t clients) {
    const uint32_t per_burst = 5120 / 13;
    const uint32_t bursts = g_quick ? 100 : 400;
    BurstRun run;
    run.sent = uint64_t{per_burst} * bursts;
    run.served = Serve(buses, clients, bursts, per_burst);
    int64_t last = 0;
    for (const Client& client : run.served.clients) {
        run.received += client.received;
        for (int64_t at : client.arrived) last = std::max(last, at);
    }
    run.seconds = (last - run.served.first_write_ns) / 1e9;
    return run;
}

void Throughput(uint32_t clients) {
    const BurstRun run = RunBursts(1, clients);
    const double per_client = static_cast<double>(run.received) / clients;
    const double cpu = run.served.server_cpu_seconds * 1e6 / std::max(per_client, 1.0);
    const std::string key = "server.clients" + std::to_string(clients);
    Figure(key + ".sent", static_cast<double>(run.sent));
    // Frames the library did not deliver (a burst the pseudo-terminal split
    // past the gap on a loaded machine) are the line's; the server's are
    // those it was handed and a client did not get.
    Figure(key + ".lost", static_cast<double>(run.sent * clients) - static_cast<double>(run.received));
    Figure(key + ".lost_in_server",
           static_cast<double>(run.served.delivered * clients) - static_cast<double>(run.received));
    Figure(key + ".frames_per_s", per_client / run.seconds);
    Figure(key + ".messages_per_s", run.received / run.seconds);
    Figure(key + ".cpu_us_per_frame", cpu);
    if (clients == 1) g_one_bus_cpu_us = cpu;
}

// Every converter writes at its line rate at once, one client on each bus:
// each client is to get every frame of its bus, for about the CPU per frame
// of one bus.
void Buses(uint32_t buses) {
    const BurstRun run = RunBursts(buses, 1);
    const double expected = static_cast<double>(run.sent * buses);
    const double received = static_cast<double>(run.received);
    const double cpu = run.served.server_cpu_seconds * 1e6 / std::max(received, 1.0);
    const std::string key = "server.buses" + std::to_string(buses);
    Figure(key + ".expected", expected);
    Figure(key + ".received", received);
    Figure(key + ".received_share", received / expected);
    Figure(key + ".lost_in_server", static_cast<double>(run.served.delivered) - received);
    Figure(key + ".frames_per_s", received / buses / run.seconds);
    Figure(key + ".cpu_us_per_frame", cpu);
    Figure(key + ".cpu_ratio", cpu / g_one_bus_cpu_us);
}

void Latency() {
    const uint32_t bursts = g_quick ? 300 : 1500;
    const Served served = Serve(1, 1, bursts, 1);
    std::vector<double> latencies_ms;
    const Client& client = served.clients[0];
    for (size_t i = 0; i < client.arrived.size(); ++i)
        if (client.arrived[i] != 0 && served.handed[i] != 0)
            latencies_ms.push_back((client.arrived[i] - served.handed[i]) / 1e6);
    Figure("server.latency.p50_ms", Percentile(latencies_ms, 0.50));
    Figure("server.latency.p99_ms", Percentile(latencies_ms, 0.99));
    Figure("server.latency.frames", static_cast<double>(latencies_ms.size()));
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) g_quick = g_quick || std::string(argv[i]) == "--quick";
    Latency();
    Throughput(1);
    Throughput(8);
    Buses(2);
    Buses(4);
    return 0;
}
