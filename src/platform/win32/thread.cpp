// Threads on kernel32: created suspended so the owner can raise the priority
// before the entry runs. Each thread holds a reference to the module it runs
// in and drops it as its very last act (FreeLibraryAndExitThread), so a
// FreeLibrary while a worker still runs never unmaps the code under it; the
// library stays loaded until the last such thread has ended.
#include "platform/thread.h"

#include "platform/win32/windows_lean.h"

#include <atomic>

namespace taverlin::platform {

namespace {

// What the new thread needs to start. The thread and its Thread object each
// hold a reference, so a thread that is released while it starts up still
// finds its entry; the thread drops its reference as soon as it has copied
// the two fields.
struct StartBlock {
    Thread::Entry entry;
    void* argument;
    HMODULE module;                   // nullptr when no reference could be taken
    std::atomic<bool> abandoned{false};  // let go of before it was resumed
    std::atomic<int> references{2};
};

HMODULE ReferenceThisModule() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&ReferenceThisModule), &module)) {
        return nullptr;
    }
    return module;
}

void Drop(StartBlock* block) {
    if (block->references.fetch_sub(1) == 1) delete block;
}

DWORD WINAPI ThreadStart(LPVOID parameter) {
    auto* block = static_cast<StartBlock*>(parameter);
    const Thread::Entry entry = block->entry;
    void* const argument = block->argument;
    const HMODULE module = block->module;
    const bool run = !block->abandoned.load();
    Drop(block);
    const DWORD code = run ? entry(argument) : 0;
    if (module != nullptr) FreeLibraryAndExitThread(module, code);
    return code;
}

}  // namespace

struct Thread::Native {
    HANDLE handle = nullptr;
    DWORD id = 0;
    bool resumed = false;
    StartBlock* start = nullptr;
};

namespace {

// Lets a thread that was never resumed run, without its entry.
void AbandonIfHeld(Thread::Native& native) {
    if (native.resumed) return;
    native.start->abandoned.store(true);
    native.resumed = ResumeThread(native.handle) != static_cast<DWORD>(-1);
}

}  // namespace

Thread::Thread() : native_(std::make_unique<Native>()) {}

Thread::~Thread() { Release(); }

bool Thread::CreateSuspended(Entry entry, void* argument) {
    if (native_->handle != nullptr) return false;
    auto* block = new StartBlock{entry, argument, ReferenceThisModule()};
    DWORD id = 0;
    const HANDLE handle = CreateThread(nullptr, 0, &ThreadStart, block, CREATE_SUSPENDED, &id);
    if (handle == nullptr) {
        if (block->module != nullptr) FreeLibrary(block->module);
        delete block;
        return false;
    }
    native_->handle = handle;
    native_->id = id;
    native_->resumed = false;
    native_->start = block;
    return true;
}

bool Thread::Exists() const { return native_->handle != nullptr; }

uint32_t Thread::Id() const { return native_->id; }

bool Thread::RaisePriority() {
    if (native_->handle == nullptr) return false;
    return SetThreadPriority(native_->handle, THREAD_PRIORITY_TIME_CRITICAL) != 0;
}

bool Thread::Resume() {
    if (native_->handle == nullptr) return false;
    if (ResumeThread(native_->handle) == static_cast<DWORD>(-1)) return false;
    native_->resumed = true;
    return true;
}

bool Thread::WaitEnded(uint32_t timeout_ms) {
    if (native_->handle == nullptr) return false;
    return WaitForSingleObject(native_->handle, timeout_ms) == WAIT_OBJECT_0;
}

bool Thread::Terminate() {
    if (native_->handle == nullptr) return false;
    // Never killed: a thread killed where it stands can leave a lock held
    // and its module reference taken. One that never ran is let go without
    // its entry; one that runs has been asked to stop by its owner.
    AbandonIfHeld(*native_);
    return WaitForSingleObject(native_->handle, INFINITE) == WAIT_OBJECT_0;
}

void Thread::Release() {
    if (native_->handle == nullptr) return;
    // A thread that never ran would stay suspended for the life of the
    // process; nobody can resume it once its handle is gone. Let it run
    // without its entry, so it also drops its module reference.
    AbandonIfHeld(*native_);
    CloseHandle(native_->handle);
    Drop(native_->start);
    native_->handle = nullptr;
    native_->id = 0;
    native_->resumed = false;
    native_->start = nullptr;
}

}  // namespace taverlin::platform
