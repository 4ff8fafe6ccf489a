/*
 * Gives the program tests a temporary folder and picks facts out of the text that child processes
 * print. The waits look for a key and for the newline after it, since output arrives in pieces and
 * a value without its line end may be cut short. A fact that is not there comes back as an empty
 * string, 0 or -1, which a caller has to check.
 */
#include "program_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace taverlin::tools {

Scratch::Scratch() {
    // mkdtemp overwrites the X's in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/taverlin-tools-XXXXXX";
    dir_ = mkdtemp(pattern);
}

Scratch::~Scratch() {
    const std::string command = "rm -rf '" + dir_ + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir_;
}

std::string Scratch::Ini(const std::string& name, const std::vector<std::string>& lines, const char* end) {
    std::ofstream file(Path(name), std::ios::binary);
    for (const std::string& line : lines) {
        file << line << end;
        // A caller that lists its own uart_frame_timeout gets both lines in the file, this one
        // first.
        if (line == "[FORWARD]") file << "uart_frame_timeout=20" << end;
    }
    return Path(name);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string AnnouncedDevice(ChildProcess& sim, int index) {
    const std::string key = "TAVERLIN_COM" + std::to_string(index) + "=";
    const auto line_end = [&] {
        const size_t at = sim.err().find(key);
        return at == std::string::npos ? std::string::npos : sim.err().find('\n', at);
    };
    if (!sim.WaitFor([&] { return line_end() != std::string::npos; }, kLimitMs)) return "";
    const size_t at = sim.err().find(key) + key.size();
    return sim.err().substr(at, line_end() - at);
}

std::string MapAnnouncedDevice(ChildProcess& sim, int index) {
    const std::string device = AnnouncedDevice(sim, index);
    // Without a device the variable keeps the value it had.
    if (!device.empty()) setenv(("TAVERLIN_COM" + std::to_string(index)).c_str(), device.c_str(), 1);
    return device;
}

uint16_t ServingPort(ChildProcess& server) {
    const std::string key = " on 127.0.0.1:";
    const auto said = [&] {
        const size_t at = server.err().find(key);
        return at != std::string::npos && server.err().find('\n', at) != std::string::npos;
    };
    if (!server.WaitFor(said, kLimitMs)) return 0;
    return static_cast<uint16_t>(std::atoi(server.err().c_str() + server.err().find(key) + key.size()));
}

// rfind takes the newest of several reports. Without a newline the length stays huge, and substr
// cuts it at the end of the text.
std::string LastCounts(const std::string& err) {
    const size_t at = err.rfind("offered=");
    return at == std::string::npos ? "" : err.substr(at, err.find('\n', at) - at);
}

long long LineCount(const std::string& counts, const std::string& key) {
    const size_t at = counts.find(key + "=");
    return at == std::string::npos ? -1 : std::atoll(counts.c_str() + at + key.size() + 1);
}

}  // namespace taverlin::tools
