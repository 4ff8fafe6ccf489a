// The simulator's loop at a real-time priority, so that a busy machine does
// not hold the converter up: a converter's UART looks at the line on time,
// and a simulator that the scheduler keeps waiting sees two of the
// library's writes at once that came well apart.
#pragma once

#include <string>

namespace taverlin::sim {

// Asks for SCHED_FIFO at a low real-time priority (not inherited by any
// child). False with the reason when the system refuses (it needs root or
// CAP_SYS_NICE); the caller carries on at the normal priority.
bool AskForRealTimePriority(std::string& why_not);

}  // namespace taverlin::sim
