#pragma once

// The speed graph on Windows: a child window of its own class that draws the
// watched record's last minutes with GDI, from the core's TSpeedHistory laid
// out by GraphLayout.h, the same shapes and colours the Linux graph paints:
// the scale with its labels, the seconds that counted, the countdown strip,
// the outbound and inbound lines, the dashed threshold with its label in the
// user's unit, and the alert marks.
// It paints into a bitmap first and copies that to the screen, so the graph
// does not flicker once a second. A change while it is out of sight only
// marks it stale; it is drawn when it is shown.

#include "GraphLayout.h"
#include "SpeedHistory.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

class TSpeedGraphWindow {
public:
    static constexpr const wchar_t* ClassName = L"TSpeedGraph";
    static constexpr COLORREF InColour = RGB(0x00, 0x5A, 0xB5);
    static constexpr COLORREF OutColour = RGB(0x96, 0xAA, 0xBE);
    static constexpr COLORREF ThresholdColour = RGB(0xC8, 0x3C, 0x00);
    static constexpr COLORREF CountedColour = RGB(0xFF, 0xE2, 0xA8);
    static constexpr COLORREF AlertColour = RGB(0xBE, 0x00, 0x28);
    static constexpr COLORREF CountdownColour = RGB(0x78, 0x3C, 0xAA);

    // Registers the window class once per process.
    static void Register(HINSTANCE instance);

    // Takes over a window of ClassName made by the form.
    void Attach(HWND window, HFONT font);
    HWND Handle() const { return Window; }

    void SetHistory(const TSpeedHistory* history);
    // The threshold in bytes per second, and the unit the user set it in: the
    // dashed line is labelled in that unit.
    void SetThreshold(std::uint32_t threshold, TSpeedUnit unit);
    // The history changed: drawn now when in sight, else when shown next.
    void Refresh();
    // The window was shown: a stale graph is drawn.
    void Shown();

    // The graph in words for screen readers, told when it changes while in sight.
    std::function<void(const std::wstring& summary)> OnSummary;

    // Draws the graph on dc, whose area is the window's client size.
    void Paint(HDC dc, const RECT& area) const;

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    const TSpeedHistory& History() const;

    HWND Window = nullptr;
    HFONT Font = nullptr;
    const TSpeedHistory* Samples = nullptr;
    std::uint32_t Threshold = 0;
    TSpeedUnit Unit = TSpeedUnit::Bytes;
    bool Stale = false;
    std::wstring Summary;
};
