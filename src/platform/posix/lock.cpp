// The lock is a plain mutex.
#include "platform/lock.h"

#include <mutex>

namespace taverlin::platform {

struct Lock::Native {
    std::mutex mutex;
};

Lock::Lock() : native_(std::make_unique<Native>()) {}
Lock::~Lock() = default;
void Lock::Enter() { native_->mutex.lock(); }
void Lock::Leave() { native_->mutex.unlock(); }

}  // namespace taverlin::platform
