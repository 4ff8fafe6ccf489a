// One client's connection: the greeting, the modes (no bus, BCM, raw,
// control), its commands, its cyclic send jobs, and its output (its
// statistics reports among it), held in a bounded buffer:
// a client that stops reading is dropped once the buffer is full, so that
// it never holds up the others or the converter.
#pragma once

#include <asio.hpp>
#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/frame_channel.h"
#include "server/bus_directory.h"
#include "server/bus_hub.h"
#include "server/refusal_log.h"
#include "server/statistics_reports.h"
#include "server/subscriptions.h"
#include "socketcand/command.h"
#include "socketcand/command_stream.h"

namespace taverlin::server {

class ClientSession : public FrameSource, public std::enable_shared_from_this<ClientSession> {
public:
    // Bytes of output a client may leave unread before it is dropped: some
    // thousands of frames, a fraction of a second of a busy bus, and the
    // frames held while the reply of rawmode settles.
    static constexpr size_t kOutputLimit = 1024 * 1024;

    // The client joins the hub of the bus it opens, one of `buses`.
    ClientSession(asio::ip::tcp::socket socket, BusDirectory& buses, std::string peer);

    // Greets the client, whom `buses` admitted, and begins to read.
    void Start();
    // Refuses the client with `why` and closes.
    void Refuse(std::string_view why);

    // The frames on the bus and their messages, for the client to see what
    // its mode lets through; `origin` is the source that sent them (a
    // client, a monitor page), none for frames received from the bus.
    void Deliver(const std::vector<tools::ReceivedFrame>& frames, const std::vector<std::string>& texts,
                 const FrameSource* origin);
    void Reply(std::string_view message) override;
    // A last message, then the connection ends once it is written.
    void Close(std::string_view why);

    const std::string& peer() const override { return peer_; }

private:
    enum class Mode { kNoBus, kBcm, kRaw, kControl };
    struct CyclicJob {
        tools::BusFrame frame;
        uint64_t interval_us = 0;
        std::unique_ptr<asio::steady_timer> timer;
    };

    void Read();
    void Handle(const socketcand::StreamItem& item);
    void Execute(const socketcand::Command& command);
    // < open name >: the client joins the bus's hub, or is closed with why
    // not.
    void Open(const std::string& name);
    // The error for a command that needs an open bus.
    std::string NoBus() const;
    void ExecuteCyclic(const socketcand::Command& command);
    void Tick(uint32_t id);
    void SetStatistics(uint64_t interval_us);
    // Whether job `id` is still the one whose timer is `timer`.
    bool HasJob(uint32_t id, const asio::steady_timer* timer) const;
    void Finish();
    void Linger();
    void Queue(std::string_view text);
    void Write();
    void Drop(const std::string& why);
    void End(const std::string& why);

    asio::ip::tcp::socket socket_;
    asio::steady_timer hold_;
    asio::steady_timer linger_;
    BusDirectory& buses_;
    BusHub* hub_ = nullptr;  // the bus it opened
    StatisticsReports statistics_;
    std::string peer_;
    socketcand::CommandStream stream_{socketcand::kLongestCommand};
    std::array<char, 4096> input_{};
    std::string outbox_;
    std::string writing_;
    bool admitted_ = false;
    bool held_ = false;
    bool closing_ = false;
    bool ended_ = false;
    // The client's end of file ends the session, logged once: a write that
    // fails after it is the same disconnect.
    bool disconnected_ = false;
    Mode mode_ = Mode::kNoBus;
    socketcand::FdForm fd_form_ = socketcand::FdForm::kCommon;  // < fdmode >: the first release's
    bool recv_own_ = false;  // < recvown >: its own frames come back to it
    bool tx_marks_ = false;  // < txmarks >: frames that clients sent end in "tx"
    Subscriptions subscriptions_;
    RefusalLog refusals_;
    std::map<uint32_t, CyclicJob> jobs_;
};

}  // namespace taverlin::server
