// End-to-end figures through a pseudo-terminal: a child process plays the
// converter on the master side, the library drives the slave side through its
// public API. Prints one table with the line-rate limits beside the figures.
//   line_bench [--quick]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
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

#include "taverlin.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kType = TAVERLIN_DEVICE_TYPE;
constexpr uint32_t kIndex = 7;
constexpr uint32_t kHandle = (kType << 16) | (kIndex << 8);
bool g_quick = false;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long RssBytes() {
    FILE* statm = fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    long pages = 0, resident = 0;
    if (fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(statm);
    return resident * sysconf(_SC_PAGESIZE);
}

void WriteAll(int fd, const uint8_t* bytes, size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, bytes, length);
        if (n > 0) {
            bytes += n;
            length -= static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return;
        } else {
            pollfd out{fd, POLLOUT, 0};
            poll(&out, 1, 100);
        }
    }
}

void SleepUntil(Clock::time_point when) {
    while (Clock::now() < when) std::this_thread::sleep_until(when);
}

// One pseudo-terminal whose slave the library opens as COM<kIndex>.
struct Line {
    int master = -1;
    int slave = -1;
    Line() {
        char name[128];
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            perror("openpty");
            exit(1);
        }
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        setenv(("TAVERLIN_COM" + std::to_string(kIndex)).c_str(), name, 1);
    }
    ~Line() {
        close(master);
        close(slave);
    }
};

bool Configure(const std::string& forward, const std::string& can = "") {
    const std::string ini = "[UART]\r\n[CAN]\r\n" + can + "[FORWARD]\r\n" + forward;
    TAVERLIN_ReferenceData text{static_cast<uint32_t>(ini.size()), ini.data()};
    return VELA_SetReference(kType, kIndex, 0, TAVERLIN_REFERENCE_TEXT, &text) == 1;
}

bool Start(const std::string& forward, const std::string& can = "") {
    return Configure(forward, can) && VELA_OpenDevice(kType, kIndex, 0) == kHandle &&
           VELA_StartCAN(kHandle) == 1;
}

std::vector<uint8_t> FormatRecords(uint32_t count, bool fd, uint32_t first_sequence) {
    const size_t size = fd ? 69 : 13;
    std::vector<uint8_t> bytes(count * size, 0);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* r = &bytes[i * size];
        r[0] = fd ? 0x3F : 0x08;
        const uint32_t sequence = first_sequence + i;
        r[5] = static_cast<uint8_t>(sequence >> 24);
        r[6] = static_cast<uint8_t>(sequence >> 16);
        r[7] = static_cast<uint8_t>(sequence >> 8);
        r[8] = static_cast<uint8_t>(sequence);
    }
    return bytes;
}

struct Row {
    std::string name;
    std::string figure;
    std::string target;
    std::string verdict;
};
std::vector<Row> g_rows;

void Report(const std::string& name, const std::string& figure, const std::string& target,
            bool met) {
    g_rows.push_back({name, figure, target, met ? "met" : "MISSED"});
    std::fprintf(stderr, "  %-44s %s\n", name.c_str(), figure.c_str());
}

