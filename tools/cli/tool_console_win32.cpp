#include "cli/tool_console.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

namespace taverlin::tools {
namespace {

std::atomic<bool> g_stop{false};

// Runs on a thread of its own that the console starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    g_stop = true;
    return TRUE;
}

}  // namespace

void WatchStopRequests() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool StopRequested() { return g_stop; }

// The C runtime of Windows has no line buffering (_IOLBF buffers fully);
// unbuffered, each printf call still goes out in one write.
void FlushStdoutByLine() { std::setvbuf(stdout, nullptr, _IONBF, 0); }

// GetConsoleMode fails for a file or a pipe.
bool StdinIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

}  // namespace taverlin::tools
