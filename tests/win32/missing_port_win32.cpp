#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "support/missing_port.h"

namespace taverlin::test {

// Test prefixes map only the COM ports of their line pairs, so an index is
// missing when the system cannot open it now.
bool MakePortMissing(uint32_t index) {
    const std::wstring name = L"\\\\.\\COM" + std::to_wstring(index);
    HANDLE port = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE) return true;
    CloseHandle(port);
    return false;
}

}  // namespace taverlin::test
