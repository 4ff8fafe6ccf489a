// When a program writes to one device, seen from the writer's side: each
// write() to it as the monotonic clock just before and just after the call
// and the count it wrote, a line "BEFORE_NS AFTER_NS COUNT" appended to a
// log file. The checks of the library's write pacing judge the gaps from
// these times, so a simulator that a busy machine lets read late (its
// pseudo-terminal hands on the bytes from a kernel worker that is
// scheduled like any thread) shows as late, not as two writes merged.
// The program's own write() stands in front of the C library's: the test
// program defines it (write_log.cpp), and a Windows program under Wine
// gets it preloaded (write_log_preload.cpp, from the environment).
#pragma once

#include <cstdint>

namespace taverlin::tools {

// Starts logging the writes to the character device `device` (a path) in
// `log_path`; false when either cannot be opened. One log at a time.
bool StartWriteLog(const char* device, const char* log_path);
void StopWriteLog();

}  // namespace taverlin::tools
