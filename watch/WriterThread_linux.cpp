// The events file writer's lock, wake-up and thread on Linux: the standard
// library's, each behind the small interface the Windows build shares.

#include "WriterThread.h"

#include <condition_variable>
#include <system_error>
#include <thread>

struct TWriterLock::TImpl {
    std::mutex Mutex;
};

TWriterLock::TWriterLock() : Impl(std::make_unique<TImpl>()) {}
TWriterLock::~TWriterLock() = default;
void TWriterLock::lock() {
    Impl->Mutex.lock();
}
void TWriterLock::unlock() {
    Impl->Mutex.unlock();
}

struct TWriterWake::TImpl {
    std::condition_variable Condition;
};

TWriterWake::TWriterWake() : Impl(std::make_unique<TImpl>()) {}
TWriterWake::~TWriterWake() = default;

void TWriterWake::WaitFor(std::unique_lock<TWriterLock>& lock, std::chrono::milliseconds timeout) {
    // The condition variable waits on the standard mutex inside the lock,
    // which the caller already holds: adopted for the wait, handed back after.
    std::unique_lock<std::mutex> inner(lock.mutex()->Impl->Mutex, std::adopt_lock);
    Impl->Condition.wait_for(inner, timeout);
    inner.release();
}

void TWriterWake::NotifyAll() {
    Impl->Condition.notify_all();
}

struct TWriterThread::TImpl {
    std::thread Thread;
};

TWriterThread::TWriterThread() : Impl(std::make_unique<TImpl>()) {}

TWriterThread::~TWriterThread() {
    Detach();
}

bool TWriterThread::Start(std::function<void()> body) {
    try {
        Impl->Thread = std::thread(std::move(body));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

bool TWriterThread::Started() const {
    return Impl->Thread.joinable();
}

void TWriterThread::Join() {
    if (Impl->Thread.joinable())
        Impl->Thread.join();
}

void TWriterThread::Detach() {
    if (Impl->Thread.joinable())
        Impl->Thread.detach();
}
