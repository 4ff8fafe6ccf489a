#include "cli/log_pace.h"

#include <cstdio>

namespace taverlin::tools {

std::string LogPace::Add(uint64_t stamp_us, uint64_t line_ns) {
    if (frames_++ == 0) first_stamp_us_ = stamp_us;
    const uint64_t needed_ns = line_ns_before_;
    line_ns_before_ += line_ns;
    if (said_ || frames_ < kFramesToJudge || stamp_us <= first_stamp_us_ || needed_ns == 0) return "";
    const double logged_ns = static_cast<double>(stamp_us - first_stamp_us_) * 1000.0;
    const double slower = static_cast<double>(needed_ns) / logged_ns;
    if (slower < kSlowerToSay) return "";
    said_ = true;
    const double gaps = static_cast<double>(frames_ - 1);
    char text[160];
    std::snprintf(text, sizeof(text),
                  "the log needs %.0f frames/s, the line carries about %.0f: it plays about %.1f times slower",
                  gaps * 1e9 / logged_ns, gaps * 1e9 / static_cast<double>(needed_ns), slower);
    return text;
}

}  // namespace taverlin::tools
