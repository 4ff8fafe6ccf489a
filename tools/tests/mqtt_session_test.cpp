// The connection every libmosquitto handle of the tools makes (Linux only):
// its messages leave at once, as a batch held back by Nagle's algorithm
// until a quiet broker's delayed acknowledgement would arrive up to 40 ms
// late, twice the longest a batch waits.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "mqtt/mosquitto_session.h"

namespace taverlin::mqtt {
namespace {

// A loopback port that takes connections into its backlog and says nothing.
class SilentPort {
public:
    SilentPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(fd_, 4) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~SilentPort() { close(fd_); }
    uint16_t port() const { return port_; }

private:
    int fd_;
    uint16_t port_ = 0;
};

TEST(MqttSession, MessagesLeaveWithoutWaitingForTheLastOnesAcknowledgement) {
    InitMosquittoOnce();
    SilentPort broker;
    ASSERT_NE(0, broker.port());
    mosquitto* handle = mosquitto_new(nullptr, true, nullptr);
    ASSERT_NE(nullptr, handle);
    MqttOptions options;
    options.host = "127.0.0.1";
    options.port = broker.port();
    TlsCheck tls;
    std::string error;
    ASSERT_TRUE(SetUpSession(handle, options, "lab1", "secret", [](const std::string&) {}, tls, error)) << error;
    ASSERT_EQ(MOSQ_ERR_SUCCESS, mosquitto_connect(handle, options.host.c_str(), options.port, 20));
    int no_delay = 0;
    socklen_t size = sizeof(no_delay);
    EXPECT_EQ(0, getsockopt(mosquitto_socket(handle), IPPROTO_TCP, TCP_NODELAY, &no_delay, &size));
    EXPECT_NE(0, no_delay);
    mosquitto_destroy(handle);
}

}  // namespace
}  // namespace taverlin::mqtt
