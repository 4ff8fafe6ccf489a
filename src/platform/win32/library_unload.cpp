// The DLL's entry point runs the unload hook when FreeLibrary unmaps the
// library. Every worker thread holds a reference to the module until it has
// ended, so by then no thread of the library is left to run.
#include "platform/library_unload.h"

#include "platform/win32/windows_lean.h"

namespace taverlin::platform {

namespace {
void (*unload_hook)() = nullptr;
}

void RunAtLibraryUnload(void (*hook)()) { unload_hook = hook; }

}  // namespace taverlin::platform

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // A reserved pointer that is not NULL means the process is ending.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr && taverlin::platform::unload_hook != nullptr) {
        taverlin::platform::unload_hook();
    }
    return TRUE;
}
