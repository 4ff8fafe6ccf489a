// The libFuzzer entry point of one target; the build names the target's
// entry function in TAVERLIN_FUZZ_ENTRY.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return taverlin::fuzz::TAVERLIN_FUZZ_ENTRY(data, size);
}
