#include "server/monitor/signal_book.h"

#include <utility>

namespace taverlin::server::monitor {

void SignalBook::SetPageFile(DbcSource file) {
    file.page = true;
    if (!sources_.empty() && sources_.front().page)
        sources_.front() = std::move(file);
    else
        sources_.insert(sources_.begin(), std::move(file));
}

const dbc::Message* SignalBook::Find(size_t bus, uint32_t id, bool extended) const {
    for (const DbcSource& source : sources_) {
        if (source.bus && *source.bus != bus) continue;
        if (const dbc::Message* message = source.database->Find(id, extended)) return message;
    }
    return nullptr;
}

}  // namespace taverlin::server::monitor
