// End-to-end figures through a pseudo-terminal, the benchmark playing the
// converter on the master side and the library driving the slave side
// through its exports. Prints one "name value" line per figure on stdout
// (bench/summary.py turns the lines of several runs into the table) and its
// progress on stderr.
//   line_bench [--quick] [--only latency|receive|transmit|idle|memory|busy]
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_clock.h"
#include "child_process.h"
#include "converter_child.h"
#include "pacing_limit.h"
#include "pty_line.h"
#include "record_bytes.h"
#include "read_floor.h"
#include "thread_handoff.h"
#include "sim/line_model/load_pattern.h"
#include "taverlin.h"

namespace {

using bench::MonotonicNs;
using bench::ProcessCpuSeconds;
using bench::ThreadCpuSeconds;
using bench::PtyLine;

constexpr uint32_t kType = TAVERLIN_DEVICE_TYPE;
constexpr uint32_t kIndex = 7;
constexpr uint32_t kHandle = (kType << 16) | (kIndex << 8);
bool g_quick = false;

void Figure(const std::string& name, double value) {
    std::printf("%s %.6g\n", name.c_str(), value);
    std::fflush(stdout);
}

long RssBytes() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    long pages = 0, resident = 0;
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
    return resident * sysconf(_SC_PAGESIZE);
}

std::string IniText(const std::string& forward, const std::string& can, const std::string& uart) {
    return "[UART]\r\n" + uart + "[CAN]\r\n" + can + "[FORWARD]\r\n" + forward;
}

void Start(const std::string& forward, const std::string& can = "", const std::string& uart = "") {
    const std::string ini = IniText(forward, can, uart);
    TAVERLIN_ReferenceData text{static_cast<uint32_t>(ini.size()), ini.data()};
    if (VELA_SetReference(kType, kIndex, 0, TAVERLIN_REFERENCE_TEXT, &text) != 1 ||
        VELA_OpenDevice(kType, kIndex, 0) != kHandle || VELA_StartCAN(kHandle) != 1) {
        std::fprintf(stderr, "line_bench: cannot start the device on the pseudo-terminal\n");
        std::exit(1);
    }
}

