// What the publisher and the subscriber set up alike on a libmosquitto
// handle (Linux only): the library's one start, TLS with its checks, the
// credentials, the delays between connection attempts, and the messages for
// what the library or the broker answer.
#pragma once

#include <mosquitto.h>

#include <functional>
#include <string>
#include <vector>

#include "mqtt/mqtt_options.h"
#include "mqtt/tls_check.h"

namespace taverlin::mqtt {

// Once per process, before any thread uses the library.
void InitMosquittoOnce();

// TLS for an mqtts:// broker, the user name and password when `user` is not
// empty, reconnection after 1 s, then doubling up to 30 s, and messages sent
// without Nagle's wait. False with a message in `error`. `warn` hears that
// the certificate goes unchecked, or why it was refused, from `tls`, to
// which the handle's log goes.
bool SetUpSession(mosquitto* handle, const MqttOptions& options, const std::string& user,
                  const std::string& password, const std::function<void(const std::string&)>& warn,
                  TlsCheck& tls, std::string& error);

// Subscribes to every one of `topics` in one request; a library result.
int SubscribeAll(mosquitto* handle, const std::vector<std::string>& topics, int qos);

// "mqtt://HOST:PORT" of the options, for messages.
std::string BrokerText(const MqttOptions& options);

// False, with "mqtt: WHAT: REASON" in `error`.
bool FailWith(const std::string& what, int rc, std::string& error);

// A library result as a phrase.
std::string MosquittoReason(int rc);

// The broker's refusal of a connection, with a hint for a wrong password.
std::string RefusalText(const std::string& broker, int connack);

}  // namespace taverlin::mqtt
