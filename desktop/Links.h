#pragma once

// Hands an address (a web page or a "mailto:" address) to the user's desktop,
// which opens it in the browser or mail program. The result is not examined.
// On Windows the shell does it (ShellExecute, Links_windows.cpp).

#include <string>

void OpenAddress(const std::string& address);
