// taverlin-server run by the tests: a simulator as its converter, the server
// on a port of the loopback address that the system picks, and raw
// socketcand connections to it.
#pragma once

#include <string>
#include <vector>

#include "child_process.h"
#include "program_support.h"

namespace taverlin::tools {

class ServerRig {
public:
    // The simulator on the INI file of `ini_lines`, then the server on it
    // with `options`; false (with a test failure) when either does not
    // start. The server is given COM3, mapped to the simulator's device,
    // or with `device_as_port` that device's path.
    bool Start(const std::vector<std::string>& ini_lines, const std::vector<std::string>& options = {},
               bool device_as_port = false);

    ChildProcess& server() { return server_; }
    ChildProcess& sim() { return sim_; }
    int port() const { return port_; }

    // The number of log lines of the server that hold `text`, once they
    // are `count` or more within the limit; else what there are.
    size_t WaitForLog(const std::string& text, size_t count = 1, int limit_ms = kLimitMs);

private:
    Scratch scratch_;
    ChildProcess sim_;
    ChildProcess server_;
    int port_ = 0;
};

// One client connection, blocking, with limits on every wait.
class RawClient {
public:
    RawClient() = default;
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // `receive_buffer` > 0 makes the kernel buffer small, for a client that
    // stops reading.
    bool Connect(int port, int receive_buffer = 0);
    bool Send(const std::string& text);
    // Reads until `marker` has arrived, the connection ends or the limit
    // passes; true when the marker came. What was read stays in received().
    bool ReadUntil(const std::string& marker, int limit_ms = kLimitMs);
    // Whether the server ends the connection within the limit (reading and
    // keeping what comes before the end).
    bool ClosedByServer(int limit_ms = kLimitMs);
    void ShutdownWrite();
    void Close();

    const std::string& received() const { return received_; }

private:
    // Reads what arrives within `limit_ms`; false once the connection ended.
    bool ReadSome(int limit_ms);

    int fd_ = -1;
    std::string received_;
};

}  // namespace taverlin::tools
