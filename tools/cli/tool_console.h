// What a tool that runs until it is stopped needs of its console: a stop
// request on Ctrl+C (and on SIGTERM where there are signals), standard
// output that reaches a pipe a line at a time, so a script reading it sees
// each frame as it arrives, and whether a person types the input.
// One source file per system: tool_console_posix.cpp, tool_console_win32.cpp.
#pragma once

namespace taverlin::tools {

// From now on a stop request is noted instead of ending the program.
void WatchStopRequests();

// True once a stop request has come.
bool StopRequested();

// Standard output is written out at least at the end of every line.
void FlushStdoutByLine();

// True when standard input is a person typing at a terminal (a console on
// Windows), not a file or a pipe.
bool StdinIsTerminal();

}  // namespace taverlin::tools
