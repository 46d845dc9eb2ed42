/*
 * Describes the window's controls as data: each row of one table gives a control's identifier,
 * kind, window class, text, style bits, place and rectangle, and for some a further text.
 * Identifiers are those of TControlId; captions, frames and the icon that nothing needs to look up
 * carry 0, so they cannot be told apart by identifier. The place sets where the rectangle counts
 * from: the graph's 0, 0 is its page's corner, although the page control itself starts at 556, 37.
 * Style sets used by several rows are constants, and LABELLED writes a caption and its edit as two
 * rows.
 */
#include "FormLayout.h"

#include <commctrl.h>

namespace {

// The user cannot type into such a box but can still select and copy its text, and a text longer
// than the box scrolls sideways. Programs can still set the text, as the arrows do for the two
// settings.
constexpr DWORD ReadOnlyEdit = WS_BORDER | ES_READONLY | ES_AUTOHSCROLL;
// An ordinary button. Exit spells out BS_DEFPUSHBUTTON in its own row instead, which keeps it the
// one default button in the table.
constexpr DWORD PushButton = BS_PUSHBUTTON;
// The automatic form flips its own check mark when clicked, so the parent window need not do it
// and can simply ask for the state.
constexpr DWORD CheckBox = BS_AUTOCHECKBOX;
// SS_NOPREFIX shows an ampersand as written instead of underlining the next letter. A left-aligned
// static wraps text wider than itself, and a row 13 pixels high has no room for a second line, so
// a longer caption needs a wider row. This is the style; TKind::Label in the same row is the kind.
constexpr DWORD Label = SS_LEFT | SS_NOPREFIX;
// A group box is only a frame with a caption, not a parent. What appears inside it is placed there
// by its own coordinates: the download boxes at y 156 lie in the frame that runs from 124 to 185,
// and moving the frame does not move them.
constexpr DWORD GroupBox = BS_GROUPBOX;

} // namespace

// Labelled edits on the traffic page carry their caption 16 pixels above the
// edit, as the Linux labelled edit places it.
#define LABELLED(id, caption, x, y, w)                                                             \
    {0, TKind::Label, L"Static", caption, Label, TPlace::TrafficPage,                              \
     x, y - 16,       w,         13,      false, nullptr},                                         \
    {                                                                                              \
        id, TKind::ReadOnlyEdit, L"Edit", L"", ReadOnlyEdit, TPlace::TrafficPage, x, y, w, 19,     \
            false, nullptr                                                                         \
    }

