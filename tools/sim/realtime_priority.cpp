#include "sim/realtime_priority.h"

#include <sched.h>

#include <cerrno>
#include <cstring>

namespace taverlin::sim {

namespace {

// Below the kernel's own interrupt threads (50), which deliver the bytes.
constexpr int kPriority = 10;

}  // namespace

bool AskForRealTimePriority(std::string& why_not) {
    sched_param priority{};
    priority.sched_priority = kPriority;
    if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &priority) == 0) return true;
    why_not = std::strerror(errno);
    return false;
}

}  // namespace taverlin::sim
