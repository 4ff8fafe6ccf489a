// How one connection writes CAN FD frames. Other socketcand servers send
// "< fdframe ID FLAGS SECONDS.MICROS DATA >" and read
// "< fdsend ID FLAGS LEN DATA... >"; this server's first release had
// "< fdframe ID SECONDS.MICROS FLAGS DATA >" and "< fdsend ID FLAGS DATA... >",
// which a client keeps for its connection by sending < fdmode >.
#pragma once

namespace taverlin::socketcand {

enum class FdForm { kCommon, kFirstRelease };

}  // namespace taverlin::socketcand
