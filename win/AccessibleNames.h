#pragma once

// The names a screen reader gives the window's controls where the Linux window
// names them otherwise than Windows would guess (from a control's caption or
// the label made before it): "Details" for the "Details >>" toggle, the action
// and the unit box with their choice ("Action at the alert: Power off", "Unit
// of Set Low Speed: KB/s"), the countdown's Cancel with the time left.
// They are annotations of Microsoft Active Accessibility's own proxies
// (IAccPropServices), so every other property stays the standard control's.
// Without the service (it needs COM on the thread) the names are left to
// Windows' guess; nothing else changes.

#include <windows.h>

#include <map>
#include <string>

struct IAccPropServices;

class TAccessibleNames {
public:
    TAccessibleNames();
    ~TAccessibleNames();
    TAccessibleNames(const TAccessibleNames&) = delete;
    TAccessibleNames& operator=(const TAccessibleNames&) = delete;

    void Set(HWND control, const std::wstring& name);
    // The name last given to control ("" for none), whether or not the
    // service took it.
    std::wstring NameOf(HWND control) const;
    // What a screen reader reads after the name (the graph's summary).
    void SetDescription(HWND control, const std::wstring& description);

private:
    IAccPropServices* Services = nullptr;
    std::map<HWND, std::wstring> Given;
};
