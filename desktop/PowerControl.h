#pragma once

// Powering the computer off through the login manager on the system bus. No
// program is run by name and nobody is asked for confirmation.
//
// On Windows (PowerControl_windows.cpp) the privilege is the process token's
// SeShutdownPrivilege and the requests are ExitWindowsEx and SetSuspendState;
// they return at once, with no limit to wait for.
//
// Each of the two requests below waits at most PowerRequestLimit, connecting
// to the bus included, so asking permission and then powering off holds the
// caller for at most twice that (10 s) however the bus or the login manager
// behaves.

#include <chrono>
#include <stdexcept>
#include <string>

inline constexpr std::chrono::seconds PowerRequestLimit{5};

// Raised when the computer was not powered off. Its message is one short line
// that opens with what happened and what the user can do about it, then the
// D-Bus error, if any, in parentheses.
class EPowerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Checks that this user may power the computer off now. Returns true when the
// login manager answers "yes"; otherwise raises EPowerError with its answer (or
// the bus error). The login manager knows no privilege names: privilegeName is
// accepted as the callers give it and not used. Giving a privilege up
// (enable false) needs nobody's permission and returns true at once.
// On Windows privilegeName is enabled in this process's token ("SeShutdownPrivilege"),
// and a user who does not hold it gets EPowerError; giving it up also returns true.
bool EnablePrivilege(const std::string& privilegeName, bool enable);

// Asks the login manager to power off at once, without asking running programs
// or the user. Raises EPowerError when the request is refused or not answered.
void PowerOffSystem();

// Windows only, so far: suspending and hibernating at once, without asking the
// user. Each enables the shutdown privilege itself,
// and raises EPowerError ("Suspend refused: ...", "Hibernation failed: ...")
// when it is refused or not accepted. The Linux build does not define them yet.
void SuspendSystem();
void HibernateSystem();
