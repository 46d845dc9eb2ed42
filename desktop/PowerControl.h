#pragma once

// Powering the computer off, suspending it and hibernating it through the
// login manager on the system bus. No program is run by name and nobody is
// asked for confirmation.
//
// Each request below waits at most PowerRequestLimit, connecting to the bus
// included, so asking permission and then acting holds the caller for at most
// twice that (10 s) however the bus or the login manager behaves.
//
// On Windows (PowerControl_windows.cpp) the privilege is the process token's
// SeShutdownPrivilege and the requests are ExitWindowsEx and SetSuspendState;
// they return at once, with no limit to wait for.

#include "PowerAction.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

inline constexpr std::chrono::seconds PowerRequestLimit{5};

// Raised when the computer was not powered off (suspended, hibernated). Its
// message is one short line that opens with what happened and what the user
// can do about it, then the D-Bus error, if any, in parentheses.
class EPowerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Linux: checks that this user may carry the action out now. Returns when the login
// manager answers "yes"; otherwise raises EPowerError with its answer ("Suspend
// refused by the login manager: it answered \"no\" (...)") or the bus error.
void CheckPowerAction(TPowerAction action);

// Linux: asks the login manager to carry the action out at once, without asking
// running programs or the user. Raises EPowerError when the request is
// refused or not answered ("Suspend failed: ...").
void RunPowerAction(TPowerAction action);

// Linux: the actions the login manager says this computer can carry out, in the
// order of TPowerAction: an action is left out when the login manager answers
// "na" for it, or gives no answer. Powering off is always offered: whether
// this user may do it now is CheckPowerAction's question. Asks over one
// connection and waits at most PowerRequestLimit in all; never raises for
// anything the bus or the login manager does.
std::vector<TPowerAction> AvailablePowerActions();

// Checks that this user may power the computer off now: CheckPowerAction for
// TPowerAction::PowerOff, returning true where that returns. The login
// manager knows no privilege names: privilegeName is accepted as the callers
// give it and not used. Giving a privilege up (enable false) needs nobody's
// permission and returns true at once.
// On Windows privilegeName is enabled in this process's token
// ("SeShutdownPrivilege"), and a user who does not hold it gets EPowerError;
// giving it up also returns true.
bool EnablePrivilege(const std::string& privilegeName, bool enable);

// RunPowerAction(TPowerAction::PowerOff).
void PowerOffSystem();

// Windows: suspending and hibernating at once, without asking the user. Each
// enables the shutdown privilege itself, and raises EPowerError ("Suspend
// refused: ...", "Hibernation failed: ...") when it is refused or not
// accepted. On Linux RunPowerAction does the same through the login manager.
void SuspendSystem();
void HibernateSystem();
