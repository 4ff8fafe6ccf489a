// Wine emulates kernel32 on top of the host's terminals, and some driver
// behaviour has no counterpart there; tests that check such behaviour say
// so and skip it under Wine.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace taverlin::test {

inline bool RunningUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace taverlin::test
