// Where the line checks of the Windows build find what they need: Wine, the
// Windows program that a variable names, the first COM port pair of
// scripts/with-wine-ports.sh and the device of the pair's far end.
#pragma once

#include <string>

namespace taverlin::tools {

constexpr int kWineStartMs = 60000;  // a first Wine program on a busy machine is slow

struct WineLine {
    std::string wine;
    std::string program;  // the Windows program
    std::string com;      // the library's side
    std::string device;   // the device of the library's side
    std::string peer;     // the device of the other side
    std::string why_not;  // empty when all are there
};

// The Windows program comes from the environment variable `variable`.
WineLine FindWineLine(const char* variable);

}  // namespace taverlin::tools
