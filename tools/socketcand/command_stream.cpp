#include "socketcand/command_stream.h"

namespace taverlin::socketcand {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

void CommandStream::Feed(const char* bytes, size_t count, std::vector<StreamItem>& items) {
    using Kind = StreamItem::Kind;
    for (size_t i = 0; i < count && !closed_; ++i) {
        const char c = bytes[i];
        if (!inside_) {
            if (c == '<') {
                inside_ = true;
                in_garbage_ = false;
                pending_.clear();
            } else if (!IsSpace(c) && !in_garbage_) {
                // One report per run of stray bytes, so that a flood of them
                // costs the client one reply, not one per byte.
                in_garbage_ = true;
                items.push_back({Kind::kGarbage, {}});
            }
        } else if (c == '>') {
            inside_ = false;
            items.push_back({Kind::kCommand, pending_});
            pending_.clear();
        } else if (c == '<') {
            items.push_back({Kind::kGarbage, {}});
            pending_.clear();
        } else if (pending_.size() >= longest_) {
            closed_ = true;
            pending_.clear();
            items.push_back({Kind::kOverlong, {}});
        } else {
            pending_.push_back(c);
        }
    }
}

}  // namespace taverlin::socketcand
