// The input bytes as a configuration file through ConverterConfig::
// LoadFromFile. Properties: a file of 1 to 1,048,575 bytes gives the same
// result and record as LoadFromText on the bytes up to the first NUL, each
// widened by sign extension; an empty file gives 0 and leaves the record.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "check.h"
#include "config/ini_file.h"
#include "config_expectation.h"
#include "fuzz_targets.h"

namespace taverlin::fuzz {

namespace {

// One scratch file per process, so that parallel fuzzing jobs do not share.
const std::filesystem::path& ScratchFile() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("taverlin_fuzz_config_" + std::to_string(std::random_device()()) + ".ini");
    return path;
}

void WriteScratchFile(const uint8_t* data, size_t size) {
    std::ofstream file(ScratchFile(), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    file.close();
    Require(file.good(), "the scratch file is written");
}

size_t TextLength(const uint8_t* data, size_t size) {
    size_t length = 0;
    while (length < size && data[length] != 0) ++length;
    return length;
}

}  // namespace

int FuzzConfigFile(const uint8_t* data, size_t size) {
    if (size > kMaxIniFileBytes) return 0;
    WriteScratchFile(data, size);
    const std::u16string path = ScratchFile().u16string();
    const std::u16string text = WidenBytes(data, TextLength(data, size));

    for (const ConverterConfig& start : {ConverterConfig(), NonDefaultConfig()}) {
        ConverterConfig from_file = start;
        const int file_result = from_file.LoadFromFile(path);
        if (size == 0) {
            Require(file_result == 0, "an empty file fails");
            Require(SameConfig(from_file, start), "an empty file leaves the record");
            continue;
        }
        ConverterConfig from_text = start;
        const int text_result = from_text.LoadFromText(text);
        Require(file_result == text_result, "LoadFromFile result equals LoadFromText on the widened bytes");
        Require(SameConfig(from_file, from_text), "LoadFromFile record equals LoadFromText on the widened bytes");
    }
    std::error_code ignored;
    std::filesystem::remove(ScratchFile(), ignored);
    return 0;
}

}  // namespace taverlin::fuzz
