#include "cli/tool_console.h"

#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace taverlin::tools {
namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

}  // namespace

void WatchStopRequests() {
    // The zeroed flags leave out SA_RESTART, so a signal can interrupt a blocking system call.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested() { return g_stop != 0; }

void FlushStdoutByLine() { std::setvbuf(stdout, nullptr, _IOLBF, 0); }

bool StdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }

}  // namespace taverlin::tools