std::string GapText(uint32_t gap_ms) { return "uart_frame_timeout=" + std::to_string(gap_ms) + "\r\n"; }

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// From the converter's write of one frame, all bytes at once, to the return
// of a waiting VELA_Receive. In the transparent modes a read can only end
// one gap after the last byte; a FormatConversion record is complete with
// its last byte.
void ReceiveLatency(bool format, uint32_t gap_ms) {
    PtyLine line(kIndex);
    Start(std::string(format ? "mode=3\r\n" : "mode=1\r\n") + GapText(gap_ms));
    const uint32_t bursts = g_quick ? 200 : 1000;
    // A converter that begins after the line was quiet for a gap.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * gap_ms));
    std::vector<uint8_t> frame = bench::FormatRecords(1, false, 0);
    if (!format) frame.resize(10);  // Transparent: 2 identifier and 8 data bytes
    std::vector<double> latencies_ms;
    TAVERLIN_ReceiveRecord received;
    for (uint32_t i = 0; i < bursts; ++i) {
        const int64_t written = MonotonicNs();
        bench::WriteAll(line.master(), frame.data(), frame.size());
        if (VELA_Receive(kHandle, &received, 1, 2000) != 1) {
            std::fprintf(stderr, "line_bench: a latency burst was not received\n");
            break;
        }
        latencies_ms.push_back((MonotonicNs() - written) / 1e6);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    VELA_CloseDevice(kHandle);
    const std::string key = std::string("latency.") + (format ? "format" : "transparent") + ".gap" +
                            std::to_string(gap_ms);
    Figure(key + ".p50_ms", Percentile(latencies_ms, 0.50));
    Figure(key + ".p99_ms", Percentile(latencies_ms, 0.99));
    Figure(key + ".bursts", static_cast<double>(latencies_ms.size()));
}

// 5 kB bursts of FormatConversion records, each after just over the gap
// since the previous one, taken by an application thread that waits in
// VELA_Receive.
void ReceiveThroughput(bool fd) {
    PtyLine line(kIndex);
    const uint32_t gap_ms = 2;
    Start("mode=3\r\n" + GapText(gap_ms), fd ? "type=1\r\n" : "");
    const uint32_t record_size = fd ? 69 : 13;
    const uint32_t per_burst = 5120 / record_size;  // 393 classic or 74 CAN FD records
    const uint32_t bursts = g_quick ? 150 : 600;
    const uint64_t sent = uint64_t{per_burst} * bursts;
    std::vector<TAVERLIN_ReceiveRecord> classic(4096);
    std::vector<TAVERLIN_FdReceiveRecord> fd_records(1024);

    const double cpu_before = ProcessCpuSeconds();
    const double main_before = ThreadCpuSeconds();
    bench::ConverterChild converter(line.master(), line.slave(), bursts, per_burst, fd, gap_ms);
    // A break is a record whose sequence number does not follow the
    // previous one's: where records were lost or bytes misread.
    uint64_t received = 0, breaks = 0, calls = 0;
    uint32_t next_sequence = 0;
    int64_t last_received = 0;
    while (received < sent) {
        const uint32_t n = fd ? VELA_ReceiveFD(kHandle, fd_records.data(), 1024, 500)
                              : VELA_Receive(kHandle, classic.data(), 4096, 500);
        if (n == 0) break;
        last_received = MonotonicNs();
        ++calls;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* data = fd ? fd_records[i].frame.data : classic[i].frame.data;
            const uint32_t sequence = bench::SequenceOf(data);
            breaks += sequence != next_sequence;
            next_sequence = sequence + 1;
        }
        received += n;
    }
    const bench::ConverterTimes times = converter.Finish();
    const double cpu = ProcessCpuSeconds() - cpu_before;
    const double main_cpu = ThreadCpuSeconds() - main_before;
    VELA_CloseDevice(kHandle);

    const double converter_seconds = (times.last_taken_ns - times.first_write_ns) / 1e9;
    const double library_seconds = (last_received - times.first_write_ns) / 1e9;
    const std::string key = fd ? "receive.fd" : "receive.classic";
    Figure(key + ".sent", static_cast<double>(sent));
    Figure(key + ".received", static_cast<double>(received));
    Figure(key + ".sequence_breaks", static_cast<double>(breaks));
    Figure(key + ".sent_per_s", sent / converter_seconds);
    Figure(key + ".frames_per_s", received / library_seconds);
    Figure(key + ".share_of_sent", (received / library_seconds) / (sent / converter_seconds));
    Figure(key + ".cpu_us_per_frame", cpu * 1e6 / static_cast<double>(std::max<uint64_t>(received, 1)));
    Figure(key + ".worker_cpu_us_per_frame",
           (cpu - main_cpu) * 1e6 / static_cast<double>(std::max<uint64_t>(received, 1)));
    Figure(key + ".frames_per_receive_call", static_cast<double>(received) / std::max<uint64_t>(calls, 1));
    const bench::ReadFloor floor = bench::MeasureReadFloor(bursts, per_burst, fd, gap_ms);
    Figure(key + ".floor_cpu_us_per_frame", floor.cpu_us_per_burst / per_burst);
    Figure(key + ".floor_reads_per_burst", floor.reads_per_burst);
    Figure(key + ".floor_odd_chunks", floor.odd_chunks);
}

