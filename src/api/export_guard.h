// No exception may cross into the application: an export's work that throws
// (out of memory above all) makes the export return 0. Work that can report
// a partial result (a transmit's count so far) catches for itself.
#pragma once

#include <cstdint>

namespace taverlin {

template <typename Work>
uint32_t Guarded(Work&& work) noexcept {
    try {
        return work();
    } catch (...) {
        return 0;
    }
}

}  // namespace taverlin
