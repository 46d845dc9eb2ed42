#pragma once

// The event log's control on Windows: a list box without data of its own
// (LBS_NODATA, owner-drawn) that draws each line in sight from TLogLines, so the
// log takes the few bytes a line that the store needs however long the window
// runs, as on Linux. Lines are selected whole (click, Shift+click, the arrows
// with Shift; Ctrl+A selects all), and Ctrl+C copies the selected lines to the
// clipboard, one per line. While its last line is in sight it follows new
// lines; scrolled back, it stays where the user put it. Enter belongs to the
// log (it does not close the window), as on Linux.

#include "LogLines.h"

#include <windows.h>

#include <span>
#include <string>

class TEventLogBox {
public:
    // Style bits of the list box the window creates for the log.
    static constexpr DWORD Style = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_HSCROLL |
                                   LBS_NODATA | LBS_OWNERDRAWFIXED | LBS_EXTENDEDSEL |
                                   LBS_NOINTEGRALHEIGHT | LBS_DISABLENOSCROLL | LBS_NOTIFY;

    // Takes over the list box: its keys and its drawing from now on.
    void Attach(HWND listBox, HFONT font);

    void Append(const std::string& stamp, std::span<const std::string> texts);
    const TLogLines& Lines() const { return Store; }
    HWND Handle() const { return Box; }

    // The selected lines, joined by CR LF, as Ctrl+C puts them on the clipboard.
    std::wstring SelectedText() const;
    // Puts the selected lines on the clipboard; false when it could not.
    bool Copy() const;

    // The parent's WM_DRAWITEM for the list box.
    void DrawItem(const DRAWITEMSTRUCT& item) const;

private:
    static LRESULT CALLBACK BoxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR data);
    // Widens the horizontal scroll range to take in lines from first on.
    void MeasureFrom(TLogLines::TIndex first);

    HWND Box = nullptr;
    HFONT Font = nullptr;
    TLogLines Store;
    int WidestLine = 0;
};
