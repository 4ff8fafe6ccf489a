// What the tests that run the programs share: a scratch folder with INI
// files, the lines of a program's output, and the device the simulator
// announces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "child_process.h"

namespace taverlin::tools {

constexpr int kLimitMs = 10000;  // generous: a busy two-core machine is slow, not wrong

class Scratch {
public:
    Scratch();
    ~Scratch();
    // Writes `lines` with CR LF line ends, as the converter's INI files have.
    // A FORWARD section gets a frame gap of 20 ms, which keeps the bursts on
    // the line apart also while other tests load the machine.
    std::string Ini(const std::string& name, const std::vector<std::string>& lines, const char* end = "\r\n");
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

std::vector<std::string> Lines(const std::string& text);

// The device the simulator announces for COM<index>; empty when it does not
// within the limit.
std::string AnnouncedDevice(ChildProcess& sim, int index);

// Maps COM<index> of this process (TAVERLIN_COM<index>) to the device the
// simulator announces; empty when it announces none within the limit.
std::string MapAnnouncedDevice(ChildProcess& sim, int index);

// The server's port, from its "serving can0 of COMn on 127.0.0.1:PORT"
// line; 0 when it does not say within the limit.
uint16_t ServingPort(ChildProcess& server);

// The simulator's last line of counts in its standard error `err` (with the
// line model: "offered=N sent=N ... merged=N"), empty without one.
std::string LastCounts(const std::string& err);

// The number after "key=" in a line of the simulator's counts
// ("offered=N sent=N ..."), or -1.
long long LineCount(const std::string& counts, const std::string& key);

}  // namespace taverlin::tools
