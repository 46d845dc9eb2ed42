#pragma once

// The Windows window's form as data: every control with its class, caption,
// style, place and size (the pixels of ui/form/MainForm.ui, scaled to the
// screen's DPI), and the name a screen reader gives it. The table is in the
// form's tab order, which is also the order the controls are made in: the
// dialog manager tabs in that order, and a screen reader names a control from
// the label made just before it.
//
// Where a control lies: in the compact window; in the detail view (the page
// control itself); on one of its pages, placed from the page's top left as the
// .ui places it; or out of sight (Exit, the default button, left of the
// window as in the form). Which controls are shown follows from where they
// lie, the Details toggle, the page picked, and what the watch hides.

#include "ControlIds.h"

#include <windows.h>

enum class TPlace { Compact, Details, TrafficPage, GraphPage, AboutPage, OutOfSight };

// What sort of control, for the few things made differently.
enum class TKind {
    Plain,
    Label, // a Static naming the control after it
    GroupBox,
    ReadOnlyEdit,
    UpDown, // buddied to the edit before it
    Combo,
    List,
    EventLog,
    Link, // a SysLink
    Tabs,
    Graph,
    Icon,
};

struct TControlSpec {
    int Id; // 0 for labels and frames nobody looks up
    TKind Kind;
    const wchar_t* Class;
    const wchar_t* Text;
    DWORD Style; // beyond WS_CHILD and WS_VISIBLE
    TPlace Place;
    int X, Y, Width, Height;
    bool TabStop;        // a Tab stop while it is in sight
    const wchar_t* Name; // the accessible name, when the caption is not it
};

extern const TControlSpec FormControls[];
extern const int FormControlCount;

// The window's client size without and with the detail view, as on Linux.
inline constexpr SIZE CompactClientSize{527, 402};
inline constexpr SIZE DetailedClientSize{1152, 417};
// pnlMain, the detail view's black panel, and the page control on it.
inline constexpr RECT MainPanelRect{527, 16, 527 + 617, 16 + 393};
inline constexpr RECT PageControlRect{556, 37, 556 + 572, 37 + 356};
// A page's size in the form; pages are placed at the page control's
// display area.
inline constexpr SIZE PageSize{564, 328};
// The command strip's frame on the traffic page.
inline constexpr RECT CommandStripRect{8, 250, 8 + 405, 250 + 37};
// The page control's pages, in their order.
enum TPage : int { AboutPage = 0, TrafficPage = 1, GraphPage = 2 };
