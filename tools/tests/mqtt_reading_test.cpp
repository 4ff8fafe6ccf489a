// What a subscriber of the servers' buses decides from tables: which
// messages are new, lost or seen already by their sequence numbers, which
// topics a filter matches, and the buses a server's status names.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mqtt/sequence_check.h"
#include "mqtt/status_text.h"
#include "mqtt/topic_filter.h"

namespace taverlin::mqtt {
namespace {

TEST(MqttSequenceCheck, NewLostDuplicateOrBegunAnew) {
    // Each step: the sequence number, then what it must be found: 'n' new,
    // 'd' duplicate, 'a' begun anew; `lost` the messages missing before it.
    const struct {
        const char* name;
        std::vector<uint32_t> sequences;
        std::string verdicts;
        std::vector<uint32_t> lost;
    } rows[] = {
        {"in order", {0, 1, 2}, "nnn", {0, 0, 0}},
        {"joined late", {40, 41}, "nn", {0, 0}},
        {"a duplicate", {0, 1, 1, 2}, "nndn", {0, 0, 0, 0}},
        {"sent again after a reconnection", {5, 6, 7, 5, 6, 7, 8}, "nnndddn", {0, 0, 0, 0, 0, 0, 0}},
        {"a gap", {0, 3, 4}, "nnn", {0, 2, 0}},
        {"a duplicate after a gap", {0, 3, 1}, "nnd", {0, 2, 0}},
        {"the server began anew", {5000, 0, 1}, "nan", {0, 0, 0}},
        {"just within the window", {SequenceCheck::kReplayWindow, 1}, "nd", {0, 0}},
        {"just beyond it", {SequenceCheck::kReplayWindow, 0}, "na", {0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SequenceCheck check;
        for (size_t i = 0; i < row.sequences.size(); ++i) {
            const SequenceCheck::Verdict verdict = check.Take(row.sequences[i]);
            const char found = verdict.duplicate ? 'd' : verdict.began_anew ? 'a' : 'n';
            EXPECT_EQ(row.verdicts[i], found) << "step " << i;
            EXPECT_EQ(row.lost[i], verdict.lost) << "step " << i;
        }
    }
}

TEST(MqttTopicFilter, MatchesAsABrokerDoes) {
    const struct {
        const char* filter;
        const char* topic;
        bool matches;
    } rows[] = {
        {"lab1/can0", "lab1/can0", true},  {"lab1/can0", "lab1/can1", false}, {"lab1/+", "lab1/can0", true},
        {"lab1/+", "lab2/can0", false},    {"+/+", "lab2/can0", true},        {"+/+", "lab2", false},
        {"+/+", "lab2/can0/x", false},     {"+/can0", "lab9/can0", true},     {"#", "lab1/can0", true},
        {"lab1/#", "lab1", true},          {"lab1/#", "lab1/a/b", true},      {"lab1/#", "lab10/a", false},
        {"lab1", "lab1/can0", false},      {"+", "lab1", true},               {"+/+", "/can0", true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.matches, TopicMatches(row.filter, row.topic)) << row.filter << " on " << row.topic;
}

TEST(MqttStatusText, TheBusesOfAStatusComeBackFromItsText) {
    const std::map<std::string, std::string> buses = {{"can0", "up"}, {"can1", "gone: unplugged \"COM4\""}};
    EXPECT_EQ("{\"server\":\"up\",\"buses\":{\"can0\":\"up\",\"can1\":\"gone: unplugged \\\"COM4\\\"\"}}",
              StatusText(true, buses));
    EXPECT_EQ("{\"server\":\"down\",\"buses\":{\"can0\":\"down\",\"can1\":\"down\"}}", StatusText(false, buses));
    EXPECT_EQ("{\"server\":\"down\",\"buses\":{}}", StatusText(false, {}));
    for (bool up : {true, false}) EXPECT_EQ((std::vector<std::string>{"can0", "can1"}), StatusBuses(StatusText(up, buses)));
    EXPECT_EQ((std::vector<std::string>{"a\"b"}), StatusBuses(StatusText(true, {{"a\"b", "up"}})));
    for (const char* text : {"", "{}", "{\"buses\":{\"can0\":\"up\"", "{\"buses\":{\"can0\":up}}",
                             "{\"buses\":{\"can0\"}}", "{\"buses\":{\"can0\":\"up}}"})
        EXPECT_TRUE(StatusBuses(text).empty()) << text;
}

}  // namespace
}  // namespace taverlin::mqtt
