// Opening an address on Windows: the shell hands it to the program registered
// for its kind (the browser for web pages, the mail program for "mailto:").

#include "Links.h"
#include "WindowsCalls.h"
#include "WindowsText.h"

void OpenAddress(const std::string& address) {
    // The wide call, so that an address with non-ASCII characters reaches the
    // shell as written rather than through the ANSI code page.
    const std::wstring wide = Utf16(address);
    Invoke(InstalledCalls<TShellCalls>().ShellExecute, static_cast<HINSTANCE>(nullptr),
           static_cast<HWND>(nullptr), L"open", wide.c_str(), static_cast<LPCWSTR>(nullptr),
           static_cast<LPCWSTR>(nullptr), static_cast<INT>(SW_SHOWNORMAL));
}
