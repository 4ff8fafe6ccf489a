// Why the broker's certificate was refused, in words (Linux only).
// libmosquitto logs no more than OpenSSL's "certificate verify failed" and
// tries again in silence; this reads the reason of that failure from the
// connection's OpenSSL state when the library logs it, and says once per
// reason why, until a connection succeeds:
//   a certificate for another name -> "... the broker's certificate is not made
//                                      for the host 127.0.0.1; trying again ..."
//   signed by an unknown authority -> "... the broker's certificate is refused
//                                      (self-signed certificate in certificate chain; ...) ..."
#pragma once

#include <mosquitto.h>

#include <functional>
#include <mutex>
#include <string>

namespace taverlin::mqtt {

class TlsCheck {
public:
    using Report = std::function<void(const std::string& line)>;

    // Before connecting, for `broker` ("mqtts://HOST:PORT") at `host`.
    void Watch(const std::string& broker, const std::string& host, Report report);

    // A line of libmosquitto's log (mosquitto_log_callback_set), on its
    // thread, from the handle whose connection it concerns.
    void Logged(mosquitto* handle, int level, const char* line);

    // The connection succeeded: a later refusal is said again.
    void Passed();

private:
    std::string broker_;
    std::string host_;
    Report report_;
    std::mutex mutex_;
    std::string said_;  // the last reason reported
};

}  // namespace taverlin::mqtt
