// Powering off, suspending and hibernating on Windows. The Win32 calls are
// replaced with a recording fake (TScopedCalls<TPowerCalls>) in every test that
// asks for a power change: a real ExitWindowsEx under Wine would end every
// program of the prefix, and on Windows the computer. Only the token step, which
// changes nothing outside this process, also runs against the system.

#include "PowerControl.h"
#include "WindowsCalls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

namespace {

const std::string Privilege = "SeShutdownPrivilege";
const HANDLE Token = reinterpret_cast<HANDLE>(0x4711);

// Records every call in order and answers as told.
struct TFakePower {
    // The step that fails, with the error it leaves; "" for none.
    std::string Failing;
    DWORD Error = 0;
    // What AdjustTokenPrivileges leaves as the last error when it succeeds.
    DWORD AdjustError = ERROR_SUCCESS;
    bool HasSetSuspendState = true;

    std::vector<std::string> Calls;
    DWORD Access = 0;
    HANDLE Process = nullptr;
    std::wstring Name;
    TOKEN_PRIVILEGES Adjusted{};
    BOOL DisableAll = -1;
    UINT Flags = 0;
    DWORD Reason = 0;
    BOOLEAN Hibernate = 2, Force = 2, WakeupEventsDisabled = 2;

    BOOL Answer(const char* step) {
        Calls.push_back(step);
        if (Failing == step) {
            SetLastError(Error);
            return FALSE;
        }
        return TRUE;
    }

