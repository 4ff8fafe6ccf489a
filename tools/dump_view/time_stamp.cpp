#include "dump_view/time_stamp.h"

#include <cstdio>
#include <ctime>

namespace taverlin::tools {
namespace {

constexpr uint64_t kMicrosPerSecond = 1000000;

// Seconds with at least `width` digits, and microseconds.
std::string Seconds(uint64_t micros, int width) {
    char text[40];
    std::snprintf(text, sizeof(text), "(%0*llu.%06llu)", width, static_cast<unsigned long long>(micros / kMicrosPerSecond),
                  static_cast<unsigned long long>(micros % kMicrosPerSecond));
    return text;
}

std::string Date(uint64_t micros) {
    const std::time_t seconds = static_cast<std::time_t>(micros / kMicrosPerSecond);
    // The dump prints from one thread; localtime's shared result is safe here.
    const std::tm* local = std::localtime(&seconds);
    char date[32] = "?";
    if (local != nullptr) std::strftime(date, sizeof(date), "%Y-%m-%d %H:%M:%S", local);
    char text[48];
    std::snprintf(text, sizeof(text), "(%s.%06llu)", date, static_cast<unsigned long long>(micros % kMicrosPerSecond));
    return text;
}

}  // namespace

bool ParseStampMode(std::string_view text, StampMode& mode) {
    if (text == "a") mode = StampMode::kAbsolute;
    else if (text == "d") mode = StampMode::kDelta;
    else if (text == "z") mode = StampMode::kZero;
    else if (text == "A") mode = StampMode::kDate;
    else return false;
    return true;
}

std::string TimeStamp::Next(uint64_t micros) {
    if (!started_) first_ = previous_ = micros;
    started_ = true;
    // Frames of one channel come in bus order; a clock step back shows as 0.
    const auto since = [micros](uint64_t earlier) { return micros > earlier ? micros - earlier : 0; };
    const uint64_t previous = previous_;
    previous_ = micros;
    switch (mode_) {
    case StampMode::kDelta:
        return Seconds(since(previous), 3);
    case StampMode::kZero:
        return Seconds(since(first_), 3);
    case StampMode::kDate:
        return Date(micros);
    case StampMode::kAbsolute:
        break;
    }
    return Seconds(micros, 1);
}

}  // namespace taverlin::tools
