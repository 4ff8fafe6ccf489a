#include "server/monitor/log_download.h"

#include <utility>

#include "common/can_text.h"
#include "server/monitor/monitor_core.h"
#include "server/monitor/response_headers.h"
#include "server/server_log.h"

namespace taverlin::server::monitor {

void AppendLogLines(const TraceRing& ring, uint64_t& next, uint64_t end, size_t most,
                    const std::vector<std::string>& buses, std::string& out) {
    for (size_t i = 0; i < most && next < end; ++i, ++next) {
        const MonitoredFrame& frame = ring.at(next);
        out += tools::FormatLogLine(frame.micros, buses[frame.bus], frame.frame);
        out += '\n';
    }
}

LogDownload::LogDownload(tcp::socket socket, MonitorCore& core, Slot slot, std::string peer)
    : socket_(std::move(socket)),
      stall_(socket_.get_executor()),
      core_(core),
      slot_(std::move(slot)),
      peer_(std::move(peer)) {}

void LogDownload::Start() {
    const TraceRing& ring = core_.ring();
    next_ = ring.first();
    end_ = ring.next();
    header_.result(http::status::ok);
    header_.version(11);
    MarkResponse(header_, "text/plain; charset=utf-8");
    header_.set(http::field::content_disposition, "attachment; filename=\"" + core_.log_name() + "\"");
    // The page says how many older frames the server no longer had.
    header_.set("X-Frames-Let-Go", std::to_string(next_));
    header_.chunked(true);
    header_.keep_alive(false);
    serializer_.emplace(header_);
    Watch();
    http::async_write_header(socket_, *serializer_, [this, self = shared_from_this()](beast::error_code failed, size_t) {
        if (failed) {
            End("");
            return;
        }
        WritePiece();
    });
}

void LogDownload::WritePiece() {
    const TraceRing& ring = core_.ring();
    if (next_ < ring.first()) {
        End("it fell behind the bus, and frames it had still to write were let go");
        return;
    }
    Watch();
    const auto written = [this, self = shared_from_this()](beast::error_code failed, size_t) {
        if (failed) {
            End("");
            return;
        }
        WritePiece();
    };
    if (next_ == end_) {
        net::async_write(socket_, http::make_chunk_last(), [this, self = shared_from_this()](beast::error_code, size_t) {
            stall_.cancel();
            beast::error_code ignored;
            socket_.shutdown(tcp::socket::shutdown_send, ignored);
        });
        return;
    }
    piece_.clear();
    AppendLogLines(ring, next_, end_, kFramesPerPiece, core_.bus_names(), piece_);
    net::async_write(socket_, http::make_chunk(net::buffer(piece_)), written);
}

void LogDownload::Watch() {
    stall_.expires_after(kStallLimit);
    stall_.async_wait([this, self = shared_from_this()](beast::error_code cancelled) {
        if (!cancelled) End("it took nothing for " + std::to_string(kStallLimit.count()) + " s");
    });
}

void LogDownload::End(const std::string& why) {
    if (ended_) return;
    ended_ = true;
    if (!why.empty()) Log("monitor: the download to " + peer_ + " was cut off: " + why);
    stall_.cancel();
    slot_ = Slot();
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
}

}  // namespace taverlin::server::monitor
