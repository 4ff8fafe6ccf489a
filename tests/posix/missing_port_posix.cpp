/*
 * Points a device index at a path that does not exist, so opening its port fails.
 */
#include <cstdlib>
#include <string>

#include "support/missing_port.h"

namespace taverlin::test {

bool MakePortMissing(uint32_t index) {
    const std::string name = "TAVERLIN_COM" + std::to_string(index);
    return setenv(name.c_str(), "/nonexistent/taverlin-missing-port", 1) == 0;
}

}  // namespace taverlin::test
