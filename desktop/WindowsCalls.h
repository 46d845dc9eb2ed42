#pragma once

// The Win32 calls under desktop/'s Windows files, gathered in sets so that tests
// can replace a set for a scope: a test sees which calls a unit makes, with which
// flags, and makes any of them fail, without powering anything off or waiting for
// a sound.
//
//     TPowerCalls fake;                  // every call fails until given
//     fake.ExitWindowsEx = [&](UINT flags, DWORD reason) { ...; return TRUE; };
//     TScopedCalls<TPowerCalls> calls(std::move(fake));
//
// A member left empty in a set that is installed fails the way the system call
// fails, with ERROR_CALL_NOT_IMPLEMENTED as the last error, so a test that
// forgets one never reaches the system. The system's own sets are what is
// installed otherwise. Not thread-safe: replace sets only while no other thread
// uses them.
//
// Texts cross this line as UTF-16, the system's own; the units convert from and
// to the UTF-8 the rest of the program uses.

// windows.h first: the other system headers build on it.
#include <windows.h>

#include <shellapi.h>

#include <functional>
#include <type_traits>
#include <utility>

// Powering off, suspending and hibernating (PowerControl_windows.cpp).
struct TPowerCalls {
    std::function<BOOL(HANDLE process, DWORD access, PHANDLE token)> OpenProcessToken;
    std::function<BOOL(LPCWSTR system, LPCWSTR name, PLUID luid)> LookupPrivilegeValue;
    std::function<BOOL(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES state, DWORD length,
                       PTOKEN_PRIVILEGES previous, PDWORD returnLength)>
        AdjustTokenPrivileges;
    std::function<BOOL(HANDLE handle)> CloseHandle;
    std::function<BOOL(UINT flags, DWORD reason)> ExitWindowsEx;
    // From powrprof.dll, looked up when first needed; empty where it is missing.
    std::function<BOOLEAN(BOOLEAN hibernate, BOOLEAN force, BOOLEAN wakeupEventsDisabled)>
        SetSuspendState;
};

// Keeping the computer awake (SleepInhibitor_windows.cpp).
struct TExecutionStateCalls {
    std::function<EXECUTION_STATE(EXECUTION_STATE flags)> SetThreadExecutionState;
};

// Playing a sound file (AlertSound_windows.cpp).
struct TSoundCalls {
    std::function<BOOL(LPCWSTR sound, HMODULE module, DWORD flags)> PlaySound;
};

// The shell: opening addresses (Links_windows.cpp) and the notification area
// (TrayNotifier_windows.cpp).
struct TShellCalls {
    std::function<HINSTANCE(HWND parent, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                            LPCWSTR directory, INT show)>
        ShellExecute;
    std::function<BOOL(DWORD message, PNOTIFYICONDATAW data)> Shell_NotifyIcon;
};

// The set in use, the system's own unless a test installed another. Each unit's
// file defines its set's.
template <class TCalls> TCalls& InstalledCalls();
template <> TPowerCalls& InstalledCalls<TPowerCalls>();
template <> TExecutionStateCalls& InstalledCalls<TExecutionStateCalls>();
template <> TSoundCalls& InstalledCalls<TSoundCalls>();
template <> TShellCalls& InstalledCalls<TShellCalls>();

// The system's own sets.
TPowerCalls SystemPowerCalls();
TExecutionStateCalls SystemExecutionStateCalls();
TSoundCalls SystemSoundCalls();
TShellCalls SystemShellCalls();

template <class TCalls> class TScopedCalls {
public:
    explicit TScopedCalls(TCalls calls)
        : Saved(std::exchange(InstalledCalls<TCalls>(), std::move(calls))) {}
    ~TScopedCalls() { InstalledCalls<TCalls>() = std::move(Saved); }
    TScopedCalls(const TScopedCalls&) = delete;
    TScopedCalls& operator=(const TScopedCalls&) = delete;

private:
    TCalls Saved;
};

// Calls a member of a set; an empty one fails with `failed` and
// ERROR_CALL_NOT_IMPLEMENTED.
template <class TResult, class... TParameters, class... TArguments>
TResult Invoke(const std::function<TResult(TParameters...)>& call,
               std::type_identity_t<TResult> failed, TArguments&&... arguments) {
    if (!call) {
        ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return failed;
    }
    return call(std::forward<TArguments>(arguments)...);
}
