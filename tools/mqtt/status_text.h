// The retained PREFIX/status payload, written by the server and read by the
// dump to learn which buses a server publishes.
//   StatusText(true, {{"can0", "up"}}) -> {"server":"up","buses":{"can0":"up"}}
//   StatusBuses of it                  -> can0
#pragma once

#include <map>
#include <string>
#include <vector>

namespace taverlin::mqtt {

// Every bus shows "down" while the server is down.
std::string StatusText(bool up, const std::map<std::string, std::string>& buses);

// The bus names of a status payload; none for text that is no status.
std::vector<std::string> StatusBuses(const std::string& text);

}  // namespace taverlin::mqtt
