#pragma once

// The names a screen reader gives the window's controls where the Linux window
// names them otherwise than Windows would guess (from a control's caption or
// the label made before it): "Details" for the "Details >>" toggle, "Action at
// the alert" for the action box, the countdown's Cancel with the time left.
// They are annotations of Microsoft Active Accessibility's own proxies
// (IAccPropServices), so every other property stays the standard control's.
// Without the service (it needs COM on the thread) the names are left to
// Windows' guess; nothing else changes.

#include <windows.h>

#include <string>

struct IAccPropServices;

class TAccessibleNames {
public:
    TAccessibleNames();
    ~TAccessibleNames();
    TAccessibleNames(const TAccessibleNames&) = delete;
    TAccessibleNames& operator=(const TAccessibleNames&) = delete;

    void Set(HWND control, const std::wstring& name);
    // What a screen reader reads after the name (the graph's summary).
    void SetDescription(HWND control, const std::wstring& description);

private:
    IAccPropServices* Services = nullptr;
};
