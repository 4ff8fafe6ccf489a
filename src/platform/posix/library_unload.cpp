/*
 * Accepts the hook and discards it, so callers need no platform check.
 */
#include "platform/library_unload.h"

namespace taverlin::platform {

void RunAtLibraryUnload(void (*)()) {}

}  // namespace taverlin::platform
