#include <windows.h>
// After windows.h, which it needs.
#include <ntsecapi.h>

#include "server/monitor/system_random.h"

namespace taverlin::server::monitor {

// RtlGenRandom (advapi32's SystemFunction036) is the system's generator
// behind rand_s and CryptGenRandom, there since Windows XP.
bool SystemRandom(uint8_t* bytes, size_t size, std::string& error) {
    if (RtlGenRandom(bytes, static_cast<ULONG>(size))) return true;
    error = "the system's random source failed (error " + std::to_string(GetLastError()) + ")";
    return false;
}

}  // namespace taverlin::server::monitor
