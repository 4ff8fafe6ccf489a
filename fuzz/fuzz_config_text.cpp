// INI text through ConverterConfig::LoadFromText. First byte, bit 0: 0 widens
// the other bytes one by one (sign extension), 1 takes them in pairs as
// 16-bit code units. Properties: no crash; the result is 1 exactly when the
// three sections exist and every value read converts; the record ends up
// as the document says, whatever it held before; loading is deterministic.
#include "check.h"
#include "config_expectation.h"
#include "fuzz_targets.h"

namespace taverlin::fuzz {

int FuzzConfigText(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::u16string text = (data[0] & 1) != 0 ? PairBytes(data + 1, size - 1) : WidenBytes(data + 1, size - 1);

    for (const ConverterConfig& start : {ConverterConfig(), NonDefaultConfig()}) {
        ConverterConfig expected = start;
        const int expected_result = ExpectedLoad(text, expected);

        ConverterConfig loaded = start;
        const int result = loaded.LoadFromText(text);
        Require(result == expected_result, "LoadFromText result is 1 exactly when all sections read");
        Require(SameConfig(loaded, expected), "LoadFromText leaves the record the document describes");

        ConverterConfig again = start;
        Require(again.LoadFromText(text) == result, "LoadFromText result is deterministic");
        Require(SameConfig(again, loaded), "LoadFromText record is deterministic");
    }
    return 0;
}

}  // namespace taverlin::fuzz