// Frames per second through VELA_Transmit, 100 records a call, while a
// thread empties the master side.
double TransmitRate(uint32_t gap_ms, uint32_t frames) {
    PtyLine line(kIndex);
    Start("mode=3\r\n" + GapText(gap_ms));
    std::atomic<bool> done{false};
    std::thread drain([&] {
        uint8_t buffer[65536];
        while (!done) {
            pollfd in{line.master(), POLLIN, 0};
            if (poll(&in, 1, 50) > 0 && read(line.master(), buffer, sizeof buffer) < 0) break;
        }
    });
    std::vector<TAVERLIN_TransmitRecord> batch(100);
    for (auto& record : batch) {
        record.frame.id = 0x123;
        record.frame.dlc = 8;
    }
    const int64_t start = MonotonicNs();
    uint32_t sent = 0;
    while (sent < frames) {
        const uint32_t n = VELA_Transmit(kHandle, batch.data(), static_cast<uint32_t>(batch.size()));
        if (n == 0) break;
        sent += n;
    }
    const double elapsed = (MonotonicNs() - start) / 1e9;
    done = true;
    drain.join();
    VELA_CloseDevice(kHandle);
    return sent / elapsed;
}

void Transmit() {
    const double rate0 = TransmitRate(0, g_quick ? 50000 : 200000);
    const double write_ms = 1000.0 / rate0;
    Figure("transmit.gap0.frames_per_s", rate0);
    Figure("transmit.write_ms", write_ms);
    const double rate2 = TransmitRate(2, g_quick ? 300 : 1500);
    const double limit2 = bench::PacingLimitPerSecond(write_ms, 13, 115200, 2);
    Figure("transmit.gap2.frames_per_s", rate2);
    Figure("transmit.gap2.pacing_limit", limit2);
    Figure("transmit.gap2.share_of_limit", rate2 / limit2);
    Figure("transmit.gap2.overshoot_us", (1000.0 / rate2 - 1000.0 / limit2) * 1000.0);
}

void IdleCpu() {
    PtyLine line(kIndex);
    Start("mode=3\r\n");
    const double seconds = g_quick ? 2.0 : 5.0;
    const double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double share = (ProcessCpuSeconds() - before) / seconds;
    VELA_CloseDevice(kHandle);
    Figure("idle.seconds", seconds);
    Figure("idle.cpu_share", share);
}

