#include "mqtt/frame_batcher.h"

#include <utility>

namespace taverlin::mqtt {

FrameBatcher::FrameBatcher(std::string bus, size_t most_bytes, int64_t longest_wait_us)
    : most_bytes_(most_bytes), longest_wait_us_(longest_wait_us) {
    gathering_.bus = std::move(bus);
}

void FrameBatcher::Add(const tools::ReceivedFrame& frame, int64_t now_us, std::vector<FrameBatch>& done) {
    const size_t size = EncodedSize(frame);
    if (!gathering_.frames.empty() && bytes_ + size > most_bytes_) Close(done);
    if (gathering_.frames.empty()) {
        first_us_ = now_us;
        bytes_ = kBatchHeaderBytes + gathering_.bus.size();
    }
    gathering_.frames.push_back(frame);
    bytes_ += size;
    Flush(now_us, false, done);
}

void FrameBatcher::Flush(int64_t now_us, bool all, std::vector<FrameBatch>& done) {
    if (gathering_.frames.empty()) return;
    if (all || now_us - first_us_ >= longest_wait_us_) Close(done);
}

std::optional<int64_t> FrameBatcher::due() const {
    if (gathering_.frames.empty()) return std::nullopt;
    return first_us_ + longest_wait_us_;
}

void FrameBatcher::Close(std::vector<FrameBatch>& done) {
    gathering_.sequence = next_sequence_++;
    done.push_back(gathering_);
    gathering_.frames.clear();
    bytes_ = 0;
}

}  // namespace taverlin::mqtt
