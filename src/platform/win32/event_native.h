// The kernel event behind a platform::Event, for the backend files that wait
// on several objects at once.
#pragma once

#include "platform/win32/windows_lean.h"

#include "platform/event.h"

namespace taverlin::platform {

struct Event::Native {
    HANDLE handle = nullptr;  // NULL when creation failed
};

}  // namespace taverlin::platform
