#pragma once

// Powering the computer off through the login manager on the system bus. No
// program is run by name and nobody is asked for confirmation.

#include <stdexcept>
#include <string>

// Raised when this user may not power the computer off, or the login manager
// cannot be reached or refuses the request. Its message says so in plain words.
class EPowerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Checks that this user may power the computer off now. Returns true when the
// login manager answers "yes"; otherwise raises EPowerError with its answer (or
// the bus error). The login manager knows no privilege names: privilegeName is
// accepted as the callers give it and not used. Giving a privilege up
// (enable false) needs nobody's permission and returns true at once.
bool EnablePrivilege(const std::string& privilegeName, bool enable);

// Asks the login manager to power off at once, without asking running programs
// or the user. Raises EPowerError when the request is refused.
void PowerOffSystem();
