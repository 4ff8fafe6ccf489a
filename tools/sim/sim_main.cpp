// taverlin-sim: a protocol converter on the far end of a serial line, for
// trying the library without hardware.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "config/converter_config.h"
#include "common/release_version.h"
#include "config_check/config_check.h"
#include "sim/line_model/line_model.h"
#include "sim/pty_link.h"
#include "sim/realtime_priority.h"
#include "sim/replay_schedule.h"
#include "sim/sim_line.h"
#include "sim/sim_options.h"
#include "sim/simulator.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

const char* ModeName(uint16_t mode) {
    switch (static_cast<taverlin::ForwardMode>(mode)) {
        case taverlin::ForwardMode::kTransparent: return "Transparent";
        case taverlin::ForwardMode::kTransparentWithId: return "TransparentWithId";
        case taverlin::ForwardMode::kFormatConversion: return "FormatConversion";
        case taverlin::ForwardMode::kModbus: return "Modbus";
    }
    return nullptr;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "taverlin-sim: %s\n", message.c_str());
    return 1;
}

// The printed TAVERLIN_COMn line is pasted into other shells and folders.
std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char folder[4096];
    return getcwd(folder, sizeof folder) != nullptr ? std::string(folder) + "/" + path : path;
}

void CatchSignals() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (taverlin::tools::PrintVersionWhenAsked("taverlin-sim", argc, argv)) return 0;
    using namespace taverlin;
    sim::SimOptions options;
    std::string error;
    if (!sim::ParseSimOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "taverlin-sim: %s\n%s", error.c_str(), sim::kSimUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(sim::kSimUsage, stdout);
        return 0;
    }

    // The library's own reading of the file, with what would surprise a person.
    const tools::ConfigCheck check = tools::CheckConfigFile(options.config_path);
    if (check.HasErrors()) return Fail("INI file '" + options.config_path + "': " + check.FirstError());
    for (const tools::ConfigFinding& finding : check.findings)
        if (finding.level == tools::FindingLevel::kWarning)
            std::fprintf(stderr, "taverlin-sim: warning: INI file '%s': %s\n", options.config_path.c_str(),
                         tools::DescribeFinding(finding).c_str());
    const ConverterConfig& config = check.config;
    const char* mode = ModeName(config.forward.mode);

    if (options.line_timing && !sim::LineModel::Check(config.uart, error)) return Fail(error);
    // Its CAN FD frames have no place on a classic bus.
    if (options.load_mix && config.can.type == 0) return Fail("--load-mix needs a CAN FD bus (CAN/type 1)");

    std::vector<sim::ReplayEntry> replay;
    if (!options.replay_path.empty() && !sim::LoadReplay(options.replay_path, replay, error)) return Fail(error);

    sim::SimLine line;
    const bool opened = options.device.empty() ? line.OpenPty(error)
                                               : line.OpenDevice(options.device, config.uart, error);
    if (!opened) return Fail(error);
    // From here a signal ends the loop, and the link goes with the simulator.
    CatchSignals();
    sim::PtyLink link;
    if (!options.link_path.empty() && !link.Create(options.link_path, line.path(), error)) return Fail(error);
    const std::string name = options.link_path.empty() ? line.path() : AbsolutePath(options.link_path);

    // Frames go to standard output as a candump log; everything else goes to
    // standard error, so the log stays clean for can-utils.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::fprintf(stderr, "taverlin-sim: converter on %s, FORWARD/mode %u %s, %s%s\n", line.path().c_str(),
                 config.forward.mode, mode, config.can.type != 0 ? "CAN FD" : "classic CAN",
                 options.loopback ? ", loopback" : "");
    std::fprintf(stderr, "TAVERLIN_COM%u=%s\n", options.com, name.c_str());
    std::fflush(stderr);

    std::string why_not;
    if (options.realtime && !sim::AskForRealTimePriority(why_not))
        std::fprintf(stderr, "taverlin-sim: note: no real-time priority (%s): running at the normal one\n",
                     why_not.c_str());
    sim::Simulator simulator(line, config, options, std::move(replay));
    if (!simulator.Run(g_stop, error)) return Fail(error);
    return 0;
}