    TPowerCalls Install() {
        TPowerCalls calls;
        calls.OpenProcessToken = [this](HANDLE process, DWORD access, PHANDLE token) {
            Process = process;
            Access = access;
            *token = Token;
            return Answer("OpenProcessToken");
        };
        calls.LookupPrivilegeValue = [this](LPCWSTR system, LPCWSTR name, PLUID luid) {
            EXPECT_EQ(system, nullptr);
            Name = name;
            *luid = {42, 7};
            return Answer("LookupPrivilegeValue");
        };
        calls.AdjustTokenPrivileges = [this](HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES state,
                                             DWORD, PTOKEN_PRIVILEGES, PDWORD) {
            EXPECT_EQ(token, Token);
            DisableAll = disableAll;
            Adjusted = *state;
            const BOOL result = Answer("AdjustTokenPrivileges");
            if (result)
                SetLastError(AdjustError);
            return result;
        };
        calls.CloseHandle = [this](HANDLE handle) {
            EXPECT_EQ(handle, Token);
            // A close that leaves an error of its own must not change the outcome.
            SetLastError(ERROR_INVALID_HANDLE);
            return Answer("CloseHandle");
        };
        calls.ExitWindowsEx = [this](UINT flags, DWORD reason) {
            Flags = flags;
            Reason = reason;
            return Answer("ExitWindowsEx");
        };
        if (HasSetSuspendState)
            calls.SetSuspendState = [this](BOOLEAN hibernate, BOOLEAN force, BOOLEAN wakeup) {
                Hibernate = hibernate;
                Force = force;
                WakeupEventsDisabled = wakeup;
                return static_cast<BOOLEAN>(Answer("SetSuspendState"));
            };
        return calls;
    }
};

// The message of the EPowerError f raises, "" when it raises none.
template <class F> std::string Raised(F f) {
    try {
        f();
    } catch (const EPowerError& e) {
        return e.what();
    }
    return "";
}

TEST(WindowsPowerControl, EnablingThePrivilegeAdjustsThisProcesssTokenAndClosesIt) {
    TFakePower fake;
    TScopedCalls<TPowerCalls> calls(fake.Install());

    EXPECT_TRUE(EnablePrivilege(Privilege, true));

    EXPECT_THAT(fake.Calls, ElementsAre("OpenProcessToken", "LookupPrivilegeValue",
                                        "AdjustTokenPrivileges", "CloseHandle"));
    EXPECT_EQ(fake.Process, GetCurrentProcess());
    EXPECT_EQ(fake.Access, static_cast<DWORD>(TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY));
    EXPECT_EQ(fake.Name, L"SeShutdownPrivilege");
    EXPECT_EQ(fake.DisableAll, FALSE);
    ASSERT_EQ(fake.Adjusted.PrivilegeCount, 1u);
    EXPECT_EQ(fake.Adjusted.Privileges[0].Luid.LowPart, 42u);
    EXPECT_EQ(fake.Adjusted.Privileges[0].Luid.HighPart, 7);
    EXPECT_EQ(fake.Adjusted.Privileges[0].Attributes, static_cast<DWORD>(SE_PRIVILEGE_ENABLED));
}

// Each way the privilege step goes wrong, the line the user reads, and the
// token closed whenever it was opened.
TEST(WindowsPowerControl, EachFailureOfThePrivilegeStepIsOneLineLedByItsCause) {
    struct TCase {
        const char* Failing;
        DWORD Error;
        DWORD AdjustError;
        const char* Opening;
        bool Closed;
    };
    const TCase cases[] = {
        {"OpenProcessToken", ERROR_ACCESS_DENIED, 0,
         "Power-off failed: the rights of this program cannot be read (error 5", false},
        {"LookupPrivilegeValue", ERROR_NO_SUCH_PRIVILEGE, 0,
         "Power-off failed: Windows does not know the privilege \"SeShutdownPrivilege\" (error "
         "1313",
         true},
        {"AdjustTokenPrivileges", ERROR_INVALID_HANDLE, 0,
         "Power-off failed: the privilege \"SeShutdownPrivilege\" cannot be enabled (error 6",
         true},
        // Success that enabled nothing: the user does not hold the privilege.
        {"", 0, ERROR_NOT_ALL_ASSIGNED,
         "Power-off refused: this user may not power off the computer (error 1300", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Opening);
        TFakePower fake;
        fake.Failing = c.Failing;
        fake.Error = c.Error;
        fake.AdjustError = c.AdjustError;
        TScopedCalls<TPowerCalls> calls(fake.Install());

        const std::string message = Raised([] { EnablePrivilege(Privilege, true); });
        EXPECT_THAT(message, StartsWith(c.Opening));
        EXPECT_THAT(message, Not(HasSubstr("\n")));
        EXPECT_EQ(message.back(), ')');
        EXPECT_EQ(std::count(fake.Calls.begin(), fake.Calls.end(), "CloseHandle"),
                  c.Closed ? 1 : 0);
        EXPECT_THAT(fake.Calls, Not(Contains("ExitWindowsEx")));
    }
}

// Giving the privilege up disables it, and never fails: not holding it is
// what was asked for.
TEST(WindowsPowerControl, GivingThePrivilegeUpDisablesItAndNeverRaises) {
    for (const DWORD adjustError :
         {static_cast<DWORD>(ERROR_SUCCESS), static_cast<DWORD>(ERROR_NOT_ALL_ASSIGNED)}) {
        TFakePower fake;
        fake.AdjustError = adjustError;
        TScopedCalls<TPowerCalls> calls(fake.Install());
        EXPECT_TRUE(EnablePrivilege(Privilege, false));
        EXPECT_EQ(fake.Adjusted.Privileges[0].Attributes, 0u);
        EXPECT_THAT(fake.Calls, Contains("CloseHandle"));
    }
    TFakePower failing;
    failing.Failing = "OpenProcessToken";
    failing.Error = ERROR_ACCESS_DENIED;
    TScopedCalls<TPowerCalls> calls(failing.Install());
    EXPECT_TRUE(EnablePrivilege(Privilege, false));
}

TEST(WindowsPowerControl, PowerOffAsksForAForcedPowerOffPlannedByAnApplication) {
    TFakePower fake;
    TScopedCalls<TPowerCalls> calls(fake.Install());

    EXPECT_EQ(Raised(PowerOffSystem), "");

    EXPECT_THAT(fake.Calls, ElementsAre("ExitWindowsEx"));
    EXPECT_EQ(fake.Flags, 0x00000008u | 0x00000004u);  // EWX_POWEROFF | EWX_FORCE
    EXPECT_EQ(fake.Reason, 0x00040000u | 0x80000000u); // application, planned
}

TEST(WindowsPowerControl, ARefusedOrFailedPowerOffSaysWhich) {
    struct TCase {
        DWORD Error;
        const char* Opening;
    };
    const TCase cases[] = {
        {ERROR_PRIVILEGE_NOT_HELD,
         "Power-off refused: this user may not power off the computer (error 1314"},
        {ERROR_ACCESS_DENIED,
         "Power-off refused: this user may not power off the computer (error 5"},
        {ERROR_NOT_READY, "Power-off failed: Windows did not accept the request (error 21"},
    };
    for (const TCase& c : cases) {
        TFakePower fake;
        fake.Failing = "ExitWindowsEx";
        fake.Error = c.Error;
        TScopedCalls<TPowerCalls> calls(fake.Install());
        const std::string message = Raised(PowerOffSystem);
        EXPECT_THAT(message, StartsWith(c.Opening));
        EXPECT_THAT(message, Not(HasSubstr("\n")));
    }
}

// Suspending and hibernating take the privilege themselves, then ask without
// forcing and with wake-up events left on.
TEST(WindowsPowerControl, SuspendAndHibernateTakeThePrivilegeThenAskTheSystem) {
    struct TCase {
        const char* Name;
        void (*Action)();
        BOOLEAN Hibernate;
        const char* Refused;
        const char* Failed;
    };
    const TCase cases[] = {
        {"suspend", SuspendSystem, FALSE, "Suspend refused: this user may not suspend the computer",
         "Suspend failed: Windows did not accept the request (error 120"},
        {"hibernate", HibernateSystem, TRUE,
         "Hibernation refused: this user may not hibernate the computer",
         "Hibernation failed: Windows did not accept the request (error 120"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        {
            TFakePower fake;
            TScopedCalls<TPowerCalls> calls(fake.Install());
            EXPECT_EQ(Raised(c.Action), "");
            EXPECT_THAT(fake.Calls,
                        ElementsAre("OpenProcessToken", "LookupPrivilegeValue",
                                    "AdjustTokenPrivileges", "CloseHandle", "SetSuspendState"));
            EXPECT_EQ(fake.Name, L"SeShutdownPrivilege");
            EXPECT_EQ(fake.Hibernate, c.Hibernate);
            EXPECT_EQ(fake.Force, FALSE);
            EXPECT_EQ(fake.WakeupEventsDisabled, FALSE);
        }
        {
            TFakePower refused;
            refused.AdjustError = ERROR_NOT_ALL_ASSIGNED;
            TScopedCalls<TPowerCalls> calls(refused.Install());
            EXPECT_THAT(Raised(c.Action), StartsWith(c.Refused));
            EXPECT_THAT(refused.Calls, Not(Contains("SetSuspendState")));
        }
        {
            // A system without SetSuspendState in powrprof.dll.
            TFakePower missing;
            missing.HasSetSuspendState = false;
            TScopedCalls<TPowerCalls> calls(missing.Install());
            EXPECT_THAT(Raised(c.Action), StartsWith(c.Failed));
        }
    }
}

// An installed set with a call left out fails that call instead of reaching the
// system: a test can never power anything off by forgetting one.
TEST(WindowsPowerControl, AnEmptyCallInAnInstalledSetNeverReachesTheSystem) {
    TScopedCalls<TPowerCalls> calls(TPowerCalls{});
    EXPECT_THAT(Raised(PowerOffSystem), StartsWith("Power-off failed: Windows did not accept "
                                                   "the request (error 120"));
    EXPECT_THAT(Raised(SuspendSystem), StartsWith("Suspend failed: the rights of this program "
                                                  "cannot be read (error 120"));
}

// The token step against the system (Wine grants the shutdown privilege as
// Windows does to an administrator): enabled in this process's token afterwards,
// disabled after giving it up; a privilege the system does not know is told with
// the system's own sentence. powrprof.dll's SetSuspendState is found, not called.
TEST(WindowsPowerControl, TheSystemsTokenStepEnablesThePrivilegeInThisProcess) {
    const auto enabled = [] {
        HANDLE token = nullptr;
        EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
        PRIVILEGE_SET wanted{};
        wanted.PrivilegeCount = 1;
        EXPECT_TRUE(
            LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &wanted.Privilege[0].Luid));
        BOOL result = FALSE;
        EXPECT_TRUE(PrivilegeCheck(token, &wanted, &result));
        CloseHandle(token);
        return result == TRUE;
    };
    EXPECT_TRUE(EnablePrivilege(Privilege, true));
    EXPECT_TRUE(enabled());
    EXPECT_TRUE(EnablePrivilege(Privilege, false));
    EXPECT_FALSE(enabled());

    EXPECT_THAT(Raised([] { EnablePrivilege("SeNoSuchPrivilege", true); }),
                StartsWith("Power-off failed: Windows does not know the privilege "
                           "\"SeNoSuchPrivilege\" (error 1313: "));
    EXPECT_TRUE(SystemPowerCalls().SetSuspendState);
}

} // namespace
