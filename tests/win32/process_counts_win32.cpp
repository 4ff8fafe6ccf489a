/*
 * Counts the open handles and the threads of the calling process, the handles by a direct query
 * and the threads by walking a system snapshot.
 */
#include "support/process_counts.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <tlhelp32.h>

namespace taverlin::test {

namespace {

size_t ThreadsOfThisProcess() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    size_t count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        // TH32CS_SNAPTHREAD lists the threads of all processes whatever process id is passed, so
        // the owner must be compared.
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

}  // namespace

ProcessCounts CountProcess() {
    DWORD handles = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handles);
    return {handles, ThreadsOfThisProcess()};
}

}  // namespace taverlin::test
