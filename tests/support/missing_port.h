// Makes sure the library finds no port behind a device index.
#pragma once

#include <cstdint>

namespace taverlin::test {

// True when COM<index> cannot be opened from now on in this process.
bool MakePortMissing(uint32_t index);

}  // namespace taverlin::test
