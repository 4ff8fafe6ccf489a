#include "mqtt/send_source.h"

#include <utility>

#include "mqtt/frame_batch.h"
#include "server/server_log.h"
#include "socketcand/messages.h"

namespace taverlin::mqtt {

SendSource::SendSource(const std::string& prefix, const std::string& bus, Submit submit, Outbox& outbox,
                       MqttClient& client)
    : bus_(bus),
      topic_(prefix + "/" + bus + "/send"),
      refusals_topic_(prefix + "/" + bus + "/refusals"),
      submit_(std::move(submit)),
      outbox_(outbox),
      client_(client) {}

SendSource::~SendSource() {
    const std::string unlogged = refusals_.Unlogged();
    if (!unlogged.empty()) server::Log(peer_ + " " + bus_ + " " + unlogged);
}

void SendSource::Take(const InMessage& message) {
    if (message.retained) {
        Reply(socketcand::ErrorMessage("a retained message on " + topic_ +
                                       " is not sent: publish the frames to send without the retain flag"));
        return;
    }
    FrameBatch batch;
    std::string error;
    if (!DecodeBatch(message.payload.data(), message.payload.size(), batch, error)) {
        Reply(socketcand::ErrorMessage("message on " + topic_ + " not sent: " + error));
        return;
    }
    const std::shared_ptr<server::FrameSource> self = shared_from_this();
    for (const tools::ReceivedFrame& frame : batch.frames) submit_(frame.frame, self);
}

void SendSource::Reply(std::string_view message) {
    std::string error;
    if (!socketcand::ParseErrorMessage(message, error)) return;
    const std::string line = refusals_.Note(server::RefusalLog::Clock::now(), error);
    if (!line.empty()) server::Log(peer_ + " " + bus_ + " " + line);
    OutMessage refusal;
    refusal.topic = refusals_topic_;
    refusal.payload.assign(message.begin(), message.end());
    outbox_.Put(std::move(refusal));
    client_.Wake();
}

}  // namespace taverlin::mqtt
