#include "frame_fit/record_size_notice.h"

namespace taverlin::tools {

std::string RecordSizeWarning(const TAVERLIN_ChannelCountersEx& counters, const ConverterConfig& config) {
    if (counters.wrong_record_size == 0) return "";
    return config.can.type == 0 ? "the converter seems to send CAN FD records: is CAN/type right?"
                                : "the converter seems to send classic records: is CAN/type right?";
}

std::string RecordSizeNotice::Due(const TAVERLIN_ChannelCountersEx& counters, const ConverterConfig& config) {
    if (told_) return "";
    std::string warning = RecordSizeWarning(counters, config);
    told_ = !warning.empty();
    return warning;
}

}  // namespace taverlin::tools
