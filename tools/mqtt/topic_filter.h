// MQTT's topic filters, as a broker matches them: '+' one level, '#' the
// rest (the level above included).
//   "lab1/+" on "lab1/can0" -> true; on "lab1/can0/x" -> false
//   "#" on anything; "lab1/#" on "lab1" -> true
#pragma once

#include <string>

namespace taverlin::mqtt {

bool TopicMatches(const std::string& filter, const std::string& topic);

}  // namespace taverlin::mqtt
