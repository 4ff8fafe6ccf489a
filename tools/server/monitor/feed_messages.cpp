#include "server/monitor/feed_messages.h"

#include <cmath>
#include <cstdio>
#include <tuple>

#include "server/monitor/json_text.h"

namespace taverlin::server::monitor {
namespace {

// A classic frame's own len8_dlc wins over its length when it is not 0. For CAN FD, lengths up to
// 8 are their own code and longer ones take the first step that holds them: 13 is above 12 (code
// 9) but within 16, so it gives 10.
uint8_t DlcCode(const tools::BusFrame& frame) {
    if (!frame.fd) return frame.len8_dlc != 0 ? frame.len8_dlc : frame.len;
    constexpr uint8_t kLengths[] = {12, 16, 20, 24, 32, 48, 64};
    if (frame.len <= 8) return frame.len;
    uint8_t code = 9;
    for (uint8_t length : kLengths) {
        if (frame.len <= length) return code;
        ++code;
    }
    // Reached only by a length above 64, which gets the highest code.
    return 15;
}

std::string Hex(const tools::BusFrame& frame) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // A remote frame gives an empty string here, though AppendFrame still writes its length and
    // DLC.
    if (tools::IsRemote(frame)) return text;
    text.reserve(frame.len * 2u);
    for (uint8_t i = 0; i < frame.len; ++i) {
        text += kDigits[frame.data[i] >> 4];
        text += kDigits[frame.data[i] & 0x0F];
    }
    return text;
}

// The fields every row shares: identifier word, length, marks, DLC, data.
void AppendFrame(std::string& out, const tools::BusFrame& frame) {
    // The two marks add up: a CAN FD frame with the bit-rate switch gives 3.
    const unsigned marks = (frame.fd ? 1u : 0u) | ((frame.flags & tools::kFlagBitRateSwitch) != 0 ? 2u : 0u);
    out += std::to_string(frame.id) + ',' + std::to_string(frame.len) + ',' + std::to_string(marks) + ',' +
           std::to_string(DlcCode(frame)) + ",\"" + Hex(frame) + '"';
}

}  // namespace

// [micros, received/s, sent/s, line in, line out, nominal bits/s, data bits/s]
void AppendSample(std::string& out, const StatsSample& sample) {
    out += '[' + std::to_string(sample.micros) + ',' + JsonNumber(sample.received_per_second) + ',' +
           JsonNumber(sample.sent_per_second) + ',' + JsonNumber(sample.line_in) + ',' + JsonNumber(sample.line_out) +
           ',' + JsonNumber(sample.nominal_bits_per_second) + ',' + JsonNumber(sample.data_bits_per_second) + ']';
}

std::string HelloMessage(const std::vector<BusHello>& buses, bool read_only) {
    std::string out = std::string("{\"t\":\"hello\",\"readOnly\":") + (read_only ? "true" : "false") + ",\"buses\":[";
    for (size_t i = 0; i < buses.size(); ++i) {
        const BusDescription& bus = buses[i].bus;
        if (i > 0) out += ',';
        out += "{\"bus\":" + JsonString(bus.bus) + ",\"port\":" + JsonString(bus.port) +
               ",\"fd\":" + (bus.fd ? "true" : "false") + ",\"baud\":" + std::to_string(bus.baud) +
               ",\"charBits\":" + std::to_string(bus.bits_per_character) + ",\"history\":[";
        bool first = true;
        for (const StatsSample& sample : buses[i].history) {
            if (!first) out += ',';
            first = false;
            AppendSample(out, sample);
        }
        out += "]}";
    }
    return out + "]}";
}

std::string RowsMessage(const TraceRing& ring, uint64_t& from, const ViewFilter& filter, size_t limit) {
    const uint64_t let_go = from < ring.first() ? ring.first() - from : 0;
    // Newest first, so that the walk stops once `limit` rows are found.
    std::vector<uint64_t> picked;
    uint64_t skipped = 0;
    const uint64_t start = from < ring.first() ? ring.first() : from;
    for (uint64_t number = ring.next(); number > start; --number) {
        const MonitoredFrame& frame = ring.at(number - 1);
        if (!filter.Passes(frame.bus, frame.frame)) continue;
        if (picked.size() < limit)
            picked.push_back(number - 1);
        else
            ++skipped;
    }
    from = ring.next();
    std::string out = "{\"t\":\"rows\",\"skipped\":" + std::to_string(skipped) +
                      ",\"letGo\":" + std::to_string(let_go) + ",\"rows\":[";
    for (auto it = picked.rbegin(); it != picked.rend(); ++it) {
        const MonitoredFrame& frame = ring.at(*it);
        if (it != picked.rbegin()) out += ',';
        out += '[' + std::to_string(*it) + ',' + std::to_string(frame.micros) + ',' + std::to_string(frame.bus) + ',' +
               JsonString(frame.source) + ',';
        AppendFrame(out, frame.frame);
        out += ',' + (frame.gap_micros ? std::to_string(*frame.gap_micros) : std::string("null")) + ']';
    }
    return out + "]}";
}

