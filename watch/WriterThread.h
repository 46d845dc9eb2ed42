#pragma once

// The lock, the wake-up and the thread of the events file's writer, one
// implementation per platform: the standard library's on Linux
// (WriterThread_linux.cpp) and the system's own on Windows
// (WriterThread_windows.cpp), because GCC 12 for MinGW-w64 with Win32 threads,
// which builds the Windows program, has neither std::thread nor std::mutex.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class TWriterLock {
public:
    TWriterLock();
    ~TWriterLock();
    TWriterLock(const TWriterLock&) = delete;
    TWriterLock& operator=(const TWriterLock&) = delete;

    // Named as the standard's lockables are, so that std::unique_lock and
    // std::lock_guard take it.
    void lock();
    void unlock();

private:
    friend class TWriterWake;
    struct TImpl;
    std::unique_ptr<TImpl> Impl;
};

class TWriterWake {
public:
    TWriterWake();
    ~TWriterWake();
    TWriterWake(const TWriterWake&) = delete;
    TWriterWake& operator=(const TWriterWake&) = delete;

    // Lets go of the held lock until woken or until timeout has passed, and
    // takes it again. May return early for no reason, as such waits do.
    void WaitFor(std::unique_lock<TWriterLock>& lock, std::chrono::milliseconds timeout);
    void NotifyAll();

    // Waits until ready() holds, or at most until deadline; returns ready().
    template <typename TReady>
    bool WaitUntil(std::unique_lock<TWriterLock>& lock,
                   std::chrono::steady_clock::time_point deadline, TReady ready) {
        while (!ready()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return ready();
            WaitFor(lock, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
        }
        return true;
    }
    // Waits until ready() holds, however long that takes.
    template <typename TReady> void Wait(std::unique_lock<TWriterLock>& lock, TReady ready) {
        while (!ready())
            WaitFor(lock, std::chrono::hours(1));
    }

private:
    struct TImpl;
    std::unique_ptr<TImpl> Impl;
};

class TWriterThread {
public:
    TWriterThread();
    // A thread still running is let go, never waited for here.
    ~TWriterThread();
    TWriterThread(const TWriterThread&) = delete;
    TWriterThread& operator=(const TWriterThread&) = delete;

    // Runs body on a new thread; false when the system gave none.
    bool Start(std::function<void()> body);
    bool Started() const;
    // Waits for the thread to end, or lets it run on unwatched.
    void Join();
    void Detach();

private:
    struct TImpl;
    std::unique_ptr<TImpl> Impl;
};
