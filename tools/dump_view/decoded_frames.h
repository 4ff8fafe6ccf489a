// What taverlin-dump prints of a frame when it is given DBC files (--dbc):
// the frame's text, then the message's name and its signals in the file's
// order as NAME=VALUE, the unit after the value and the value table's text
// in quotes, all separated by single spaces:
//   123#401F55 -> 123#401F55 Engine Rpm=2000 rpm Gear=5 "Drive"
// A signal the frame is too short for reads NAME=?; a remote frame gives the
// name alone. With signals only, the frame's text is left out, and so are the
// lines of frames that no file knows.
#pragma once

#include <string>
#include <vector>

#include "common/bus_frame.h"
#include "dbc/database.h"

namespace taverlin::tools {

class DecodedFrames {
public:
    DecodedFrames() = default;  // the frame's text alone
    // The first database that knows a frame's identifier decodes it.
    DecodedFrames(std::vector<dbc::Database> databases, bool signals_only);

    // False when the frame's line is left out.
    bool Text(const BusFrame& frame, std::string& text) const;

private:
    std::vector<dbc::Database> databases_;
    bool signals_only_ = false;
    mutable std::vector<dbc::SignalValue> values_;  // kept between frames, for its capacity
};

// Each path's database, or false with the first file's error; each file's
// warnings are added to `warnings`.
bool LoadDatabases(const std::vector<std::string>& paths, std::vector<dbc::Database>& databases,
                   std::vector<std::string>& warnings, std::string& error);

}  // namespace taverlin::tools
