// The converter at work: one loop that waits on the line, standard input
// and the clock. Bursts from the line become bus frames, printed as candump
// -L lines (and sent back in loopback mode); frames from the replay log and
// from standard input become line bursts, paced apart. With the line model
// the bursts leave at the UART's character time, and the bus load's frames
// join them. With a USB adapter model what left the line reaches the host
// in the adapter's packets.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "config/converter_config.h"
#include "sim/adapter_model/usb_adapter.h"
#include "sim/burst_pacer.h"
#include "sim/burst_reader.h"
#include "sim/converter_codec.h"
#include "sim/line_model/line_model.h"
#include "sim/replay_schedule.h"
#include "sim/sim_line.h"
#include "sim/sim_options.h"

namespace taverlin::sim {

class Simulator {
public:
    Simulator(SimLine& line, const ConverterConfig& config, const SimOptions& options,
              std::vector<ReplayEntry> replay);

    // Runs until `stop` is set (by a signal handler) or the line fails;
    // false with a message in `error` on a failure.
    bool Run(const volatile std::sig_atomic_t& stop, std::string& error);

private:
    bool ReadLine(int64_t now, std::string& error);
    void ReadInput();
    void TakeBursts(int64_t now);
    void QueueReplay(int64_t now);
    void QueueLoad(int64_t now);
    bool WriteDue(std::string& error);
    bool WriteLeft(int64_t now_ns, std::string& error);
    void Report(int64_t now);
    void Queue(const BusFrame& frame, const char* source);
    std::vector<uint8_t> Encode(const BusFrame& frame, const char* source);
    int64_t NextWake() const;

    const volatile std::sig_atomic_t* stop_ = nullptr;  // set by Run
    SimLine& line_;
    const ConverterConfig& config_;
    const SimOptions& options_;
    std::vector<ReplayEntry> replay_;
    size_t replay_next_ = 0;
    int64_t replay_start_ = 0;
    BurstReader reader_;
    BurstPacer pacer_;
    std::unique_ptr<LineModel> model_;  // none without --line-timing
    std::unique_ptr<UsbAdapter> adapter_;  // none without --usb-adapter
    ModbusAssembly classic_assembly_;
    ModbusAssembly fd_assembly_;
    bool input_open_ = true;
    std::string input_;  // standard input up to its next line end
};

}  // namespace taverlin::sim
