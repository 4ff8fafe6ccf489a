// The write log in a program that cannot call StartWriteLog itself (a
// Windows program under Wine): preloaded with LD_PRELOAD, it starts from
// TAVERLIN_WRITE_LOG_DEVICE and TAVERLIN_WRITE_LOG_FILE.
#include <cstdlib>

#include "write_log/write_log.h"

namespace {

__attribute__((constructor)) void StartFromEnvironment() {
    const char* device = std::getenv("TAVERLIN_WRITE_LOG_DEVICE");
    const char* file = std::getenv("TAVERLIN_WRITE_LOG_FILE");
    if (device != nullptr && file != nullptr) taverlin::tools::StartWriteLog(device, file);
}

}  // namespace
