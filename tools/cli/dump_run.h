// taverlin-dump's work once its channels are open: frames printed and logged
// as the options say (filters, time modes, RX/TX marks), those of several
// interfaces in one stream sorted by time, statistics each second with
// --stats and a summary on exit, for each interface, on standard error.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/open_channel.h"
#include "dump_view/decoded_frames.h"

namespace taverlin::tools {

// Runs until a stop request (tool_console.h), the count or the idle time of the options is
// reached, or every channel goes away; one that goes away while others remain is reported
// and the others go on. `opened` holds the channel of each of options.interfaces, in their
// order. With -x the channels have been asked to mark the frames of other clients already
// (FrameChannel::MarkSentFrames). Empty when it ended well, else what went wrong. `log` is
// written when it is open; `decoded` gives the printed text of each frame, and leaves
// frames out as a filter does.
std::string RunDump(const DumpOptions& options, std::vector<OpenedChannel>& opened, std::ofstream& log,
                    const DecodedFrames& decoded = DecodedFrames());

}  // namespace taverlin::tools
