// taverlin-dump --mqtt URL[,FILTER]*: the buses servers publish to a broker
// (mqtt/mqtt_buses.h), each an interface named PREFIX-BUS with the filters
// given after the URL.
//   "mqtt://127.0.0.1:1883/lab1/+,123:7FF" -> every bus of lab1, filter 123:7FF
#pragma once

#include <string>
#include <vector>

#include "cli/interface_option.h"
#include "cli/open_channel.h"

namespace taverlin::tools {

// Splits the filters off `word` into `every_bus`, leaving the URL in `url`;
// false with a message for a malformed URL or filter.
bool ParseMqttWord(const std::string& word, std::string& url, InterfaceOption& every_bus, std::string& error);

// Subscribes and opens a channel for each bus found, appending its interface
// (with the filters of `every_bus`) to `named` and its channel to `opened`.
bool OpenMqttChannels(const std::string& url, const std::string& auth_file, const InterfaceOption& every_bus,
                      std::vector<InterfaceOption>& named, std::vector<OpenedChannel>& opened, std::string& error);

}  // namespace taverlin::tools
