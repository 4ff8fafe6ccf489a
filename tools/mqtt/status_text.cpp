#include "mqtt/status_text.h"

namespace taverlin::mqtt {
namespace {

constexpr char kBusesKey[] = "\"buses\":{";

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += static_cast<unsigned char>(c) < ' ' ? ' ' : c;
    }
    return out + "\"";
}

// The string that starts at text[at] (a quote), moving `at` past it; false
// when it does not end.
bool ReadJsonString(const std::string& text, size_t& at, std::string& out) {
    out.clear();
    for (++at; at < text.size(); ++at) {
        if (text[at] == '"') {
            ++at;
            return true;
        }
        if (text[at] == '\\') ++at;
        if (at < text.size()) out += text[at];
    }
    return false;
}

}  // namespace

std::string StatusText(bool up, const std::map<std::string, std::string>& buses) {
    std::string text = std::string("{\"server\":\"") + (up ? "up" : "down") + "\"," + kBusesKey;
    bool first = true;
    for (const auto& [bus, state] : buses) {
        text += (first ? "" : ",") + JsonString(bus) + ":" + JsonString(up ? state : "down");
        first = false;
    }
    return text + "}}";
}

std::vector<std::string> StatusBuses(const std::string& text) {
    std::vector<std::string> buses;
    size_t at = text.find(kBusesKey);
    if (at == std::string::npos) return buses;
    at += sizeof(kBusesKey) - 1;
    std::string name;
    std::string state;
    const auto next_is = [&](char c) { return at < text.size() && text[at] == c; };
    while (next_is('"')) {
        if (!ReadJsonString(text, at, name) || !next_is(':')) return {};
        ++at;
        if (!next_is('"') || !ReadJsonString(text, at, state)) return {};
        buses.push_back(name);
        if (next_is(',')) ++at;
    }
    if (!next_is('}')) return {};
    return buses;
}

}  // namespace taverlin::mqtt
