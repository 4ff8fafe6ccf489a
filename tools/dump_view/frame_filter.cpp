/*
 * Reads candump-style filter lists into masked comparisons and applies them to frames. Add may be
 * called more than once and its filters pile up; Passes builds a frame's SocketCAN identifier word
 * and tests it against them, and Text writes them back in a form that Add reads. One `joined_`
 * flag serves the whole set, so a "j" in one list also joins the filters of the others.
 */
#include "dump_view/frame_filter.h"

#include <algorithm>
#include <cstdio>

#include "common/can_text.h"

namespace taverlin::tools {
namespace {

bool ParseOne(std::string_view text, IdFilter& filter) {
    const size_t split = text.find_first_of(":~");
    if (split == std::string_view::npos) return false;
    const std::string_view id = text.substr(0, split);
    if (!ParseHex(id, 8, filter.id) || !ParseHex(text.substr(split + 1), 8, filter.mask)) return false;
    // candump's rule: an identifier written with 8 digits is an extended one.
    if (id.size() == 8) filter.id |= kIdExtended;
    filter.inverted = text[split] == '~';
    return true;
}

// The identifier word as a SocketCAN socket sees it. The library's flag bits
// are SocketCAN's, so only a CAN FD frame needs care: it has no remote bit.
uint32_t SocketCanId(const BusFrame& frame) {
    return Identifier(frame) | (frame.id & kIdExtended) | (frame.fd ? 0 : frame.id & kIdRemote);
}

bool Matches(const IdFilter& filter, uint32_t id) {
    // Bits outside the mask are dropped on both sides, and the comparison with `inverted` flips
    // the result: for 400~7F0, frame 0x405 masks to 0x400, is equal, and so fails.
    return ((id & filter.mask) == (filter.id & filter.mask)) != filter.inverted;
}

}  // namespace

bool FrameFilter::Add(std::string_view list, std::string& error) {
    if (list.empty()) return true;
    // Held back until the whole list has parsed, so a bad filter leaves the object unchanged.
    std::vector<IdFilter> added;
    bool joined = joined_;
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        const std::string_view text = list.substr(start, comma == std::string_view::npos ? comma : comma - start);
        IdFilter filter;
        if (text == "j" || text == "J") {
            joined = true;
        } else if (!text.empty() && text[0] == '#') {
            error = "filter '" + std::string(text) + "': the converter delivers no error frames to filter";
            return false;
        } else if (ParseOne(text, filter)) {
            added.push_back(filter);
        } else {
            error = "filter '" + std::string(text) + "' is not ID:MASK or ID~MASK in hex (e.g. 123:7FF, 400~7F0)";
            return false;
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    filters_.insert(filters_.end(), added.begin(), added.end());
    joined_ = joined;
    return true;
}

bool FrameFilter::Passes(const BusFrame& frame) const {
    // Needed for the default: any_of over no filters is false and would block everything.
    if (filters_.empty()) return true;
    const uint32_t id = SocketCanId(frame);
    const auto matches = [id](const IdFilter& filter) { return Matches(filter, id); };
    return joined_ ? std::all_of(filters_.begin(), filters_.end(), matches)
                   : std::any_of(filters_.begin(), filters_.end(), matches);
}

std::string FrameFilter::Text() const {
    std::string text;
    for (const IdFilter& filter : filters_) {
        char word[32];
        // Bit 31 is shown by writing 8 digits, not as part of the number, and ParseOne sets it
        // again from those digits.
        const bool extended = (filter.id & kIdExtended) != 0;
        std::snprintf(word, sizeof word, extended ? "%08X%c%X" : "%03X%c%X",
                      static_cast<unsigned>(filter.id & ~kIdExtended), filter.inverted ? '~' : ':',
                      static_cast<unsigned>(filter.mask));
        if (!text.empty()) text += ',';
        text += word;
    }
    if (joined_) text += text.empty() ? "j" : ",j";
    return text;
}

}  // namespace taverlin::tools
