// The DBC files a page's frames are decoded with: the page's own file, if
// it loaded one, then the server's (--dbc), each of one bus or of every
// bus. The first file that knows a frame's identifier on its bus decodes
// it; the page is told the same order (SignalCatalogMessage), so that the
// names it shows and the values the server sends agree.
//   files: page.dbc (every bus), can1=engine.dbc
//   123 on can1 -> page.dbc's 123 if it has one, else engine.dbc's
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/bus_frame.h"
#include "dbc/database.h"

namespace taverlin::server::monitor {

struct DbcSource {
    std::string name;            // the file's name as the page shows it
    std::optional<size_t> bus;   // none: every bus
    bool page = false;           // loaded from the page
    std::shared_ptr<const dbc::Database> database;
};

class SignalBook {
public:
    SignalBook() = default;
    explicit SignalBook(std::vector<DbcSource> server_files) : sources_(std::move(server_files)) {}

    // Replaces the page's own file, which goes before the server's.
    void SetPageFile(DbcSource file);

    // The message of `frame` on `bus`, or null.
    const dbc::Message* Find(size_t bus, const tools::BusFrame& frame) const {
        return Find(bus, tools::Identifier(frame), tools::IsExtended(frame));
    }
    const dbc::Message* Find(size_t bus, uint32_t id, bool extended) const;
    const std::vector<DbcSource>& sources() const { return sources_; }
    bool empty() const { return sources_.empty(); }

private:
    std::vector<DbcSource> sources_;  // in the order they are asked
};

}  // namespace taverlin::server::monitor
