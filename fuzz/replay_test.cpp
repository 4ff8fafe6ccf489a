// Replays each fuzz target's seed corpus (fuzz/corpus/<target>/) through
// its entry function, one test per input file, so that the edge cases and
// every reproducer kept there run with the ordinary suite. A broken
// property aborts the test program, which fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_targets.h"

namespace taverlin::fuzz {
namespace {

using Path = std::filesystem::path;

std::vector<Path> CorpusFiles(const char* target) {
    std::vector<Path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(Path(TAVERLIN_FUZZ_CORPUS) / target, error)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> ReadBytes(const Path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Test names may hold only letters, digits and underscores.
std::string InputName(const testing::TestParamInfo<Path>& info) {
    std::string name = info.param.filename().string();
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

void Replay(int (*entry)(const uint8_t*, size_t), const Path& path) {
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
    const std::vector<uint8_t> bytes = ReadBytes(path);
    EXPECT_EQ(0, entry(bytes.data(), bytes.size())) << path;
}

#define TAVERLIN_REPLAY_SUITE(Suite, directory, entry)                                        \
    class Suite : public testing::TestWithParam<Path> {};                                     \
    TEST_P(Suite, HoldsItsProperties) { Replay(entry, GetParam()); }                          \
    INSTANTIATE_TEST_SUITE_P(Corpus, Suite, testing::ValuesIn(CorpusFiles(directory)), InputName)

TAVERLIN_REPLAY_SUITE(ConfigTextReplay, "fuzz_config_text", FuzzConfigText);
TAVERLIN_REPLAY_SUITE(ConfigFileReplay, "fuzz_config_file", FuzzConfigFile);
TAVERLIN_REPLAY_SUITE(DecodersReplay, "fuzz_decoders", FuzzDecoders);
TAVERLIN_REPLAY_SUITE(EncodersReplay, "fuzz_encoders", FuzzEncoders);
TAVERLIN_REPLAY_SUITE(ModbusSegmentsReplay, "fuzz_modbus_segments", FuzzModbusSegments);
TAVERLIN_REPLAY_SUITE(SocketcandReplay, "fuzz_socketcand", FuzzSocketcand);
TAVERLIN_REPLAY_SUITE(DbcReplay, "fuzz_dbc", FuzzDbc);

// An empty or missing corpus would make its suite pass without running.
TEST(CorpusReplay, EveryTargetHasSeeds) {
    for (const char* target : {"fuzz_config_text", "fuzz_config_file", "fuzz_decoders", "fuzz_encoders",
                               "fuzz_modbus_segments", "fuzz_socketcand", "fuzz_dbc"}) {
        EXPECT_FALSE(CorpusFiles(target).empty()) << target;
    }
}

}  // namespace
}  // namespace taverlin::fuzz