void QueuedMemory() {
    PtyLine line(kIndex);
    Start("mode=3\r\n" + GapText(2));
    const uint32_t records = g_quick ? 200000 : 1000000;
    const uint32_t per_burst = 5120 / 13;
    const uint32_t bursts = (records + per_burst - 1) / per_burst;
    const uint32_t sent = bursts * per_burst;
    const long before = RssBytes();
    bench::ConverterChild converter(line.master(), line.slave(), bursts, per_burst, false, 2);
    converter.Finish();
    // The last burst is queued one gap after it was taken.
    const int64_t deadline = MonotonicNs() + 2000000000;
    while (VELA_GetReceiveNum(kHandle, 0) < sent && MonotonicNs() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const uint32_t queued = VELA_GetReceiveNum(kHandle, 0);
    const long grown = RssBytes() - before;
    VELA_CloseDevice(kHandle);
    Figure("memory.sent", sent);
    Figure("memory.queued", queued);
    Figure("memory.record_bytes", sizeof(TAVERLIN_ReceiveRecord));
    Figure("memory.bytes_per_record", static_cast<double>(grown) / std::max<uint32_t>(queued, 1));
}

// The line model of taverlin-sim, the bus offering half as much again as
// the line carries: what the library delivers beside what the line can
// carry, whether every record that left the converter arrived once, in order
// and whole, and the library's own counts beside the simulator's.
struct BusyRun {
    uint32_t baud;
    bool fd;
    // Records end by their length, not by the gap. Without the adapter a gap
    // of 20 ms keeps a simulator that the busy machine holds up for a moment
    // from looking like a line that fell silent in the middle of a record,
    // which no real UART does while it has bytes to send.
    uint32_t gap_ms = 20;
    // The host reads through the simulator's USB adapter, whose packets cut
    // records at any byte and pause the line for up to its latency timer.
    bool usb = false;
    // On a CAN FD bus: classic and CAN FD frames of varied lengths and
    // identifiers, each in a 69-byte record.
    bool mixed = false;
};

constexpr uint32_t kUsbPacketBytes = 62;  // a full-speed FTDI chip's payload
constexpr uint32_t kUsbLatencyMs = 16;    // its default latency timer

void BusyLine(const BusyRun& run) {
    const uint32_t record = run.fd ? 69 : 13;
    const double capacity = run.baud / 10.0 / record;  // 8N1
    const uint32_t offered = static_cast<uint32_t>(capacity * 1.5);
    const uint32_t seconds = g_quick ? 3 : 10;
    char ini_path[] = "/tmp/line_bench-XXXXXX";
    const int ini_fd = mkstemp(ini_path);
    const std::string forward = "mode=3\r\n" + GapText(run.gap_ms);
    const std::string can = run.fd ? "type=1\r\n" : "";
    const std::string uart = "baud=" + std::to_string(run.baud) + "\r\n";
    const std::string ini = IniText(forward, can, uart);
    if (ini_fd < 0 || write(ini_fd, ini.data(), ini.size()) != static_cast<ssize_t>(ini.size())) {
        std::fprintf(stderr, "line_bench: cannot write the simulator's INI file\n");
        std::exit(1);
    }
    close(ini_fd);
    taverlin::tools::ChildProcess sim;
    const std::string com = "TAVERLIN_COM" + std::to_string(kIndex) + "=";
    // The load waits until the library has started, which empties the line.
    std::vector<std::string> argv{TAVERLIN_SIM_PROGRAM, "--config", ini_path, "--com", std::to_string(kIndex),
                                  "--bus-load", std::to_string(offered), "--load-seconds", std::to_string(seconds),
                                  "--delay", "1000"};
    if (run.mixed) argv.push_back("--load-mix");
    if (run.usb) {
        for (const std::string& arg : {std::string("--usb-adapter"), std::string("--usb-packet"),
                                       std::to_string(kUsbPacketBytes), std::string("--usb-latency"),
                                       std::to_string(kUsbLatencyMs)})
            argv.push_back(arg);
    }
    if (!sim.Start(argv) ||
        !sim.WaitFor([&] { return sim.err().find('\n', sim.err().find(com)) != std::string::npos; }, 10000)) {
        std::fprintf(stderr, "line_bench: taverlin-sim did not start: %s\n", sim.err().c_str());
        std::exit(1);
    }
    const size_t at = sim.err().find(com) + com.size();
    setenv(com.substr(0, com.size() - 1).c_str(), sim.err().substr(at, sim.err().find('\n', at) - at).c_str(), 1);
    Start(forward, can, uart);

    constexpr const char* kOver = "(bus load over)";
    const auto over = [&] { return sim.err().find(kOver) != std::string::npos; };
    taverlin::sim::load::Tally tally;
    tally.pattern = run.mixed ? taverlin::sim::load::Pattern::kMixed : taverlin::sim::load::Pattern::kUniform;
    std::vector<TAVERLIN_ReceiveRecord> classic(4096);
    std::vector<TAVERLIN_FdReceiveRecord> fd_records(1024);
    int64_t first = 0, last = 0;
    const int64_t give_up = MonotonicNs() + (int64_t{seconds} + 30) * 1000000000;
    // After the load, half a second without a record ends the run.
    for (bool quiet = false; !(quiet && over()) && MonotonicNs() < give_up;) {
        const int32_t wait = over() ? 500 : 50;
        const uint32_t n = run.fd ? VELA_ReceiveFD(kHandle, fd_records.data(), 1024, wait)
                                  : VELA_Receive(kHandle, classic.data(), 4096, wait);
        quiet = n == 0;
        if (n != 0) {
            last = MonotonicNs();
            if (first == 0) first = last;
        }
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t id = (run.fd ? fd_records[i].frame.id : classic[i].frame.id) & 0x1FFFFFFFu;
            if (run.fd)
                tally.Add(id, fd_records[i].frame.data, fd_records[i].frame.len);
            else
                tally.Add(id, classic[i].frame.data, classic[i].frame.dlc);
        }
        if (!over()) sim.WaitFor(over, 1);
    }
    TAVERLIN_ChannelCounters counters{};
    const bool counted = VELA_ReadChannelCounters(kHandle, &counters) == 1;
    VELA_CloseDevice(kHandle);
    const std::string& err = sim.err();
    const size_t counts = err.rfind("offered=", err.find(kOver));
    const auto count = [&](const std::string& key) {
        const size_t found = err.find(key + "=", counts);
        return counts == std::string::npos || found == std::string::npos
                   ? -1.0
                   : std::atof(err.c_str() + found + key.size() + 1);
    };
    sim.Stop(10000);
    unlink(ini_path);

    // From the first record received to the last, while the line ran back to back.
    const double delivered = tally.received > 1 ? (tally.received - 1) / ((last - first) / 1e9) : 0;
    const std::string key = std::string("busy.") + (run.fd ? "fd" : "classic") + "." + std::to_string(run.baud) +
                            (run.usb ? ".usb" : "");
    Figure(key + ".seconds", seconds);
    Figure(key + ".gap_ms", run.gap_ms);
    Figure(key + ".mixed", run.mixed ? 1 : 0);
    if (run.usb) {
        Figure(key + ".usb_packet_bytes", kUsbPacketBytes);
        Figure(key + ".usb_latency_ms", kUsbLatencyMs);
    }
    Figure(key + ".capacity_per_s", capacity);
    Figure(key + ".offered_per_s", offered);
    Figure(key + ".delivered_per_s", delivered);
    Figure(key + ".ratio", delivered / capacity);
    Figure(key + ".sent", count("sent"));
    Figure(key + ".dropped", count("dropped"));
    Figure(key + ".merged", count("merged"));
    Figure(key + ".sim_latest_us", count("latest_us"));
    Figure(key + ".received", static_cast<double>(tally.received));
    Figure(key + ".damaged", static_cast<double>(tally.damaged));
    Figure(key + ".out_of_order", static_cast<double>(tally.out_of_order));
    Figure(key + ".records_decoded", counted ? static_cast<double>(counters.records_decoded) : -1.0);
    Figure(key + ".bytes_given_up", counted ? static_cast<double>(counters.bytes_given_up) : -1.0);
}

