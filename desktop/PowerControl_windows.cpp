// Powering off, suspending and hibernating on Windows.
//
// Windows lets a process shut the computer down only while the shutdown
// privilege is enabled in its access token. A user who holds the privilege has
// it disabled by default, so the program enables it first; a user who does not
// hold it cannot enable it, and AdjustTokenPrivileges then still succeeds but
// reports ERROR_NOT_ALL_ASSIGNED, which is how a refusal shows. ExitWindowsEx and
// SetSuspendState then ask for the change itself; both return before it happens.
//
// Every failure becomes one line that leads with its cause in the user's terms,
// the system's error number and sentence following in parentheses, like the
// Linux build's lines.

#include "PowerControl.h"
#include "WindowsCalls.h"
#include "WindowsText.h"

#include <powrprof.h>

namespace {

// The privilege that shutting down, suspending and hibernating all need.
const char* const ShutdownPrivilege = "SeShutdownPrivilege";

// What the user wanted, for the lines that say why it did not happen.
struct TAction {
    const char* Refused; // "Power-off refused"
    const char* Failed;  // "Power-off failed"
    const char* Verb;    // "power off"
};

const TAction PowerOff{"Power-off refused", "Power-off failed", "power off"};
const TAction Suspend{"Suspend refused", "Suspend failed", "suspend"};
const TAction Hibernate{"Hibernation refused", "Hibernation failed", "hibernate"};

[[noreturn]] void Raise(const std::string& what, DWORD error) {
    throw EPowerError(what + " (" + DescribeSystemError(error) + ")");
}

// A refusal names the user's rights; anything else is a failure to get through.
[[noreturn]] void RaiseRequestFailure(const TAction& action, DWORD error) {
    if (error == ERROR_PRIVILEGE_NOT_HELD || error == ERROR_ACCESS_DENIED)
        Raise(std::string(action.Refused) + ": this user may not " + action.Verb + " the computer",
              error);
    Raise(std::string(action.Failed) + ": Windows did not accept the request", error);
}

// The token's handle, closed on every path.
class TToken {
public:
    TToken() = default;
    ~TToken() {
        if (Handle != nullptr)
            Invoke(InstalledCalls<TPowerCalls>().CloseHandle, FALSE, Handle);
    }
    TToken(const TToken&) = delete;
    TToken& operator=(const TToken&) = delete;

    HANDLE Handle = nullptr;
};

// Enables or disables the privilege in this process's token. Returns 0 when it
// was done, else the error that kept it from being done.
DWORD AdjustPrivilege(const std::string& privilegeName, bool enable, const TAction& action,
                      bool raise) {
    const TPowerCalls& calls = InstalledCalls<TPowerCalls>();
    TToken token;
    if (!Invoke(calls.OpenProcessToken, FALSE, GetCurrentProcess(),
                static_cast<DWORD>(TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY), &token.Handle)) {
        const DWORD error = GetLastError();
        token.Handle = nullptr;
        if (raise)
            Raise(std::string(action.Failed) + ": the rights of this program cannot be read",
                  error);
        return error;
    }
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    const std::wstring name = Utf16(privilegeName);
    if (!Invoke(calls.LookupPrivilegeValue, FALSE, static_cast<LPCWSTR>(nullptr), name.c_str(),
                &privileges.Privileges[0].Luid)) {
        const DWORD error = GetLastError();
        if (raise)
            Raise(std::string(action.Failed) + ": Windows does not know the privilege \"" +
                      privilegeName + "\"",
                  error);
        return error;
    }
    if (!Invoke(calls.AdjustTokenPrivileges, FALSE, token.Handle, FALSE, &privileges,
                static_cast<DWORD>(0), static_cast<PTOKEN_PRIVILEGES>(nullptr),
                static_cast<PDWORD>(nullptr))) {
        const DWORD error = GetLastError();
        if (raise)
            Raise(std::string(action.Failed) + ": the privilege \"" + privilegeName +
                      "\" cannot be enabled",
                  error);
        return error;
    }
    // Success with ERROR_NOT_ALL_ASSIGNED: the token does not hold the privilege,
    // so nothing was enabled.
    const DWORD error = GetLastError();
    if (error == ERROR_NOT_ALL_ASSIGNED) {
        if (raise)
            Raise(std::string(action.Refused) + ": this user may not " + action.Verb +
                      " the computer",
                  error);
        return error;
    }
    return 0;
}

void SuspendOrHibernate(bool hibernate) {
    const TAction& action = hibernate ? Hibernate : Suspend;
    AdjustPrivilege(ShutdownPrivilege, true, action, true);
    // Not forced: programs are told first, as with the system's own sleep. Wake-up
    // events stay enabled, so a scheduled task can still wake the computer.
    if (!Invoke(InstalledCalls<TPowerCalls>().SetSuspendState, static_cast<BOOLEAN>(FALSE),
                static_cast<BOOLEAN>(hibernate ? TRUE : FALSE), static_cast<BOOLEAN>(FALSE),
                static_cast<BOOLEAN>(FALSE)))
        RaiseRequestFailure(action, GetLastError());
}

} // namespace

bool EnablePrivilege(const std::string& privilegeName, bool enable) {
    // Giving a privilege up needs nobody's permission; one that cannot be given
    // up (it was never held) is not enabled either.
    if (!enable) {
        AdjustPrivilege(privilegeName, false, PowerOff, false);
        return true;
    }
    AdjustPrivilege(privilegeName, true, PowerOff, true);
    return true;
}

void PowerOffSystem() {
    // EWX_FORCE: programs that do not answer do not hold the power-off up. The
    // reason is recorded in the system's event log as a planned shutdown by an
    // application.
    if (!Invoke(InstalledCalls<TPowerCalls>().ExitWindowsEx, FALSE,
                static_cast<UINT>(EWX_POWEROFF | EWX_FORCE),
                static_cast<DWORD>(SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_FLAG_PLANNED)))
        RaiseRequestFailure(PowerOff, GetLastError());
}

void SuspendSystem() {
    SuspendOrHibernate(false);
}

void HibernateSystem() {
    SuspendOrHibernate(true);
}
