// The decoder's view of frames, for the comparison with another DBC reader
// (python/dbc_reference.py): reads a DBC file, then frames in cansend syntax
// on standard input, and prints one line per frame, its fields apart by tabs:
//   123#401F55 -> "Engine Rpm=8000:2000 Gear=5:5:Drive"   (NAME=RAW:PHYSICAL[:TEXT])
//   a frame of no message -> "-"; a signal the frame is too short for: NAME=?
// Raw integers are printed exactly, floats and physical values to 15
// significant digits at most (dbc::NumberText).
#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <string>

#include "common/can_text.h"
#include "dbc/database.h"

namespace {

std::string Raw(const taverlin::dbc::SignalValue& value) {
    const taverlin::dbc::Signal& signal = *value.signal;
    if (signal.type != taverlin::dbc::ValueType::kInteger) return taverlin::dbc::NumberText(value.raw);
    return signal.is_signed ? std::to_string(value.integer) : std::to_string(value.bits);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace taverlin;
    if (argc != 2) {
        std::fprintf(stderr, "usage: dbc_probe FILE.dbc < frames\n");
        return 2;
    }
    dbc::Database database;
    dbc::LoadError error;
    if (!dbc::LoadDbcFile(argv[1], database, error)) {
        std::fprintf(stderr, "dbc_probe: %s\n", error.Text().c_str());
        return 1;
    }
    std::string line;
    std::vector<dbc::SignalValue> values;
    while (std::getline(std::cin, line)) {
        tools::BusFrame frame;
        std::string problem;
        if (!tools::ParseFrame(line, frame, &problem)) {
            std::fprintf(stderr, "dbc_probe: %s: %s\n", line.c_str(), problem.c_str());
            return 1;
        }
        const dbc::Message* message = database.Find(tools::Identifier(frame), tools::IsExtended(frame));
        if (message == nullptr) {
            std::puts("-");
            continue;
        }
        dbc::Decode(*message, frame.data, frame.len, values);
        std::string out = message->name;
        for (const dbc::SignalValue& value : values) {
            out += '\t' + value.signal->name + '=';
            out += value.present ? Raw(value) + ':' + dbc::NumberText(value.physical) : "?";
            if (value.text != nullptr) out += ':' + *value.text;
        }
        std::puts(out.c_str());
    }
    return 0;
}
