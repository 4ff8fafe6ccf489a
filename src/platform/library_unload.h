// Work for the moment the library is unloaded while the process goes on
// (FreeLibrary on Windows). Never run at process exit: other threads may then
// still be inside the library, and the system reclaims everything anyway.
// Where the library is never unmapped (the POSIX build is linked so that
// dlclose keeps it) the hook never runs.
#pragma once

namespace taverlin::platform {

// Registers the one hook; a later call replaces it.
void RunAtLibraryUnload(void (*hook)());

}  // namespace taverlin::platform
