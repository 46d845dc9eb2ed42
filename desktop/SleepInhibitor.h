#pragma once

// Keeps the computer from falling asleep by itself while a download is
// watched: a "sleep:idle" inhibitor lock of the login manager, in block mode.
// The lock is a file descriptor that logind watches; it lasts exactly as long
// as this object holds the descriptor open, so a program that dies loses it
// too. The descriptor is not handed on to programs this one starts.
//
// Taking the lock asks the login manager on the system bus and waits at most
// SleepLockLimit, connecting included.
//
// On Windows (SleepInhibitor_windows.cpp) the lock is the calling thread's
// execution state, ES_SYSTEM_REQUIRED, set at once; Take and Release must then
// be called on the same thread, and the lock also ends with that thread.

#include <chrono>
#include <memory>
#include <string>

inline constexpr std::chrono::seconds SleepLockLimit{5};

class TSleepInhibitor {
public:
    TSleepInhibitor() = default;
    TSleepInhibitor(const TSleepInhibitor&) = delete;
    TSleepInhibitor& operator=(const TSleepInhibitor&) = delete;

    // Takes the lock unless it is held already. Returns false when it could
    // not be taken, with one line for the log in failure ("Cannot keep the
    // computer awake: the login manager does not answer (...)").
    bool Take(std::string& failure);
    // Gives the lock back; nothing happens when none is held.
    void Release() { Lock.reset(); }
    bool Held() const { return Lock != nullptr; }

private:
    // The lock as the platform holds it; giving it back is destroying it.
    struct TLock;
    struct TLockRelease {
        void operator()(TLock* lock) const;
    };
    std::unique_ptr<TLock, TLockRelease> Lock;
};
