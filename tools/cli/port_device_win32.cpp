/*
 * Names COM ports by number and tests them by opening them, with the system's error code telling a
 * missing port from a busy one. There is no mapping from a port to another device here.
 * DeviceWatch needs only the path, since a name that is no longer found is its sign that the
 * device went away.
 */
#include "cli/port_device.h"

#include <windows.h>

namespace taverlin::tools {
namespace {

// The device of a COM port, opened the way the library opens it.
HANDLE OpenPort(const std::string& path) {
    // Share mode 0 asks for the port alone, so the open fails while another handle holds it.
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

std::string SystemText(DWORD error) {
    char* text = nullptr;
    // The system allocates the buffer and stores its address in text, hence the cast and the
    // LocalFree below. Inserts are ignored because no arguments are passed for them.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
    if (text != nullptr) LocalFree(text);
    // System messages end in a period and a line break, which would split the sentence that
    // callers continue.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message;
}

}  // namespace

// The prefix is needed for ports above COM9, which do not open by their bare name.
std::string ResolvedDevicePath(uint32_t index) { return "\\\\.\\COM" + std::to_string(index); }

std::string PortMappingVariable(uint32_t) { return ""; }

bool MapPortToDevice(uint32_t, const std::string&) { return false; }

std::string OpenFailureReason(const std::string& path) {
    const HANDLE port = OpenPort(path);
    if (port != INVALID_HANDLE_VALUE) {
        // Closed at once, as this handle would keep the port from everyone else.
        CloseHandle(port);
        return "";
    }
    // Read right after the failed open, before another system call can replace it.
    const DWORD error = GetLastError();
    std::string reason = SystemText(error);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        reason += " (no such port: is the adapter plugged in? Device Manager lists the COM ports)";
    if (error == ERROR_ACCESS_DENIED) reason += std::string(" (another program has it open)") + kShareAdvice;
    return reason;
}

// A port that this program holds open is refused to a second opener; once
// its device is gone, the name is not found at all.
struct DeviceWatch::Identity {};

DeviceWatch::DeviceWatch() = default;
DeviceWatch::~DeviceWatch() = default;

void DeviceWatch::Start(const std::string& path) { path_ = path; }

bool DeviceWatch::Gone() const {
    // Nothing is watched before Start.
    if (path_.empty()) return false;
    const HANDLE port = OpenPort(path_);
    if (port != INVALID_HANDLE_VALUE) {
        CloseHandle(port);
        return false;
    }
    const DWORD error = GetLastError();
    // Access denied means that the port still exists, usually because this program itself holds
    // it.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace taverlin::tools
