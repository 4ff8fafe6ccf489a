// Files on Windows, through kernel32 with the wide path as it is.
#include "platform/file.h"

#include <windows.h>

namespace taverlin::platform {

namespace {

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

ReadOnlyFile::~ReadOnlyFile() { Close(); }

bool ReadOnlyFile::Open(const std::u16string& path) {
    Close();
    // Writers and deleters may share the file; another reader may not.
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_READ,
                                    FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    handle_ = reinterpret_cast<intptr_t>(file);
    return true;
}

bool ReadOnlyFile::Size(uint64_t& size) const {
    if (AsHandle(handle_) == INVALID_HANDLE_VALUE) return false;
    // Only the low 32 bits are asked for; configuration files are far smaller.
    const DWORD low = GetFileSize(AsHandle(handle_), nullptr);
    if (low == INVALID_FILE_SIZE) return false;
    size = low;
    return true;
}

bool ReadOnlyFile::Read(char* buffer, uint32_t length, uint32_t& got) {
    if (AsHandle(handle_) == INVALID_HANDLE_VALUE) return false;
    DWORD read = 0;
    if (!ReadFile(AsHandle(handle_), buffer, length, &read, nullptr)) return false;
    got = read;
    return true;
}

void ReadOnlyFile::Close() {
    if (AsHandle(handle_) == INVALID_HANDLE_VALUE) return;
    CloseHandle(AsHandle(handle_));
    handle_ = -1;
}

}  // namespace taverlin::platform