// Order matters where a screen reader names a control by the label made before it, so a caption's
// row stands directly before its control's. LABELLED at 16, 156 puts a caption at y 140 that ends
// at 153, three pixels above the edit. Arrows touch their edit: 109 plus a width of 115 gives 224.
// Start and Cancel share one rectangle, so only one of them can be usefully shown at a time. The
// event log's row has style 0 because its bits are in TEventLogBox::Style. The traffic page's
// frame, 307 high, and the tab strip of 21 under it fill the graph page's height of 328.
const TControlSpec FormControls[] = {
    // The detail view: the page control and its pages.
    {idpc, TKind::Tabs, WC_TABCONTROLW, L"", 0, TPlace::Details, 556, 37, 572, 356, true, nullptr},

    // "About..."
    // The program's name with its version, and what it does, come from the
    // watch when the window is made.
    {idProductName, TKind::Plain, L"Static", L"dunvelo", SS_CENTER | SS_NOPREFIX, TPlace::AboutPage,
     36, 24, 492, 16, false, nullptr},
    {idlblURL, TKind::Link, WC_LINK, L"<a>https://github.com/dunvelo/dunvelo</a>", LWS_TRANSPARENT,
     TPlace::AboutPage, 270, 61, 170, 13, true, L"https://github.com/dunvelo/dunvelo"},
    {0, TKind::Icon, L"Static", L"", SS_ICON | SS_CENTERIMAGE, TPlace::AboutPage, 185, 89, 64, 64,
     false, L"dunvelo"},
    {idLabel3, TKind::Plain, L"Static", L"", SS_LEFT | SS_NOPREFIX, TPlace::AboutPage, 54, 168, 456,
     73, false, nullptr},
    {idStaticText1, TKind::Link, WC_LINK,
     L"<a>dunvelo developers <dunvelo@users.noreply.github.com></a>", LWS_TRANSPARENT,
     TPlace::AboutPage, 2, 309, 560, 17, true,
     L"dunvelo developers <dunvelo@users.noreply.github.com>"},

    // "Traffic monitor"
    {idTrafficTabs, TKind::Tabs, WC_TABCONTROLW, L"", TCS_BUTTONS | TCS_FOCUSONBUTTONDOWN,
     TPlace::TrafficPage, 0, 307, 564, 21, true, L"Interfaces"},
    {0, TKind::GroupBox, L"Button", L"", GroupBox, TPlace::TrafficPage, 0, 0, 564, 307, false,
     nullptr},
    LABELLED(idledAdapterDescription, L"Adapter description", 8, 32, 363),
    LABELLED(idledMACAddress, L"MAC Address", 377, 32, 103),
    {0, TKind::GroupBox, L"Button", L"IN (download)", GroupBox, TPlace::TrafficPage, 8, 124, 457,
     61, false, nullptr},
    LABELLED(idledOctInSec, L"Traffic / second", 16, 156, 85),
    LABELLED(idledAvgINSec, L"Average / second", 192, 156, 85),
    LABELLED(idledPeakINSec, L"Peak / second", 104, 156, 85),
    LABELLED(idledTotalIN, L"TOTAL", 284, 156, 65),
    {0, TKind::GroupBox, L"Button", L"OUT (upload)", GroupBox, TPlace::TrafficPage, 8, 188, 457, 61,
     false, nullptr},
    LABELLED(idledOctOUTSec, L"Traffic / second", 16, 220, 85),
    LABELLED(idledAvgOUTSec, L"Average / second", 192, 220, 85),
    LABELLED(idledPeakOUTSec, L"Peak / second", 104, 220, 85),
    LABELLED(idledTotalOUT, L"TOTAL", 284, 220, 65),
    {0, TKind::GroupBox, L"Button", L"From last reset:", GroupBox, TPlace::TrafficPage, 8, 60, 457,
     61, false, nullptr},
    LABELLED(idledStartedAt, L"Started at", 16, 92, 141),
    LABELLED(idledActiveFor, L"Duration", 196, 92, 113),
    LABELLED(idledSpeed, L"Speed", 484, 32, 73),
    {idStatusText, TKind::Plain, L"Static", L"StatusText", SS_LEFT | SS_NOPREFIX,
     TPlace::TrafficPage, 2, 288, 560, 17, false, L"Status"},

    // Exit, the default button, lies left of the window as in the form: Enter
    // reaches it, the mouse and Tab do not.
    {idExitButton, TKind::Plain, L"Button", L"Exit", BS_DEFPUSHBUTTON, TPlace::OutOfSight, -434, 45,
     76, 31, false, nullptr},

    // The command strip.
    {idUnFreezeButton, TKind::Plain, L"Button", L"Resume", PushButton, TPlace::TrafficPage, 88, 251,
     65, 35, true, nullptr},
    {idFreezeButton, TKind::Plain, L"Button", L"Pause", PushButton, TPlace::TrafficPage, 16, 251,
     65, 35, true, nullptr},
    {idClearCountersButton, TKind::Plain, L"Button", L"Reset", PushButton, TPlace::TrafficPage, 160,
     251, 89, 35, true, nullptr},
    {idRemoveInactiveButton, TKind::Plain, L"Button", L"Remove", PushButton, TPlace::TrafficPage,
     252, 251, 65, 35, true, nullptr},
    {idcbOnTop, TKind::Plain, L"Button", L"Stay On Top", CheckBox, TPlace::TrafficPage, 323, 250,
     86, 37, true, nullptr},

    // "Speed graph"
    {idSpeedGraph, TKind::Graph, L"TSpeedGraph", L"Speed graph", 0, TPlace::GraphPage, 0, 0, 564,
     328, false, nullptr},

    // The compact window: the settings.
    {0, TKind::GroupBox, L"Button", L"Settings : ", GroupBox, TPlace::Compact, 8, 304, 409, 89,
     false, nullptr},
    {0, TKind::Label, L"Static", L"Set Low Speed ", Label, TPlace::Compact, 16, 327, 78, 13, false,
     nullptr},
    {idLowSpeed, TKind::ReadOnlyEdit, L"Edit", L"3000", ReadOnlyEdit, TPlace::Compact, 109, 323,
     115, 21, true, L"Set Low Speed"},
    {idud1, TKind::UpDown, UPDOWN_CLASSW, L"", UDS_SETBUDDYINT | UDS_NOTHOUSANDS | UDS_ARROWKEYS,
     TPlace::Compact, 224, 323, 16, 21, false, L"Set Low Speed"},
    {idcbLowSpeedUnit, TKind::Combo, WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_VSCROLL,
     TPlace::Compact, 248, 323, 54, 21, true, L"Unit of Set Low Speed"},
    {0, TKind::Label, L"Static", L"Active Alert After", Label, TPlace::Compact, 16, 356, 81, 13,
     false, nullptr},
    {idsamplespeed, TKind::ReadOnlyEdit, L"Edit", L"100", ReadOnlyEdit, TPlace::Compact, 108, 352,
     115, 21, true, L"Active Alert After"},
    {idud2, TKind::UpDown, UPDOWN_CLASSW, L"", UDS_SETBUDDYINT | UDS_NOTHOUSANDS | UDS_ARROWKEYS,
     TPlace::Compact, 223, 352, 16, 21, false, L"Active Alert After"},
    {0, TKind::Label, L"Static", L"Low Speed ( Alert Count )", Label, TPlace::Compact, 253, 355,
     126, 13, false, nullptr},
    {idcheckbox3, TKind::Plain, L"Button", L"Shutdown", CheckBox, TPlace::Compact, 306, 318, 103,
     17, true, nullptr},
    {idcbWaitForDownload, TKind::Plain, L"Button", L"Wait for download", CheckBox, TPlace::Compact,
     306, 336, 109, 17, true, nullptr},
    {idcbAction, TKind::Combo, WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_VSCROLL, TPlace::Compact,
     306, 370, 103, 19, true, L"Action at the alert"},

    // The interface list and the current speed.
    {0, TKind::GroupBox, L"Button", L"Network Interface Card", GroupBox, TPlace::Compact, 8, 8, 145,
     289, false, nullptr},
    {idListBox1, TKind::List, L"ListBox", L"",
     WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_HASSTRINGS, TPlace::Compact,
     20, 32, 117, 201, true, L"Network Interface Card"},
    {idLabel5, TKind::Label, L"Static", L"Current Speed : ", Label, TPlace::Compact, 20, 235, 81,
     13, false, nullptr},
    {idEdit1, TKind::ReadOnlyEdit, L"Edit", L"", ReadOnlyEdit, TPlace::Compact, 20, 251, 117, 21,
     true, L"Current Speed"},
    {idcheckbox2, TKind::Plain, L"Button", L"Log Current speed", CheckBox, TPlace::Compact, 20, 272,
     113, 17, true, nullptr},

    // The event log, the maker's address and the Details toggle.
    {0, TKind::GroupBox, L"Button", L"Events :", GroupBox, TPlace::Compact, 160, 8, 361, 289, false,
     nullptr},
    {idMemo1, TKind::EventLog, L"ListBox", L"", 0, TPlace::Compact, 168, 32, 345, 241, true,
     L"Events"},
    {idLabel1, TKind::Link, WC_LINK, L"<a>https://github.com/dunvelo/dunvelo</a>", 0,
     TPlace::Compact, 168, 277, 190, 13, true, L"https://github.com/dunvelo/dunvelo"},
    {idDetails, TKind::Plain, L"Button", L"Details >>", PushButton, TPlace::Compact, 432, 273, 81,
     19, true, L"Details"},

    // Start, and the countdown's Cancel over it while the countdown runs. Its
    // caption is three lines ("Cancel", the action, the seconds left), each
    // centred, as a push button draws them only when it is multi-line.
    {idButton1, TKind::Plain, L"Button", L"Start", PushButton, TPlace::Compact, 424, 312, 97, 81,
     true, nullptr},
    {idCancelButton, TKind::Plain, L"Button", L"Cancel",
     PushButton | BS_MULTILINE | BS_CENTER | BS_VCENTER, TPlace::Compact, 424, 312, 97, 81, true,
     nullptr},
};

// The division gives the number of rows and follows the table when rows are added or removed; each
// LABELLED counts as two. It has to be worked out where the initialiser is in view, since an array
// declared without a bound has no size to divide.
const int FormControlCount = static_cast<int>(sizeof FormControls / sizeof FormControls[0]);
