/*
 * Starts a simulator and a server on it for the tests, and gives them plain socket clients to talk
 * to that server. Start runs the two in order, since the server needs the device the simulator
 * announces, and then takes the port from the server's log for RawClient::Connect. A client
 * gathers everything it receives in one string, and its waits search that string and read more
 * until their deadline.
 */
#include "server_support.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace taverlin::tools {
namespace {

const std::string kSim = TAVERLIN_SIM_PROGRAM;
const std::string kServer = TAVERLIN_SERVER_PROGRAM;

// The steady clock keeps deadlines right when the system time is changed.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

}  // namespace

bool ServerRig::Start(const std::vector<std::string>& ini_lines, const std::vector<std::string>& options,
                      bool device_as_port) {
    const std::string ini = scratch_.Ini("converter.ini", ini_lines);
    if (!sim_.Start({kSim, "--config", ini, "--com", "3"})) return false;
    const std::string device = AnnouncedDevice(sim_, 3);
    EXPECT_FALSE(device.empty()) << sim_.err();
    if (device.empty()) return false;
    std::vector<std::string> argv = {kServer, "--listen", "127.0.0.1:0"};
    argv.insert(argv.end(), options.begin(), options.end());
    // The port and the INI file follow the options on the command line.
    argv.insert(argv.end(), {device_as_port ? device : "COM3", ini});
    if (!server_.Start(argv, device_as_port ? Environment{} : Environment{{"TAVERLIN_COM3", device}})) return false;
    const std::string key = " on 127.0.0.1:";
    const bool serving = server_.WaitFor(
        [&] {
            const size_t at = server_.err().find(key);
            return at != std::string::npos && server_.err().find('\n', at) != std::string::npos;
        },
        kLimitMs);
    EXPECT_TRUE(serving) << server_.err();
    if (!serving) return false;
    port_ = std::atoi(server_.err().c_str() + server_.err().find(key) + key.size());
    return port_ > 0;
}

size_t ServerRig::WaitForLog(const std::string& text, size_t count, int limit_ms) {
    // The result of the wait is dropped, because the count below answers for a time-out too. A
    // limit of 0 gives the present count.
    server_.WaitFor([&] { return Count(server_.err(), text) >= count; }, limit_ms);
    return Count(server_.err(), text);
}

RawClient::~RawClient() { Close(); }

bool RawClient::Connect(int port, int receive_buffer) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    // Has to come before connect, where TCP settles the window it offers.
    if (receive_buffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

bool RawClient::Send(const std::string& text) {
    size_t done = 0;
    while (fd_ >= 0 && done < text.size()) {
        // MSG_NOSIGNAL turns a connection closed by the server into a failed send instead of a
        // SIGPIPE that would end the test program.
        const ssize_t put = send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (put <= 0) return false;
        done += static_cast<size_t>(put);
    }
    return done == text.size();
}

bool RawClient::ReadSome(int limit_ms) {
    pollfd wait{fd_, POLLIN, 0};
    if (fd_ < 0 || poll(&wait, 1, limit_ms) < 0) return false;
    // Nothing came in time, which is not an end: the callers' deadlines decide whether to go on.
    if (wait.revents == 0) return true;
    char buffer[65536];
    const ssize_t got = recv(fd_, buffer, sizeof(buffer), 0);
    if (got <= 0) return false;
    received_.append(buffer, static_cast<size_t>(got));
    return true;
}

bool RawClient::ReadUntil(const std::string& marker, int limit_ms) {
    const int64_t deadline = NowMs() + limit_ms;
    // Text read earlier counts, so a marker that has already come matches at once.
    while (received_.find(marker) == std::string::npos) {
        const int64_t left = deadline - NowMs();
        if (left <= 0 || !ReadSome(static_cast<int>(left))) break;
    }
    return received_.find(marker) != std::string::npos;
}

bool RawClient::ClosedByServer(int limit_ms) {
    const int64_t deadline = NowMs() + limit_ms;
    for (;;) {
        const int64_t left = deadline - NowMs();
        if (left <= 0) return false;
        if (!ReadSome(static_cast<int>(left))) return true;
    }
}

void RawClient::ShutdownWrite() {
    if (fd_ >= 0) shutdown(fd_, SHUT_WR);
}

void RawClient::Close() {
    if (fd_ >= 0) close(fd_);
    // Lets the destructor follow an explicit Close without closing the number twice.
    fd_ = -1;
}

}  // namespace taverlin::tools
