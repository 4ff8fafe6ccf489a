// The warning a tool gives, once, when the library's counters say that the
// converter's FormatConversion records keep failing at the size CAN/type
// gives them while records of the other size would fit: the converter and
// the configuration disagree on the kind of bus.
//   wrong_record_size 1, CAN/type 0 -> "the converter seems to send CAN FD records: is CAN/type right?"
//   wrong_record_size 1, CAN/type 1 -> "the converter seems to send classic records: is CAN/type right?"
//   wrong_record_size 0             -> nothing
#pragma once

#include <string>

#include "config/converter_config.h"
#include "taverlin.h"

namespace taverlin::tools {

// The warning for `counters` read on a channel configured with `config`;
// empty when the flag is clear.
std::string RecordSizeWarning(const TAVERLIN_ChannelCountersEx& counters, const ConverterConfig& config);

// Says the warning the first time the counters raise it, and then not
// again for the channel's life.
class RecordSizeNotice {
public:
    // The warning when it is due now, else empty.
    std::string Due(const TAVERLIN_ChannelCountersEx& counters, const ConverterConfig& config);

private:
    bool told_ = false;
};

}  // namespace taverlin::tools
