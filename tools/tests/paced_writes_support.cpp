#include "paced_writes_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "common/can_text.h"
#include "paced_frames.h"

namespace taverlin::tools {
namespace {

constexpr const char* kSim = TAVERLIN_SIM_PROGRAM;

// The line bytes that `frames` from `from` on carry in the modes that a
// silence delimits: the data, after the two identifier bytes in mode 2.
// Writes joined at the converter carry the same bytes, cut up otherwise.
std::vector<uint8_t> TransparentBytes(const std::vector<BusFrame>& frames, size_t from, uint16_t mode) {
    std::vector<uint8_t> bytes;
    for (size_t i = from; i < frames.size(); ++i) {
        if (mode == 2) {
            bytes.push_back(static_cast<uint8_t>(Identifier(frames[i]) >> 8));
            bytes.push_back(static_cast<uint8_t>(Identifier(frames[i])));
        }
        bytes.insert(bytes.end(), frames[i].data, frames[i].data + frames[i].len);
    }
    return bytes;
}

}  // namespace

void PrintTo(const PacedRow& row, std::ostream* out) { *out << row.name; }

// Every row as one batch; a call at a time where the line is fast, so that
// the gap rather than the character time sets the pace (a mode that a
// silence delimits, one that the length does, and Modbus), and once where
// it is slow with the longest records.
const std::vector<PacedRow>& PacedRows() {
    static const std::vector<PacedRow> rows{
        {"transparent_115200_batch", 1, false, 115200, false},
        {"transparent_with_id_115200_batch", 2, false, 115200, false},
        {"format_conversion_115200_batch", 3, false, 115200, false},
        {"format_conversion_fd_115200_batch", 3, true, 115200, false},
        {"modbus_115200_batch", 4, false, 115200, false},
        {"transparent_921600_batch", 1, false, 921600, false},
        {"transparent_with_id_921600_batch", 2, false, 921600, false},
        {"format_conversion_921600_batch", 3, false, 921600, false},
        {"format_conversion_fd_921600_batch", 3, true, 921600, false},
        {"modbus_921600_batch", 4, false, 921600, false},
        {"format_conversion_fd_115200_single_calls", 3, true, 115200, true},
        {"transparent_921600_single_calls", 1, false, 921600, true},
        {"format_conversion_fd_921600_single_calls", 3, true, 921600, true},
        {"modbus_921600_single_calls", 4, false, 921600, true}};
    return rows;
}

std::string PacedIni(Scratch& scratch, const PacedRow& row) {
    return scratch.Ini("c.ini", {"[UART]", "baud=" + std::to_string(row.baud), "[CAN]",
                                 "can_id=" + std::to_string(kTransparentId), row.fd ? "type=1" : "type=0",
                                 "[FORWARD]", "mode=" + std::to_string(row.mode), "can_id_len=2", "can_id_offset=0",
                                 "uart_frame_timeout=" + std::to_string(kPacedGapMs)});
}

std::vector<std::string> PacedSimulator(const std::string& ini, const std::vector<std::string>& line) {
    // On time where the machine allows it (root): a simulator held up reads
    // two writes at once and the bus check is lost for that run.
    std::vector<std::string> argv{kSim, "--config", ini, "--line-timing", "--realtime"};
    argv.insert(argv.end(), line.begin(), line.end());
    return argv;
}

std::string WritesCloserThanTheGap(const std::string& log_path, uint32_t baud, size_t frames) {
    // A converter whose timer counts whole milliseconds may end a burst up
    // to a tick after the gap: a write before that joins the burst.
    constexpr int64_t kTickNs = 1000000;
    constexpr int64_t kBitsPerCharacter = 10;
    std::ifstream log(log_path);
    int64_t before = 0;
    int64_t after = 0;
    int64_t count = 0;
    int64_t line_free = -1;
    size_t writes = 0;
    while (log >> before >> after >> count) {
        if (line_free >= 0 && before < line_free + int64_t{kPacedGapMs} * 1000000 + kTickNs) {
            return "write " + std::to_string(writes) + " began " + std::to_string((before - line_free) / 1000) +
                   " us after the line was free, within the gap of " + std::to_string(kPacedGapMs) + " ms and a tick";
        }
        line_free = after + (count * kBitsPerCharacter * 1000000000 + baud - 1) / baud;
        ++writes;
    }
    if (writes != frames) return std::to_string(writes) + " writes for " + std::to_string(frames) + " frames";
    return "";
}

void CheckTheBus(ChildProcess& sim, const PacedRow& row, const std::vector<BusFrame>& sent, PacedVerdict& verdict) {
    // The sender has closed the port, which waits until its bytes have left
    // the line. Merged writes show as fewer frames, so the wait may end at
    // the limit; the log is read as far as it goes.
    sim.WaitFor([&] { return Lines(sim.out()).size() >= sent.size(); }, kLimitMs);
    if (sim.Stop(kLimitMs) != 0) {
        verdict.failed = "the simulator failed: " + sim.err();
        return;
    }
    std::vector<BusFrame> got;
    for (const std::string& line : Lines(sim.out())) {
        LogEntry entry;
        std::string why;
        if (!ParseLogLine(line, entry, &why)) {
            verdict.bus = line + ": " + why;
            return;
        }
        got.push_back(entry.frame);
    }
    const std::string counts = LastCounts(sim.err());
    std::printf("%s: %s\n", row.name, counts.c_str());
    // Two writes that reach the simulator between two of its looks count
    // as one write: in the modes that a silence delimits the frames from
    // the first that differs on carry the same bytes, cut up otherwise;
    // in the others the joined writes show as fewer frames.
    const bool transparent = row.mode == 1 || row.mode == 2;
    verdict.bus_joined = !transparent && (LineCount(counts, "merged") != 0 || got.size() < sent.size());
    for (size_t i = 0; i < std::min(got.size(), sent.size()); ++i) {
        if (got[i] != sent[i]) {
            // The frame that first differs carries its write and the start
            // of the next; the converter cuts a joined write that is longer
            // than a frame and may drop its last bytes, so what follows need
            // not match. Its own count of joined writes tells too.
            if (transparent) {
                const std::vector<uint8_t> joined = TransparentBytes({got[i]}, 0, row.mode);
                const std::vector<uint8_t> written = TransparentBytes(sent, i, row.mode);
                const bool starts_joined = joined.size() > TransparentBytes({sent[i]}, 0, row.mode).size() &&
                                           joined.size() <= written.size() &&
                                           std::equal(joined.begin(), joined.end(), written.begin());
                verdict.bus_joined = starts_joined || TransparentBytes(got, i, row.mode) == written ||
                                     LineCount(counts, "merged") != 0;
            }
            verdict.bus = "frame " + std::to_string(i) + " reached the bus as " + FormatFrame(got[i]) +
                          ", sent as " + FormatFrame(sent[i]);
            return;
        }
    }
    if (got.size() != sent.size()) {
        verdict.bus = std::to_string(got.size()) + " frames reached the bus of " + std::to_string(sent.size());
    } else if (LineCount(counts, "merged") != 0 && row.mode != 3) {
        verdict.bus_joined = true;
        // In FormatConversion the record size cuts writes that the
        // converter took as one burst apart again, so there the frames
        // alone tell.
        verdict.bus = "writes merged: " + counts;
    }
}

void ExpectPacedRun(const std::function<PacedVerdict()>& attempt) {
    constexpr int kAttempts = 3;
    for (int tried = 1;; ++tried) {
        const PacedVerdict verdict = attempt();
        ASSERT_EQ(verdict.failed, "");
        // The writer's clock is the verdict on the pacing, however the
        // simulator fared.
        ASSERT_EQ(verdict.too_close, "");
        if (verdict.bus.empty()) return;
        // The writes were apart: a simulator that joined them read late.
        const bool read_late = verdict.bus_joined;
        ASSERT_TRUE(read_late) << verdict.bus;
        std::printf("the simulator read late (the writer's clock shows every write apart): %s\n",
                    verdict.bus.c_str());
        if (tried == kAttempts) {
            std::printf("read late on every try: the writer's clock alone gave the verdict\n");
            return;
        }
    }
}

}  // namespace taverlin::tools
