#include "receive/receive_assembler.h"

#include "receive/chunk_decoder.h"

namespace taverlin {

namespace {

// Any other mode value, known or not, takes the burst route.
bool IsRecordFramed(const ConverterConfig& config) {
    return config.forward.mode == static_cast<uint16_t>(ForwardMode::kFormatConversion);
}

// The list of `lists` that holds the records of `like`.
std::vector<ReceiveRecord>& ListLike(DecodedRecords& lists, const std::vector<ReceiveRecord>&) {
    return lists.classic;
}
std::vector<FdReceiveRecord>& ListLike(DecodedRecords& lists, const std::vector<FdReceiveRecord>&) {
    return lists.fd;
}

}  // namespace

void ReceiveAssembler::EndBurst(const ReceiveClock& clock, DecodedRecords& out) {
    if (burst_.empty()) return;
    // The settings saved when the burst began choose the list, so a change of CAN type during the
    // burst does not split its frames over both lists.
    if (burst_config_.can.type == 0) {
        std::vector<ReceiveRecord>& frames = burst_frames_.classic;
        DecodeChunk(burst_.data(), burst_.size(), burst_config_, clock, frames, &burst_not_carried_);
        burst_records_ += frames.size();
        out.classic.insert(out.classic.end(), frames.begin(), frames.end());
    } else {
        std::vector<FdReceiveRecord>& frames = burst_frames_.fd;
        DecodeFdChunk(burst_.data(), burst_.size(), burst_config_, clock, frames);
        burst_records_ += frames.size();
        out.fd.insert(out.fd.end(), frames.begin(), frames.end());
    }
    burst_.clear();
}

void ReceiveAssembler::UseSettings(const ConverterConfig& config) {
    const bool record_framed = IsRecordFramed(config);
    if (record_framed == record_framed_) return;
    // What came before the switch is no guide to where records begin.
    stream_.BeginAnew();
    record_framed_ = record_framed;
}

void ReceiveAssembler::Arrived(const uint8_t* bytes, size_t count, const ConverterConfig& config,
                               const ReceiveClock& clock, DecodedRecords& out) {
    out.classic.clear();
    out.fd.clear();
    UseSettings(config);
    if (record_framed_) {
        // A burst gathered before the switch is decoded as it would have been.
        EndBurst(clock, out);
        if (config.can.type == 0) {
            TellStream(bytes, count, LinePause::kQuiet, clock, out.classic);
        } else {
            TellStream(bytes, count, LinePause::kQuiet, clock, out.fd);
        }
        return;
    }
    stream_.LineBusy();
    if (burst_.empty()) burst_config_ = config;
    while (count > 0) {
        const size_t room = kBurstLimit - burst_.size();
        const size_t take = count < room ? count : room;
        burst_.insert(burst_.end(), bytes, bytes + take);
        bytes += take;
        count -= take;
        if (burst_.size() == kBurstLimit) EndBurst(clock, out);
    }
}

void ReceiveAssembler::Paused(LinePause pause, const ConverterConfig& config, const ReceiveClock& clock,
                              DecodedRecords& out) {
    out.classic.clear();
    out.fd.clear();
    UseSettings(config);
    if (pause == LinePause::kQuiet) EndBurst(clock, out);
    if (!record_framed_) return;
    if (config.can.type == 0) {
        TellStream(nullptr, 0, pause, clock, out.classic);
    } else {
        TellStream(nullptr, 0, pause, clock, out.fd);
    }
}

PauseWanted ReceiveAssembler::Wanted() const {
    if (!burst_.empty()) return PauseWanted::kQuiet;
    return record_framed_ ? stream_.Wanted() : PauseWanted::kNone;
}

template <typename Record>
void ReceiveAssembler::TellStream(const uint8_t* bytes, size_t count, LinePause pause, const ReceiveClock& clock,
                                  std::vector<Record>& out) {
    // The stream empties the list it fills: a burst decoded just before
    // keeps its frames in front.
    std::vector<Record>& records = out.empty() ? out : ListLike(burst_frames_, out);
    if (bytes != nullptr) {
        stream_.Feed(bytes, count, clock.Now(), records);
    } else {
        stream_.Pause(pause, records);
    }
    if (&records != &out) out.insert(out.end(), records.begin(), records.end());
}

void ReceiveAssembler::BreakOff() {
    bursts_given_up_ += burst_.size();
    burst_.clear();
    stream_.BreakOff();
}

AssemblerCounts ReceiveAssembler::counts() const {
    const StreamCounts& stream = stream_.counts();
    AssemblerCounts counts;
    counts.records = stream.records + burst_records_;
    counts.bytes_given_up = stream.bytes_given_up + bursts_given_up_;
    counts.not_carried = burst_not_carried_;
    counts.boundary_changes = stream.boundary_changes;
    counts.undecided_boundaries = stream.undecided_boundaries;
    counts.wrong_record_size = stream.wrong_record_size;
    return counts;
}

}  // namespace taverlin
