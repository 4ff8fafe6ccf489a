// The frames of a candump -L log, to be sent again in their own timing.
//   (100.000000) can0 123#11     -> offset 0,      123#11
//   (100.250000) can0 456##1AABB -> offset 250000, 456##1AABB
// Empty lines are skipped; a timestamp earlier than the one before it is
// sent at once after its predecessor. The interface column is ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bus_frame.h"

namespace taverlin::sim {

struct ReplayEntry {
    int64_t offset_us = 0;  // since the first frame of the log
    tools::BusFrame frame;
};

// False with "line N: why" in `error` for the first malformed line.
bool ParseReplay(std::string_view text, std::vector<ReplayEntry>& entries, std::string& error);

// As ParseReplay on the file's text; also false when the file cannot be read.
bool LoadReplay(const std::string& path, std::vector<ReplayEntry>& entries, std::string& error);

}  // namespace taverlin::sim