std::string TableMessage(const TrafficTable& table, uint64_t since, const ViewFilter& filter, bool reset,
                         uint64_t now_micros) {
    std::string out = std::string("{\"t\":\"table\",\"reset\":") + (reset ? "true" : "false") +
                      ",\"now\":" + std::to_string(now_micros) +
                      ",\"busBits\":[";
    for (size_t i = 0; i < table.bus_bits().size(); ++i) {
        const BitTotals& bits = table.bus_bits()[i];
        out += std::string(i > 0 ? "," : "") + '[' + std::to_string(bits.nominal) + ',' +
               std::to_string(bits.data_phase) + ']';
    }
    out += "],\"removed\":[";
    bool first = true;
    if (!reset) {
        for (const TrafficTable::Eviction& eviction : table.evictions()) {
            if (eviction.serial <= since) continue;
            if (!first) out += ',';
            first = false;
            out += '[' + std::to_string(std::get<0>(eviction.key)) + ',' + JsonString(std::get<2>(eviction.key)) +
                   ',' + std::to_string(std::get<1>(eviction.key)) + ']';
        }
    }
    out += "],\"rows\":[";
    first = true;
    for (const auto& [key, row] : table.rows()) {
        const size_t bus = std::get<0>(key);
        if (row.serial <= since || !filter.Passes(bus, row.last)) continue;
        if (!first) out += ',';
        first = false;
        char changed[24];
        std::snprintf(changed, sizeof changed, "%016llx", static_cast<unsigned long long>(row.changed));
        out += '[' + std::to_string(bus) + ',' + JsonString(std::get<2>(key)) + ',' + std::to_string(row.count) + ',' + JsonNumber(row.period_us) +
               ',' + JsonNumber(std::sqrt(row.variance_us2)) + ',' + std::to_string(row.last_micros) + ',';
        AppendFrame(out, row.last);
        out += ",\"" + std::string(changed) + "\"," + std::to_string(row.shortest_us) + ',' +
               std::to_string(row.longest_us) + ',' + std::to_string(row.bits.nominal) + ',' +
               std::to_string(row.bits.data_phase) + ']';
    }
    return out + "]}";
}

std::string StatsMessage(size_t bus, const StatsSample& sample, const TAVERLIN_ChannelCountersEx& counters,
                         uint64_t lost) {
    std::string out = "{\"t\":\"stats\",\"bus\":" + std::to_string(bus) + ",\"sample\":";
    AppendSample(out, sample);
    return out + ",\"counters\":{\"bytesRead\":" + std::to_string(counters.bytes_read) +
           ",\"bytesWritten\":" + std::to_string(counters.bytes_written) +
           ",\"records\":" + std::to_string(counters.records_decoded) +
           ",\"bytesGivenUp\":" + std::to_string(counters.bytes_given_up) +
           ",\"framesNotCarried\":" + std::to_string(counters.frames_not_carried) +
           ",\"writeTimeouts\":" + std::to_string(counters.write_timeouts) +
           ",\"lineLost\":" + std::to_string(counters.line_lost) + "},\"monitorLost\":" + std::to_string(lost) + "}";
}

std::string FilterMessage(std::string_view filters, std::string_view bus) {
    return "{\"t\":\"filter\",\"filters\":" + JsonString(filters) + ",\"bus\":" + JsonString(bus) + "}";
}

std::string GoneMessage(size_t bus, bool gone, std::string_view why) {
    return "{\"t\":\"gone\",\"bus\":" + std::to_string(bus) + ",\"gone\":" + (gone ? "true" : "false") +
           ",\"why\":" + JsonString(why) + "}";
}

std::string ReplyMessage(bool ok, std::string_view text, std::optional<uint32_t> job) {
    return std::string("{\"t\":\"reply\",\"ok\":") + (ok ? "true" : "false") + ",\"text\":" + JsonString(text) +
           (job ? ",\"job\":" + std::to_string(*job) : std::string()) + "}";
}

std::string ClosedMessage(std::string_view why) { return "{\"t\":\"closed\",\"why\":" + JsonString(why) + "}"; }

}  // namespace taverlin::server::monitor
