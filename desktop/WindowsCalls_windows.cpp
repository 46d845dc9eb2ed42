// The system's own sets of the calls under desktop/'s Windows files, and the
// sets in use (see WindowsCalls.h).

#include "WindowsCalls.h"

#include <mmsystem.h>
#include <powrprof.h>

#include <cstring>
#include <string>

namespace {

// A library of the system, by its full path: a DLL of the same name in the
// program's folder or the working directory is never loaded in its place.
HMODULE LoadSystemLibrary(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    return LoadLibraryW((std::wstring(folder, length) + L"\\" + name).c_str());
}

// GetProcAddress hands out every function as FARPROC; the real type comes from
// the system header's declaration, calling convention included.
template <class TFunction> TFunction Lookup(HMODULE module, const char* name) {
    const FARPROC address = GetProcAddress(module, name);
    TFunction function = nullptr;
    static_assert(sizeof function == sizeof address);
    std::memcpy(&function, &address, sizeof function);
    return function;
}

} // namespace

template <> TPowerCalls& InstalledCalls<TPowerCalls>() {
    static TPowerCalls calls = SystemPowerCalls();
    return calls;
}

TPowerCalls SystemPowerCalls() {
    TPowerCalls calls;
    calls.OpenProcessToken = [](HANDLE process, DWORD access, PHANDLE token) {
        return ::OpenProcessToken(process, access, token);
    };
    calls.LookupPrivilegeValue = [](LPCWSTR system, LPCWSTR name, PLUID luid) {
        return ::LookupPrivilegeValueW(system, name, luid);
    };
    calls.AdjustTokenPrivileges = [](HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES state,
                                     DWORD length, PTOKEN_PRIVILEGES previous,
                                     PDWORD returnLength) {
        return ::AdjustTokenPrivileges(token, disableAll, state, length, previous, returnLength);
    };
    calls.CloseHandle = [](HANDLE handle) { return ::CloseHandle(handle); };
    calls.ExitWindowsEx = [](UINT flags, DWORD reason) { return ::ExitWindowsEx(flags, reason); };
    // powrprof.dll is loaded only for this and stays loaded: it is small, and the
    // call may come at any time while the program runs.
    if (const HMODULE library = LoadSystemLibrary(L"powrprof.dll")) {
        const auto setSuspendState =
            Lookup<decltype(&::SetSuspendState)>(library, "SetSuspendState");
        if (setSuspendState != nullptr)
            calls.SetSuspendState = [setSuspendState](BOOLEAN hibernate, BOOLEAN force,
                                                      BOOLEAN wakeupEventsDisabled) {
                return setSuspendState(hibernate, force, wakeupEventsDisabled);
            };
    }
    return calls;
}

template <> TExecutionStateCalls& InstalledCalls<TExecutionStateCalls>() {
    static TExecutionStateCalls calls = SystemExecutionStateCalls();
    return calls;
}

TExecutionStateCalls SystemExecutionStateCalls() {
    return {[](EXECUTION_STATE flags) { return ::SetThreadExecutionState(flags); }};
}

template <> TSoundCalls& InstalledCalls<TSoundCalls>() {
    static TSoundCalls calls = SystemSoundCalls();
    return calls;
}

TSoundCalls SystemSoundCalls() {
    return {[](LPCWSTR sound, HMODULE module, DWORD flags) {
        return ::PlaySoundW(sound, module, flags);
    }};
}

template <> TShellCalls& InstalledCalls<TShellCalls>() {
    static TShellCalls calls = SystemShellCalls();
    return calls;
}

TShellCalls SystemShellCalls() {
    TShellCalls calls;
    calls.ShellExecute = [](HWND parent, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                            LPCWSTR directory, INT show) {
        return ::ShellExecuteW(parent, verb, file, parameters, directory, show);
    };
    calls.Shell_NotifyIcon = [](DWORD message, PNOTIFYICONDATAW data) {
        return ::Shell_NotifyIconW(message, data);
    };
    return calls;
}