std::string Format(const char* format, double a, double b = 0, double c = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t at = static_cast<size_t>(p * (values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// From the converter's write of one record to the return of a waiting receive.
void ReceiveLatency(uint32_t gap_ms) {
    Line line;
    if (!Start("mode=3\r\nuart_frame_timeout=" + std::to_string(gap_ms) + "\r\n")) {
        std::fprintf(stderr, "cannot start the device\n");
        exit(1);
    }
    const uint32_t bursts = g_quick ? 200 : 1000;
    std::vector<double> latencies_ms;
    const std::vector<uint8_t> record = FormatRecords(1, false, 0);
    TAVERLIN_ReceiveRecord received;
    for (uint32_t i = 0; i < bursts; ++i) {
        const auto written = Clock::now();
        WriteAll(line.master, record.data(), record.size());
        if (VELA_Receive(kHandle, &received, 1, 2000) != 1) {
            std::fprintf(stderr, "lost a frame in the latency run\n");
            break;
        }
        latencies_ms.push_back(Seconds(Clock::now() - written) * 1000.0);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    VELA_CloseDevice(kHandle);
    const double p50 = Percentile(latencies_ms, 0.50), p99 = Percentile(latencies_ms, 0.99);
    Report("receive latency, gap " + std::to_string(gap_ms) + " ms (p50 / p99)",
           Format("%.3f / %.3f ms over %.0f bursts", p50, p99, double(latencies_ms.size())),
           Format("p50 <= %.1f, p99 <= %.1f ms", gap_ms + 0.5, gap_ms + 2.0),
           p50 <= gap_ms + 0.5 && p99 <= gap_ms + 2.0);
}

// The converter child: bursts of `per_burst` records, each after just over
// the gap since the previous one. The bytes are made before the fork, so the
// child only writes and sleeps (allocating after a fork of a threaded process
// could deadlock).
pid_t StartConverter(int master, uint32_t bursts, uint32_t per_burst, bool fd, uint32_t gap_ms) {
    const std::vector<uint8_t> all = FormatRecords(bursts * per_burst, fd, 0);
    const size_t burst_bytes = size_t(per_burst) * (fd ? 69 : 13);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const auto spacing = std::chrono::microseconds(gap_ms * 1000 + 400);
    auto next = Clock::now();
    for (uint32_t b = 0; b < bursts; ++b) {
        SleepUntil(next);
        WriteAll(master, all.data() + b * burst_bytes, burst_bytes);
        next = Clock::now() + spacing;
    }
    _exit(0);
}

struct ThroughputResult {
    double frames_per_second = 0;
    double sent_per_second = 0;
    uint64_t received = 0;
    uint64_t sent = 0;
    bool in_order = true;
    double cpu_us_per_frame = 0;
};

ThroughputResult ReceiveThroughput(bool fd) {
    Line line;
    const uint32_t gap_ms = 2;
    if (!Start("mode=3\r\nuart_frame_timeout=2\r\n", fd ? "type=1\r\n" : "")) exit(1);
    const uint32_t per_burst = fd ? 74 : 393;
    const uint32_t bursts = g_quick ? 150 : 600;
    ThroughputResult result;
    result.sent = uint64_t(per_burst) * bursts;
    const double cpu_before = CpuSeconds();
    const auto start = Clock::now();
    const pid_t converter = StartConverter(line.master, bursts, per_burst, fd, gap_ms);
    std::vector<TAVERLIN_ReceiveRecord> classic(4096);
    std::vector<TAVERLIN_FdReceiveRecord> fd_records(1024);
    uint64_t expected = 0;
    auto last_frame = start;
    while (result.received < result.sent) {
        uint32_t n = fd ? VELA_ReceiveFD(kHandle, fd_records.data(), 1024, 500)
                        : VELA_Receive(kHandle, classic.data(), 4096, 500);
        if (n == 0) break;
        last_frame = Clock::now();
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* d = fd ? fd_records[i].frame.data : classic[i].frame.data;
            const uint32_t sequence = (uint32_t(d[0]) << 24) | (d[1] << 16) | (d[2] << 8) | d[3];
            if (sequence != expected) result.in_order = false;
            ++expected;
        }
        result.received += n;
    }
    int status = 0;
    waitpid(converter, &status, 0);
    const double elapsed = Seconds(last_frame - start);
    result.cpu_us_per_frame = (CpuSeconds() - cpu_before) * 1e6 / std::max<uint64_t>(result.received, 1);
    result.frames_per_second = result.received / elapsed;
    result.sent_per_second = result.sent / elapsed;
    VELA_CloseDevice(kHandle);
    return result;
}

// Frames per second through VELA_Transmit, and the mean time of one write.
double TransmitRate(uint32_t gap_ms, double* write_ms) {
    Line line;
    if (!Start("mode=3\r\nuart_frame_timeout=" + std::to_string(gap_ms) + "\r\n")) exit(1);
    std::atomic<bool> done{false};
    std::thread drain([&] {
        uint8_t buffer[65536];
        while (!done) {
            pollfd in{line.master, POLLIN, 0};
            if (poll(&in, 1, 50) > 0 && read(line.master, buffer, sizeof buffer) < 0) break;
        }
    });
    const uint32_t frames = gap_ms == 0 ? (g_quick ? 50000 : 200000) : (g_quick ? 300 : 1500);
    std::vector<TAVERLIN_TransmitRecord> batch(100);
    for (auto& record : batch) {
        record.frame.id = 0x123;
        record.frame.dlc = 8;
    }
    const auto start = Clock::now();
    uint32_t sent = 0;
    while (sent < frames) sent += VELA_Transmit(kHandle, batch.data(), 100);
    const double elapsed = Seconds(Clock::now() - start);
    done = true;
    drain.join();
    VELA_CloseDevice(kHandle);
    if (write_ms) *write_ms = elapsed * 1000.0 / sent;
    return sent / elapsed;
}

void IdleCpu() {
    Line line;
    if (!Start("mode=3\r\n")) exit(1);
    const double seconds = g_quick ? 2.0 : 5.0;
    const double before = CpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double share = (CpuSeconds() - before) / seconds * 100.0;
    VELA_CloseDevice(kHandle);
    Report("CPU while started on a silent line", Format("%.4f %% of one core over %.0f s", share, seconds),
           "< 0.1 %", share < 0.1);
}

void QueuedMemory() {
    Line line;
    if (!Start("mode=3\r\nuart_frame_timeout=2\r\n")) exit(1);
    const uint32_t records = g_quick ? 200000 : 1000000;
    const long before = RssBytes();
    const uint32_t per_burst = 393;
    const uint32_t bursts = (records + per_burst - 1) / per_burst;
    const pid_t converter = StartConverter(line.master, bursts, per_burst, false, 2);
    int status = 0;
    waitpid(converter, &status, 0);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (VELA_GetReceiveNum(kHandle, 0) < bursts * per_burst && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const uint32_t queued = VELA_GetReceiveNum(kHandle, 0);
    const double per_record = double(RssBytes() - before) / std::max<uint32_t>(queued, 1);
    VELA_CloseDevice(kHandle);
    Report("memory per queued record", Format("%.1f bytes (%.0f records waiting, record 24 B)", per_record, queued),
           "informative", queued == bursts * per_burst);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) g_quick |= std::strcmp(argv[i], "--quick") == 0;
    signal(SIGPIPE, SIG_IGN);
    std::fprintf(stderr, "line_bench%s: measuring...\n", g_quick ? " --quick" : "");

    for (uint32_t gap : {1u, 2u, 10u}) ReceiveLatency(gap);

    double capacity_classic = 0, capacity_fd = 0;
    for (bool fd : {false, true}) {
        const ThroughputResult r = ReceiveThroughput(fd);
        const char* kind = fd ? "CAN FD (69-byte records)" : "classic (13-byte records)";
        Report(std::string("receive throughput, ") + kind,
               Format("%.0f frames/s = %.1f %% of sent, lost %.0f", r.frames_per_second,
                      100.0 * r.received / std::max<uint64_t>(r.sent, 1), double(r.sent - r.received)),
               ">= 95 % of sent, none lost, in order",
               r.received == r.sent && r.in_order && r.frames_per_second >= 0.95 * r.sent_per_second);
        Report(std::string("CPU per received frame, ") + kind,
               Format("%.3f us (%.0f ms per 100,000 frames)", r.cpu_us_per_frame, r.cpu_us_per_frame * 100.0),
               "<= 1 us", r.cpu_us_per_frame <= 1.0);
        (fd ? capacity_fd : capacity_classic) = 1e6 / std::max(r.cpu_us_per_frame, 1e-3);
    }

    double write_ms = 0;
    const double rate0 = TransmitRate(0, &write_ms);
    Report("transmit, gap 0", Format("%.0f frames/s (%.4f ms per write)", rate0, write_ms),
           ">= 100,000 frames/s", rate0 >= 100000);
    const double rate2 = TransmitRate(2, nullptr);
    const double limit2 = 1000.0 / (2.0 + write_ms);
    Report("transmit, gap 2 ms", Format("%.1f frames/s = %.1f %% of the pacing limit %.1f", rate2, 100 * rate2 / limit2, limit2),
           ">= 95 % of 1 / (gap + write time)", rate2 >= 0.95 * limit2);

    IdleCpu();
    QueuedMemory();

    std::printf("\n%-52s | %-58s | %-36s | %s\n", "figure", "measured", "target", "");
    std::printf("%s\n", std::string(160, '-').c_str());
    for (const Row& row : g_rows) {
        std::printf("%-52s | %-58s | %-36s | %s\n", row.name.c_str(), row.figure.c_str(), row.target.c_str(),
                    row.verdict.c_str());
    }
    std::printf("\nline-rate limit (10 bits per byte) and the library's decode capacity (1 / CPU per frame):\n");
    std::printf("%-10s | %-22s | %-22s | %-18s | %-18s\n", "baud", "13-byte records/s", "69-byte records/s",
                "ratio classic", "ratio CAN FD");
    for (double baud : {115200.0, 921600.0, 2000000.0}) {
        const double classic = baud / 10.0 / 13.0, fd = baud / 10.0 / 69.0;
        std::printf("%-10.0f | %-22.0f | %-22.0f | %-18.1f | %-18.1f\n", baud, classic, fd,
                    capacity_classic / classic, capacity_fd / fd);
    }
    return 0;
}
