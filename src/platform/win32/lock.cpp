// Locks as critical sections: no kernel transition when uncontended.
#include "platform/lock.h"

#include "platform/win32/windows_lean.h"

namespace taverlin::platform {

struct Lock::Native {
    CRITICAL_SECTION section;
};

Lock::Lock() : native_(std::make_unique<Native>()) { InitializeCriticalSection(&native_->section); }

Lock::~Lock() { DeleteCriticalSection(&native_->section); }

void Lock::Enter() { EnterCriticalSection(&native_->section); }

void Lock::Leave() { LeaveCriticalSection(&native_->section); }

}  // namespace taverlin::platform
