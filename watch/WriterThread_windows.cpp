// The events file writer's lock, wake-up and thread on Windows: a slim
// reader/writer lock, a condition variable and a thread of the system's own.

#include "WriterThread.h"

#include <process.h>
#include <windows.h>

struct TWriterLock::TImpl {
    SRWLOCK Lock = SRWLOCK_INIT;
};

TWriterLock::TWriterLock() : Impl(std::make_unique<TImpl>()) {}
TWriterLock::~TWriterLock() = default;
void TWriterLock::lock() {
    ::AcquireSRWLockExclusive(&Impl->Lock);
}
void TWriterLock::unlock() {
    ::ReleaseSRWLockExclusive(&Impl->Lock);
}

struct TWriterWake::TImpl {
    CONDITION_VARIABLE Condition = CONDITION_VARIABLE_INIT;
};

TWriterWake::TWriterWake() : Impl(std::make_unique<TImpl>()) {}
TWriterWake::~TWriterWake() = default;

void TWriterWake::WaitFor(std::unique_lock<TWriterLock>& lock, std::chrono::milliseconds timeout) {
    const auto count = timeout.count();
    const DWORD milliseconds =
        count <= 0 ? 0 : (count >= 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(count));
    // A time-out comes back as failure, which the caller's own check covers.
    ::SleepConditionVariableSRW(&Impl->Condition, &lock.mutex()->Impl->Lock, milliseconds, 0);
}

void TWriterWake::NotifyAll() {
    ::WakeAllConditionVariable(&Impl->Condition);
}

struct TWriterThread::TImpl {
    HANDLE Thread = nullptr;
};

namespace {

unsigned __stdcall RunBody(void* parameter) {
    const std::unique_ptr<std::function<void()>> body(
        static_cast<std::function<void()>*>(parameter));
    (*body)();
    return 0;
}

} // namespace

TWriterThread::TWriterThread() : Impl(std::make_unique<TImpl>()) {}

TWriterThread::~TWriterThread() {
    Detach();
}

bool TWriterThread::Start(std::function<void()> body) {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    // Started through the C runtime, which the writer uses (time, formatting),
    // so that it sets up its own data for the thread.
    Impl->Thread =
        reinterpret_cast<HANDLE>(::_beginthreadex(nullptr, 0, RunBody, owned.get(), 0, nullptr));
    if (Impl->Thread == nullptr)
        return false;
    owned.release(); // the thread owns it now
    return true;
}

bool TWriterThread::Started() const {
    return Impl->Thread != nullptr;
}

void TWriterThread::Join() {
    if (Impl->Thread == nullptr)
        return;
    ::WaitForSingleObject(Impl->Thread, INFINITE);
    Detach();
}

void TWriterThread::Detach() {
    if (Impl->Thread != nullptr)
        ::CloseHandle(Impl->Thread);
    Impl->Thread = nullptr;
}
