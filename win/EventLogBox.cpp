/*
 * Draws and copies an event log whose text lives in Store, while the list box itself knows only
 * how many lines there are. Append adds to the store, tells the box the new count, widens the
 * horizontal range through MeasureFrom and scrolls if the end was in sight. The box's row numbers
 * are the store's line numbers, which is what lets DrawItem and SelectedText look a row up
 * directly. Attach must come first, since the other methods send their messages to Box.
 */
#include "EventLogBox.h"

#include "WindowsText.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Room left of the text, as the Linux log leaves it.
constexpr int TextIndent = 2;

} // namespace

// The subclass keeps a bare pointer to this object, so the object must stay at its address for as
// long as the window lives.
void TEventLogBox::Attach(HWND listBox, HFONT font) {
    Box = listBox;
    Font = font;
    SetWindowSubclass(Box, BoxProcedure, 1, reinterpret_cast<DWORD_PTR>(this));
}

void TEventLogBox::Append(const std::string& stamp, std::span<const std::string> texts) {
    // Serves twice: in the test for following, and as the first new line to measure.
    const auto before = Store.Count();
    // Following: the last line was in sight before these came.
    const auto top = SendMessageW(Box, LB_GETTOPINDEX, 0, 0);
    RECT client{};
    GetClientRect(Box, &client);
    // At least 1, because the next line divides by it.
    const auto height = std::max<LRESULT>(SendMessageW(Box, LB_GETITEMHEIGHT, 0, 0), 1);
    const auto inSight = std::max<LRESULT>((client.bottom - client.top) / height, 1);
    // Must be settled before the count grows. With 15 whole lines in sight and 20 stored, top row
    // 5 follows (5 + 15 reaches 20) and top row 4 does not.
    const bool following = before == 0 || top + inSight >= before;

    Store.Append(stamp, texts);
    SendMessageW(Box, LB_SETCOUNT, static_cast<WPARAM>(Store.Count()), 0);
    MeasureFrom(before);
    // With 23 lines and 15 in sight the top row becomes 8, so rows 8 to 22 show; a log shorter
    // than the box starts at 0.
    if (following && Store.Count() > 0)
        SendMessageW(Box, LB_SETTOPINDEX,
                     static_cast<WPARAM>(std::max<TLogLines::TIndex>(Store.Count() - inSight, 0)),
                     0);
}

// Measures just the lines from first on, so a long log costs no more per append. WidestLine never
// shrinks.
void TEventLogBox::MeasureFrom(TLogLines::TIndex first) {
    HDC dc = GetDC(Box);
    if (!dc)
        return;
    // A fresh device context has the system font; the widths must be those of the font DrawItem
    // uses.
    const HGDIOBJ old = SelectObject(dc, Font);
    for (auto line = first; line < Store.Count(); ++line) {
        const std::wstring text = Utf16(Store.Line(line));
        SIZE size{};
        // The indent counts on both sides: text 200 pixels wide asks for 204.
        if (GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size))
            WidestLine = std::max(WidestLine, static_cast<int>(size.cx) + 2 * TextIndent);
    }
    SelectObject(dc, old);
    ReleaseDC(Box, dc);
    SendMessageW(Box, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(WidestLine), 0);
}

std::wstring TEventLogBox::SelectedText() const {
    const auto count = SendMessageW(Box, LB_GETSELCOUNT, 0, 0);
    // Covers an empty selection and the list box's error value, -1.
    if (count <= 0)
        return {};
    std::vector<int> rows(static_cast<std::size_t>(count));
    const auto got =
        SendMessageW(Box, LB_GETSELITEMS, rows.size(), reinterpret_cast<LPARAM>(rows.data()));
    // Drops entries the list box did not fill; an error leaves no rows.
    rows.resize(static_cast<std::size_t>(std::max<LRESULT>(got, 0)));
    std::sort(rows.begin(), rows.end());
    std::wstring text;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0)
            text += L"\r\n";
        text += Utf16(Store.Line(rows[i]));
    }
    return text;
}

bool TEventLogBox::Copy() const {
    const std::wstring text = SelectedText();
    // Leaves before the clipboard is opened, so its present contents survive when there is nothing
    // to copy.
    if (text.empty())
        return false;
    if (!OpenClipboard(Box))
        return false;
    bool copied = false;
    EmptyClipboard();
    // Room for the terminating null that the Unicode text format requires: 10 characters take 22
    // bytes.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* target = GlobalLock(memory)) {
            std::memcpy(target, text.c_str(), bytes);
            GlobalUnlock(memory);
            copied = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        }
        // The clipboard owns the memory once it took it.
        if (!copied)
            GlobalFree(memory);
    }
    CloseClipboard();
    return copied;
}

void TEventLogBox::DrawItem(const DRAWITEMSTRUCT& item) const {
    HDC dc = item.hDC;
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    FillRect(dc, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    // An empty list box with the focus asks for item -1: it gets background and focus frame, no
    // text.
    if (item.itemID != static_cast<UINT>(-1) &&
        static_cast<TLogLines::TIndex>(item.itemID) < Store.Count()) {
        const std::wstring text = Utf16(Store.Line(static_cast<TLogLines::TIndex>(item.itemID)));
        const HGDIOBJ old = SelectObject(dc, Font);
        // Keeps the text from painting its own background over the highlight.
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        RECT area = item.rcItem;
        area.left += TextIndent;
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_NOCLIP);
        SelectObject(dc, old);
    }
    if (item.itemState & ODS_FOCUS)
        DrawFocusRect(dc, &item.rcItem);
}

LRESULT CALLBACK TEventLogBox::BoxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                            UINT_PTR, DWORD_PTR data) {
    auto* log = reinterpret_cast<TEventLogBox*>(data);
    const bool control = GetKeyState(VK_CONTROL) < 0;
    switch (message) {
    case WM_GETDLGCODE:
        // Enter is the log's own: it does not press the window's default button.
        if (lParam && reinterpret_cast<const MSG*>(lParam)->message == WM_KEYDOWN &&
            reinterpret_cast<const MSG*>(lParam)->wParam == VK_RETURN)
            return DLGC_WANTMESSAGE | DefSubclassProc(window, message, wParam, lParam);
        break;
    case WM_KEYDOWN:
        if (wParam == VK_RETURN)
            return 0;
        if (control && wParam == 'C') {
            log->Copy();
            return 0;
        }
        if (control && wParam == 'A') {
            if (log->Store.Count() > 0)
                SendMessageW(window, LB_SELITEMRANGEEX, 0,
                             static_cast<LPARAM>(log->Store.Count() - 1));
            return 0;
        }
        break;
    case WM_CHAR:
        // Ctrl+C and Ctrl+A arrive as characters too; they are not searches.
        if (control)
            return 0;
        break;
    case WM_NCDESTROY:
        // The same procedure and number as in Attach identify the subclass; the message still goes
        // on to the list box below.
        RemoveWindowSubclass(window, BoxProcedure, 1);
        break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}