bool Wanted(const char* only, const char* section) { return only == nullptr || std::strcmp(only, section) == 0; }

}  // namespace

int main(int argc, char** argv) {
    const char* only = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            g_quick = true;
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::fprintf(stderr, "usage: line_bench [--quick] [--only latency|receive|transmit|idle|memory|busy]\n");
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    std::fprintf(stderr, "line_bench%s: measuring...\n", g_quick ? " --quick" : "");
    if (Wanted(only, "latency")) {
        for (uint32_t gap : {2u, 20u}) ReceiveLatency(true, gap);
        for (uint32_t gap : {1u, 2u, 10u}) ReceiveLatency(false, gap);
        const bench::ThreadHandoff handoff = bench::MeasureThreadHandoff(g_quick ? 500 : 3000);
        Figure("handoff.p50_ms", handoff.p50_ms);
        Figure("handoff.waiter_cpu_us", handoff.waiter_cpu_us);
    }
    if (Wanted(only, "receive")) {
        ReceiveThroughput(false);
        ReceiveThroughput(true);
    }
    if (Wanted(only, "transmit")) Transmit();
    if (Wanted(only, "idle")) IdleCpu();
    if (Wanted(only, "memory")) QueuedMemory();
    if (Wanted(only, "busy")) {
        for (uint32_t baud : {115200u, 921600u}) {
            BusyLine({baud, false});
            BusyLine({baud, true});
        }
        // Through the USB adapter at a gap of 2 ms, far shorter than the
        // adapter's pauses: the records keep their alignment by content alone.
        BusyLine({115200, false, 2, true});
        BusyLine({921600, true, 2, true, true});
    }
    return 0;
}
