// The download of the kept frames of every bus as one candump -L log
// (/candump.log), each line's interface its frame's bus, in the ring's time
// order. It is written from the trace ring as it goes, kFramesPerPiece lines
// at a time in HTTP chunks: the next piece is made once the socket took the one
// before, so a download holds one piece, whatever the history. A client
// that takes nothing for kStallLimit is dropped; a download slower than the
// bus turns the ring over is cut off (the client sees an unfinished body,
// not a log with a hole in it).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/monitor/slot_count.h"
#include "server/monitor/trace_ring.h"
#include "server/monitor/web.h"

namespace taverlin::server::monitor {

class MonitorCore;

// The log lines of the ring's frames from `next` on, before `end` and
// `most` at most, each naming its bus as `buses` does; `next` moves past
// them.
//   bus 1 of {"can0", "can1"}, 123#1122 at 1 s -> "(1.000000) can1 123#1122\n"
void AppendLogLines(const TraceRing& ring, uint64_t& next, uint64_t end, size_t most,
                    const std::vector<std::string>& buses, std::string& out);

class LogDownload : public std::enable_shared_from_this<LogDownload> {
public:
    static constexpr size_t kFramesPerPiece = 256;
    static constexpr auto kStallLimit = std::chrono::seconds(10);

    // `slot` is the download's place among those the monitor serves.
    LogDownload(tcp::socket socket, MonitorCore& core, Slot slot, std::string peer);
    void Start();

private:
    void WritePiece();
    // Each write must end within kStallLimit. The download's own timer, not
    // the stream's: a write that Wine never completes once its socket is
    // closed would keep the stream's hold on the slot.
    void Watch();
    void End(const std::string& why);

    tcp::socket socket_;
    net::steady_timer stall_;
    bool ended_ = false;
    MonitorCore& core_;
    Slot slot_;
    std::string peer_;
    http::response<http::empty_body> header_;
    std::optional<http::response_serializer<http::empty_body>> serializer_;
    std::string piece_;
    uint64_t next_ = 0;
    uint64_t end_ = 0;
};

}  // namespace taverlin::server::monitor
