// UTF-8 and UTF-16 through the system's converters, and system error texts.

#include "WindowsText.h"

#include <memory>

std::wstring Utf16(std::string_view text) {
    // The converter treats a length of 0 as an error, so empty text is answered here.
    if (text.empty())
        return {};
    const int length = static_cast<int>(text.size());
    // With no output buffer this call only counts UTF-16 units. The explicit length means text
    // needs no terminating zero and none is counted.
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (needed <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), needed);
    return wide;
}

std::string Utf8(std::wstring_view text) {
    if (text.empty())
        return {};
    const int length = static_cast<int>(text.size());
    // The same two passes as in Utf16; for CP_UTF8 the last two arguments have to be null.
    const int needed =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return {};
    std::string narrow(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), needed, nullptr, nullptr);
    return narrow;
}

std::string DescribeSystemError(DWORD error) {
    std::string description = "error " + std::to_string(error);
    wchar_t* message = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer to its own buffer, hence the cast address.
    // IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are passed for them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    // Frees the system's buffer on both returns below; a null message is not passed to LocalFree.
    const std::unique_ptr<wchar_t, decltype(&LocalFree)> owner(message, &LocalFree);
    if (length == 0 || message == nullptr)
        return description;
    // The system's sentences end in a full stop and a line break; inside the
    // parentheses of a log line they read better without.
    std::wstring_view text(message, length);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'.'))
        text.remove_suffix(1);
    // A text made up only of trimmed characters adds nothing, not even the colon.
    if (!text.empty())
        description += ": " + Utf8(text);
    return description;
}
