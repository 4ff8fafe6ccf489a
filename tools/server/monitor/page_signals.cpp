#include "server/monitor/page_signals.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <tuple>

#include "common/can_text.h"
#include "common/decimal_text.h"
#include "server/monitor/feed_messages.h"
#include "server/monitor/page_command.h"

namespace taverlin::server::monitor {
namespace {

// "Rpm=2000 Gear=3" -> {Rpm: 2000, Gear: 3}
bool Values(std::string_view rest, std::map<std::string, double>& values, std::string& error) {
    while (!rest.empty()) {
        const std::string word(CommandWord(rest));
        const size_t equals = word.find('=');
        char* end = nullptr;
        errno = 0;
        const double value = equals == std::string::npos ? 0 : std::strtod(word.c_str() + equals + 1, &end);
        if (equals == std::string::npos || equals == 0 || end == word.c_str() + equals + 1 || *end != '\0' ||
            errno == ERANGE) {
            error = "'" + word.substr(0, 40) + "' is not SIGNAL=NUMBER";
            return false;
        }
        values[word.substr(0, equals)] = value;
    }
    return true;
}

}  // namespace

bool PageSignals::Handle(std::string_view text, const TrafficTable& table, std::vector<std::string>& replies) {
    if (text.rfind("dbc ", 0) == 0) return Load(text.substr(4), replies);
    std::string_view rest = text;
    const std::string_view verb = CommandWord(rest);
    const bool open = verb == "expand" || verb == "collapse";
    const bool plot = verb == "plot" || verb == "unplot";
    if (!open && !plot && verb != "last" && verb != "encode") return false;
    // A refused encoding empties the page's frame; other refusals are replies.
    const auto refuse = [&](const std::string& why) {
        replies.push_back(verb == "encode" ? EncodedMessage(false, "", why) : ReplyMessage(false, why));
        return true;
    };
    std::string error;
    size_t bus = 0;
    uint64_t word = 0;
    uint64_t index = 0;
    if (!FindBus(CommandWord(rest), buses_, bus, error)) return refuse(error);
    if (!tools::ParseDecimal(CommandWord(rest), 0xFFFFFFFFu, word) ||
        (plot && !tools::ParseDecimal(CommandWord(rest), 4096, index)))
        return refuse(std::string(verb) + " needs BUS WORD" + (plot ? " INDEX" : "") + ", the word in decimal");
    const Key key(bus, static_cast<uint32_t>(word));
    if (open) {
        if (verb == "collapse")
            opened_.erase(key);
        else if (opened_.size() < kMostOpened)
            opened_.insert(key);
        opened_changed_ = true;
    } else if (plot) {
        const auto same = [&](const PlotSeries& series) {
            return series.bus == bus && series.word == key.second && series.signal == index;
        };
        plotted_.erase(std::remove_if(plotted_.begin(), plotted_.end(), same), plotted_.end());
        if (verb == "plot" && plotted_.size() < kMostPlotted)
            plotted_.push_back({bus, key.second, static_cast<size_t>(index), {}, {}});
    } else if (verb == "last") {
        Last(bus, key.second, table, replies);
    } else {
        std::string frame;
        const bool ok = Encode(bus, key.second, rest, frame, error);
        replies.push_back(EncodedMessage(ok, frame, error));
    }
    return true;
}

bool PageSignals::Load(std::string_view text, std::vector<std::string>& replies) {
    const size_t newline = text.find('\n');
    std::string name(text.substr(0, std::min<size_t>(newline, 200)));
    if (name.empty()) name = "page.dbc";
    auto database = std::make_shared<dbc::Database>();
    dbc::LoadError error;
    if (newline == std::string_view::npos || !dbc::LoadDbc(text.substr(newline + 1), *database, error)) {
        error.file = name;
        if (newline == std::string_view::npos) error.message = "the file's text follows its name on a line of its own";
        replies.push_back(DbcLoadedMessage(false, error.Text()));
        return true;
    }
    size_t signals = 0;
    for (const dbc::Message& message : database->messages()) signals += message.signals.size();
    std::string said = name + ": " + std::to_string(database->messages().size()) + " messages, " +
                       std::to_string(signals) + " signals";
    if (!database->warnings().empty())
        said += "; " + std::to_string(database->warnings().size()) + " warnings, the first: " + database->warnings()[0];
    book_.SetPageFile({name, std::nullopt, true, std::move(database)});
    // The signals plotted and opened may be another file's now.
    plotted_.clear();
    opened_changed_ = true;
    replies.push_back(Catalog());
    replies.push_back(DbcLoadedMessage(true, said));
    return true;
}

bool PageSignals::Encode(size_t bus, uint32_t word, std::string_view values, std::string& frame,
                         std::string& error) const {
    const bool extended = (word & tools::kIdExtended) != 0;
    const dbc::Message* message =
        book_.Find(bus, word & (extended ? tools::kExtendedIdMask : tools::kStandardIdMask), extended);
    if (message == nullptr) {
        error = "no DBC file of this page has message " + std::to_string(word) + " on " + buses_[bus];
        return false;
    }
    std::map<std::string, double> physical;
    std::vector<uint8_t> bytes;
    if (!Values(values, physical, error) || !dbc::Encode(*message, physical, bytes, error)) {
        error = message->name + ": " + error;
        return false;
    }
    tools::BusFrame encoded;
    encoded.id = MessageWord(*message);
    encoded.fd = message->fd;
    encoded.len = static_cast<uint8_t>(std::min<size_t>(bytes.size(), sizeof encoded.data));
    std::copy(bytes.begin(), bytes.begin() + encoded.len, encoded.data);
    frame = tools::FormatFrame(encoded);
    return true;
}

void PageSignals::Last(size_t bus, uint32_t word, const TrafficTable& table, std::vector<std::string>& replies) {
    values_.clear();
    const auto found = table.rows().find(TrafficTable::Key(bus, word, std::string()));
    const dbc::Message* message =
        found == table.rows().end() ? nullptr : book_.Find(bus, found->second.last);
    if (message != nullptr) {
        const tools::BusFrame& last = found->second.last;
        dbc::Decode(*message, last.data, last.len, values_);
    }
    static const dbc::Message kNone;
    replies.push_back(LastValuesMessage(bus, word, values_, message != nullptr ? *message : kNone));
}

void PageSignals::Publish(const TraceRing& ring, const TrafficTable& table, bool with_table, bool reset,
                          std::vector<std::string>& out) {
    Plot(ring, out);
    if (!with_table || opened_.empty()) {
        opened_changed_ = opened_changed_ || reset;
        return;
    }
    const bool all = reset || opened_changed_;
    std::vector<OpenedRow> rows;
    for (const Key& key : opened_) {
        for (auto it = table.rows().lower_bound(TrafficTable::Key(key.first, key.second, std::string()));
             it != table.rows().end() && std::get<0>(it->first) == key.first && std::get<1>(it->first) == key.second;
             ++it) {
            if (!all && it->second.serial <= table_serial_) continue;
            if (const dbc::Message* message = book_.Find(key.first, it->second.last))
                rows.push_back({key.first, &std::get<2>(it->first), &it->second, message});
        }
    }
    table_serial_ = table.serial();
    opened_changed_ = false;
    if (!rows.empty() || all) out.push_back(SignalsMessage(rows, values_, before_));
}

// The values of the plotted signals in the ring's rows since the last tick.
void PageSignals::Plot(const TraceRing& ring, std::vector<std::string>& out) {
    const uint64_t start = std::max(plot_next_, ring.first());
    plot_next_ = ring.next();
    if (plotted_.empty()) return;
    for (PlotSeries& series : plotted_) {
        series.micros.clear();
        series.values.clear();
    }
    for (uint64_t number = start; number < ring.next(); ++number) {
        const MonitoredFrame& monitored = ring.at(number);
        const tools::BusFrame& frame = monitored.frame;
        const dbc::Message* message = nullptr;
        for (PlotSeries& series : plotted_) {
            if (series.bus != monitored.bus || series.word != frame.id || series.micros.size() >= kMostPointsPerTick)
                continue;
            if (message == nullptr) {
                message = book_.Find(monitored.bus, frame);
                if (message == nullptr) break;
                dbc::Decode(*message, frame.data, frame.len, values_);
            }
            if (series.signal >= message->signals.size()) continue;
            const dbc::Signal* wanted = &message->signals[series.signal];
            for (const dbc::SignalValue& value : values_) {
                if (!value.present || value.signal != wanted) continue;
                series.micros.push_back(monitored.micros);
                series.values.push_back(value.physical);
            }
        }
    }
    if (std::any_of(plotted_.begin(), plotted_.end(), [](const PlotSeries& series) { return !series.micros.empty(); }))
        out.push_back(PlotMessage(plotted_));
}

}  // namespace taverlin::server::monitor
