#pragma once

// Texts between the program and the system on Windows: the program keeps UTF-8,
// the system's wide calls take UTF-16, and a system error is told by its number
// and the system's own sentence for it.

#include <windows.h>

#include <string>
#include <string_view>

// Invalid UTF-8 becomes U+FFFD, never a failure.
std::wstring Utf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string Utf8(std::wstring_view text);

// "error 5: Access is denied", or "error 5" where the system has no text for it.
std::string DescribeSystemError(DWORD error);
