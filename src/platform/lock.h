// A non-recursive mutual-exclusion lock for short critical sections (a
// critical section on Windows, a mutex elsewhere). Never hold one across a
// wait.
#pragma once

#include <memory>

namespace taverlin::platform {

class Lock {
public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void Enter();
    void Leave();

    struct Native;

private:
    std::unique_ptr<Native> native_;
};

class LockGuard {
public:
    explicit LockGuard(Lock& lock) : lock_(lock) { lock_.Enter(); }
    ~LockGuard() { lock_.Leave(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    Lock& lock_;
};

}  // namespace taverlin::platform
