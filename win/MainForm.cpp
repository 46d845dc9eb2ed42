// The window: its making, the wiring from its controls to the watch, the
// watch's view of it, the keyboard's way through it and the error hook.
#include "MainForm.h"

#include "WindowsText.h"

#include <commctrl.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

// Both timers arrive at the window as WM_TIMER and are told apart by these ids in wParam. Each
// handler kills its timer first, so each one acts as a one-shot: TimerTimer sets the tick again
// after its pass, and the save timer waits for the next SaveSoon.
constexpr UINT_PTR TickTimer = 1;
constexpr UINT_PTR SaveTimer = 2;
// Runs what Later queued.
constexpr UINT LaterMessage = WM_APP + 10;
// A click in the interface list ended.
constexpr UINT ListClickMessage = WM_APP + 11;
// The mouse is over another item of the interface list (wParam: its row, or -1).
constexpr UINT ListHoverMessage = WM_APP + 12;
// Not WS_CLIPCHILDREN: the group boxes are children whose inside is the
// window's own background, as in a dialog.
constexpr DWORD WindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The first three also become brushes in the constructor. A brush and its colour must stay equal,
// since StaticColour gives a control both: the colour goes behind the letters and the brush fills
// the rest of the box.
constexpr COLORREF PanelColour = RGB(0, 0, 0);
constexpr COLORREF AboutColour = RGB(160, 160, 164);
constexpr COLORREF FigureColour = RGB(255, 251, 240);
constexpr COLORREF ProductColour = RGB(128, 0, 0);

// Indexed by the numeric value of TAlertAction in FillActions, so the order here has to follow
// that enum.
const wchar_t* const ActionCaptions[] = {L"Power off", L"Suspend", L"Hibernate"};

// The buffer has one place more than the text because GetWindowTextW also writes a terminator. It
// returns the count copied without that terminator, and the resize cuts the string to it, so an
// empty control gives an empty string and not one holding a null.
std::wstring WindowText(HWND control) {
    const int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), length + 1)));
    return text;
}

bool IsPushButton(HWND control) {
    wchar_t name[16] = {};
    GetClassNameW(control, name, 16);
    if (lstrcmpiW(name, L"Button") != 0)
        return false;
    // Check boxes, radio buttons and group boxes are of class Button too. The type is a number in
    // the low bits of the style and not a set of flags, so it is masked out and compared as a
    // whole.
    const LONG type = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// Called for each font that matches the name asked for. One is enough: it sets the caller's bool
// through the LPARAM, and returning 0 ends the enumeration.
int CALLBACK FontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

// The font the form asks for: MS Sans Serif, 8 points, where the system has
// it; otherwise the system's own message font at that size.
HFONT FormFont(int dpi, int points, bool bold) {
    // Starts as the system's message font, so that when MS Sans Serif is missing only size and
    // weight are replaced. If the query fails the structure stays zeroed and the font mapper picks
    // a face by the height and weight set below.
    LOGFONTW font{};
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        font = metrics.lfMessageFont;
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(wanted.lfFaceName, L"MS Sans Serif", LF_FACESIZE);
    bool found = false;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &wanted, FontFound, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    if (found)
        lstrcpynW(font.lfFaceName, L"MS Sans Serif", LF_FACESIZE);
    // A negative height asks for the height of the characters, without the internal leading. A
    // point is 1/72 inch and MulDiv rounds to the nearest: 8 points at 96 DPI is 10.67, so -11,
    // and at 144 DPI it is -16.
    font.lfHeight = -MulDiv(points, dpi, 72);
    // Zero lets the system choose the width that suits the new height, where the message font's
    // own width might not.
    font.lfWidth = 0;
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    return CreateFontIndirectW(&font);
}

// The interface list's click is the mouse button's release anywhere in the
// list, on an item or not, as on Linux: a click that selects nothing reaches
// the watch too, which reports it.
LRESULT CALLBACK ListBoxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                  DWORD_PTR) {
    switch (message) {
    case WM_LBUTTONUP:
        // Posted and not sent, so the list finishes its own handling of the release before
        // ListBox1Click reads the selection from it.
        PostMessageW(GetParent(window), ListClickMessage, 0, 0);
        break;
    case WM_MOUSEMOVE: {
        // Both messages pack a point in the list's client coordinates into lParam, so it is passed
        // on unchanged.
        const auto hit = DefSubclassProc(window, LB_ITEMFROMPOINT, 0, lParam);
        // The high word says the point lies below the last item.
        const int row = HIWORD(hit) ? -1 : static_cast<int>(LOWORD(hit));
        // A row of -1 survives the trip: it is widened to WPARAM here and cast back to int in
        // HandleMessage.
        PostMessageW(GetParent(window), ListHoverMessage, static_cast<WPARAM>(row), 0);
        break;
    }
    case WM_NCDESTROY:
        // The procedure and the id 1 together name the subclass, and must be the pair given to
        // SetWindowSubclass in CreateControls.
        RemoveWindowSubclass(window, ListBoxProcedure, 1);
        break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

} // namespace

// Builds everything in an order that matters. Fonts and brushes come before the window and its
// controls, which are measured and painted with them; the watch needs the desktop, and the
// settings flow needs the watch. Controls come last, because making and filling them already sends
// notifications. Until Watcher is set, HandleMessage ignores commands, notifications and timers. A
// failure to register the class, or to make the window or a control, leaves as an exception.
TMainForm::TMainForm(HINSTANCE instance) : Instance(instance) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_TAB_CLASSES |
                                                       ICC_UPDOWN_CLASS | ICC_LINK_CLASS};
    InitCommonControlsEx(&controls);
    TSpeedGraphWindow::Register(Instance);

    ProgramIcon = static_cast<HICON>(
        LoadImageW(Instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 64, 64, LR_DEFAULTCOLOR));
    SmallIcon = static_cast<HICON>(LoadImageW(Instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON),
                                              GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    // A window class is registered once for a module, so a further form in the same process finds
    // it here and goes on.
    if (!GetClassInfoExW(Instance, ClassName, &type)) {
        // No background brush is set for the class: HandleMessage answers WM_ERASEBKGND itself,
        // and Paint fills the whole client area.
        type.lpfnWndProc = WindowProcedure;
        type.hInstance = Instance;
        type.hIcon = LoadIconW(Instance, MAKEINTRESOURCEW(1));
        if (!type.hIcon)
            type.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512)); // IDI_APPLICATION
        type.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
        type.lpszClassName = ClassName;
        if (!RegisterClassExW(&type))
            throw std::runtime_error("The window class could not be registered: " +
                                     DescribeSystemError(GetLastError()));
    }

    HDC screen = GetDC(nullptr);
    // One DPI is read here and used for the fonts and for every scaled position; 96, the plain
    // Windows scale, stands in when there is no screen DC.
    Dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen)
        ReleaseDC(nullptr, screen);
    CreateFonts();
    PanelBrush = CreateSolidBrush(PanelColour);
    AboutBrush = CreateSolidBrush(AboutColour);
    FigureBrush = CreateSolidBrush(FigureColour);

    // The desktop gets Later as its way to have work run from the message loop, under Guarded. The
    // lambda holds this form's pointer, so the desktop must not outlive the form; the destructor
    // resets it.
    Desktop = std::make_unique<TWindowsDesktop>(
        [this](std::function<void()> function) { Later(std::move(function)); },
        SmallIcon ? SmallIcon : LoadIconW(nullptr, MAKEINTRESOURCEW(32512)));

    const RECT frame = ClientRectFor(CompactClientSize);
    // The last argument hands this form to WindowProcedure, which picks it up at WM_NCCREATE.
    // Window is therefore already set while the messages of creation are handled, before this call
    // returns.
    Window = CreateWindowExW(0, ClassName, L"dunvelo", WindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                             frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                             Instance, this);
    if (!Window)
        throw std::runtime_error("The window could not be made: " +
                                 DescribeSystemError(GetLastError()));
    if (SmallIcon)
        SendMessageW(Window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(SmallIcon));

    // Centred in the work area of its screen.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromWindow(Window, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        // On a work area from 0 to 1920 a frame 533 wide goes to (1920 - 533) / 2 = 693. Adding
        // room.left and room.top keeps this right when a taskbar lies on the left or at the top.
        const RECT& room = monitor.rcWork;
        const int width = frame.right - frame.left, height = frame.bottom - frame.top;
        SetWindowPos(Window, nullptr, room.left + (room.right - room.left - width) / 2,
                     room.top + (room.bottom - room.top - height) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    IWatchView& view = *this;
    Watcher = std::make_unique<TWatch>(view, Clock, *Desktop);
    // Restoring comes first, since a minimised window brought to the foreground would stay
    // minimised.
    Desktop->OnActivate([this] {
        ShowWindow(Window, SW_RESTORE);
        SetForegroundWindow(Window);
    });
    ISettingsView& settingsView = *this;
    // Has to exist before CreateControls: filling the number boxes can send EN_CHANGE, and Command
    // passes that on to Settings while HandleMessage checks only Watcher.
    Settings = std::make_unique<TSettingsFlow>(settingsView, *Watcher);
    CreateControls();
    Graph.SetHistory(&Watcher->History());
    FillActions();
    // The position in this list is used as the unit's index: LowSpeedUnit turns the selected row
    // into a unit with SpeedUnitAt, and ShowLowSpeed selects the row by the enum's value. The
    // order of SpeedUnits must agree with both.
    for (const TSpeedUnit unit : SpeedUnits)
        SendMessageW(Control(idcbLowSpeedUnit), CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(Utf16(SpeedUnitName(unit)).c_str()));
    SendMessageW(Control(idcbLowSpeedUnit), CB_SETCURSEL, 0, 0);
    NameChoice(idcbLowSpeedUnit);
    // Gives the graph the threshold that the freshly made controls show, before any setting is
    // loaded or typed.
    ShowThreshold();
    FormCreate();
}

// Takes things down against their dependencies: the watch before the desktop it refers to, the
// window before the fonts and brushes its controls draw with, and the icons last. Once Watcher is
// null, HandleMessage drops whatever the controls still send while they are destroyed.
TMainForm::~TMainForm() {
    try {
        // WM_CLOSE has normally run FormDestroy already, and the flag keeps it from running twice.
        // An exception must not leave a destructor, which would end the program, so whatever is
        // thrown stops at this try.
        if (!FormDestroyed)
            FormDestroy();
    } catch (...) {
        // Closing goes on: the window and its watch go whatever saving said.
    }
    // The records leave the roster while the controls are still there.
    Watcher.reset();
    // After an ordinary close Window is already null, set so at WM_NCDESTROY, and there is nothing
    // left to destroy.
    if (Window && IsWindow(Window))
        DestroyWindow(Window);
    for (HGDIOBJ object : {static_cast<HGDIOBJ>(Font), static_cast<HGDIOBJ>(TitleFont),
                           static_cast<HGDIOBJ>(PanelBrush), static_cast<HGDIOBJ>(AboutBrush),
                           static_cast<HGDIOBJ>(FigureBrush)})
        if (object)
            DeleteObject(object);
    Desktop.reset();
    for (HICON icon : {ProgramIcon, SmallIcon})
        if (icon)
            DestroyIcon(icon);
}

void TMainForm::CreateFonts() {
    Font = FormFont(Dpi, 8, false);
    TitleFont = FormFont(Dpi, 10, true);
}

// Gives the outer frame for a client size of the form. Its left and top come out negative, so
// callers use only the differences. With borders of 3 and a caption of 23 pixels, 527 by 402
// becomes {-3, -26, 530, 405}: a window of 533 by 431. The style must be the one the window is
// made with, or the client area comes out wrong.
RECT TMainForm::ClientRectFor(SIZE size) const {
    RECT frame{0, 0, Scaled(size.cx), Scaled(size.cy)};
    AdjustWindowRectEx(&frame, WindowStyle, FALSE, 0);
    return frame;
}

// Makes one control from its row of the table. It is made at no size and placed only after its
// font is set and a label is measured. WS_VISIBLE is not added here, so what is in sight is
// settled by ApplyVisibility once all controls exist.
HWND TMainForm::CreateControl(const TControlSpec& spec) {
    DWORD style = WS_CHILD | spec.Style;
    int height = spec.Height;
    switch (spec.Kind) {
    case TKind::EventLog:
        style |= TEventLogBox::Style;
        break;
    case TKind::Combo:
        // The list that drops down is part of a combo box's height.
        height += 100;
        break;
    default:
        break;
    }
    int x = spec.X, y = spec.Y;
    const bool onPage = spec.Place == TPlace::TrafficPage || spec.Place == TPlace::GraphPage ||
                        spec.Place == TPlace::AboutPage;
    // For a child window the menu argument carries the control's id, by which WM_COMMAND and
    // WM_NOTIFY later name it.
    HWND control =
        CreateWindowExW(0, spec.Class, spec.Text, style, 0, 0, 0, 0, Window,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.Id)), Instance, nullptr);
    if (!control)
        throw std::runtime_error("A control of the window could not be made: " +
                                 DescribeSystemError(GetLastError()));
    SendMessageW(control, WM_SETFONT,
                 reinterpret_cast<WPARAM>(spec.Id == idProductName ? TitleFont : Font), FALSE);
    int width = Scaled(spec.Width);
    // A label takes the width its caption needs, as the Linux labelled edit's
    // does: the form's font may be wider than the one the form was laid out in.
    if (spec.Kind == TKind::Label) {
        // The measuring has to use the form's font, since a fresh DC holds the system's default
        // one. The DC's own font is put back before the release, so that Font is not left selected
        // in a DC and can be deleted later.
        HDC dc = GetDC(control);
        const HGDIOBJ old = SelectObject(dc, Font);
        SIZE size{};
        GetTextExtentPoint32W(dc, spec.Text, lstrlenW(spec.Text), &size);
        SelectObject(dc, old);
        ReleaseDC(control, dc);
        // The table's width is the least: a label laid out 60 pixels wide whose caption measures
        // 72 becomes 72, and one measuring 50 stays 60.
        width = std::max(width, static_cast<int>(size.cx));
    }
    // PageOrigin is known only once CreateControls has made the page control, so that control must
    // stand in the table before every control that lies on a page.
    const int left = onPage ? PageOrigin.x + Scaled(x) : Scaled(x);
    const int top = onPage ? PageOrigin.y + Scaled(y) : Scaled(y);
    // SWP_NOZORDER keeps the order of creation, which the dialog manager follows as the tab order.
    SetWindowPos(control, nullptr, left, top, width, Scaled(height), SWP_NOZORDER | SWP_NOACTIVATE);
    if (spec.Name)
        Names.Set(control, spec.Name);
    return control;
}

void TMainForm::CreateControls() {
    for (int i = 0; i < FormControlCount; ++i) {
        const TControlSpec& spec = FormControls[i];
        HWND control = CreateControl(spec);
        // Controls and FormControls run in step: entry i of one is the window of row i of the
        // other. ApplyVisibility and StaticColour rely on that, so nothing else may be put into
        // Controls.
        Controls.push_back(control);
        switch (spec.Kind) {
        case TKind::Tabs:
            if (spec.Id == idpc) {
                // The order must be that of TPage: pcChange takes the tab's index as the page, and
                // PlaceShown and Paint compare it with those enumerators.
                const wchar_t* const pages[] = {L"About...", L"Traffic monitor", L"Speed graph"};
                for (int page = 0; page < 3; ++page) {
                    TCITEMW item{};
                    item.mask = TCIF_TEXT;
                    item.pszText = const_cast<wchar_t*>(pages[page]);
                    SendMessageW(control, TCM_INSERTITEMW, page, reinterpret_cast<LPARAM>(&item));
                }
                SendMessageW(control, TCM_SETCURSEL, TrafficPage, 0);
                // The pages lie in the page control's display area. The page
                // control keeps only its row of tabs: the pages' controls are its
                // siblings, which it would otherwise paint over, and the window
                // draws the page's frame.
                RECT display{0, 0, Scaled(spec.Width), Scaled(spec.Height)};
                // With FALSE the message turns the control's own rectangle into its display area.
                // The rectangle starts at 0, 0, so the result is an offset within the control. For
                // a page control at 556, 37, sized 572 by 356, whose display area starts at 4, 24,
                // PageOrigin becomes 560, 61 and PageFrame {556, 59, 1128, 393}. It is asked after
                // the tabs are in, because their row takes part of the height.
                SendMessageW(control, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
                PageOrigin = {Scaled(spec.X) + display.left, Scaled(spec.Y) + display.top};
                PageFrame = {Scaled(spec.X), PageOrigin.y - 2, Scaled(spec.X) + Scaled(spec.Width),
                             Scaled(spec.Y) + Scaled(spec.Height)};
                // The control is cut to end exactly where PageFrame begins: in that example it is
                // 22 high and covers 37 to 59.
                SetWindowPos(control, nullptr, 0, 0, Scaled(spec.Width), display.top - 2,
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
            break;
        case TKind::UpDown: {
            const bool lowSpeed = spec.Id == idud1;
            // The edit must have been made already for Control to find it, so in the table each
            // pair of arrows follows its edit.
            SendMessageW(control, UDM_SETBUDDY,
                         reinterpret_cast<WPARAM>(Control(lowSpeed ? idLowSpeed : idsamplespeed)),
                         0);
            // The range goes before the position, because a position outside the range is moved to
            // its nearest end: 3000 would not survive the arrows' default range. The low speed
            // runs from 0 to 10000 and starts at 3000; the other box runs from 10 to 500 and
            // starts at 100.
            SendMessageW(control, UDM_SETRANGE32, lowSpeed ? 0 : 10, lowSpeed ? 10000 : 500);
            // A single step that applies from second 0 keeps the pace the same however long an
            // arrow is held.
            UDACCEL step{0, lowSpeed ? 100u : 1u};
            SendMessageW(control, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&step));
            SendMessageW(control, UDM_SETPOS32, 0, lowSpeed ? 3000 : 100);
            break;
        }
        case TKind::EventLog:
            Log.Attach(control, Font);
            break;
        case TKind::Graph:
            Graph.Attach(control, Font);
            // The graph is a picture to a screen reader, so its summary in words becomes the
            // control's accessible description each time the graph reports one.
            Graph.OnSummary = [this, control](const std::wstring& summary) {
                Names.SetDescription(control, summary);
            };
            break;
        case TKind::Icon:
            if (ProgramIcon)
                SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(ProgramIcon), 0);
            break;
        case TKind::List:
            SendMessageW(control, LB_SETITEMHEIGHT, 0, Scaled(13));
            SetWindowSubclass(control, ListBoxProcedure, 1, 0);
            break;
        default:
            break;
        }
    }
    // Made after the loop and before the first SetTip, which does nothing while Tips is null.
    Tips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                           WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, Window, nullptr, Instance, nullptr);
    // Setting a greatest width also lets a long hint break into several lines.
    SendMessageW(Tips, TTM_SETMAXTIPWIDTH, 0, Scaled(400));
    SetTip(Control(idDetails),
           L"Show the figures, the commands and the speed graph of the watched interface");
    SetTip(Control(idcbAction), L"What \"Shutdown\" does at the alert");
    SetTip(Control(idcbWaitForDownload),
           L"Begin the low-speed count only once the download has started");
    // Ticked until the settings say otherwise, as the option's default is.
    SendMessageW(Control(idcbWaitForDownload), BM_SETCHECK, BST_CHECKED, 0);
    SetTip(Control(idStaticText1), L"Write to the developers");
    // The about page names the program as it was built.
    SetWindowTextW(Control(idProductName), Utf16(TWatch::ProductTitle()).c_str());
    SetWindowTextW(Control(idLabel3), Utf16(TWatch::AboutText).c_str());
    // The first pass over the finished controls, which until now were all made hidden.
    ApplyVisibility();
}

// Gives a control its hint, replaces it, or removes it when the text is empty. The old tool is
// deleted first in each case: form and control handle together identify a tool, and deleting one
// that does not exist does no harm.
void TMainForm::SetTip(HWND control, const std::wstring& text) {
    if (!Tips)
        return;
    TTTOOLINFOW tool{};
    // This size leaves out the structure's last, later member, so older versions of the common
    // controls accept it too.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    // TTF_IDISHWND says that uId is a window handle and not a number. TTF_SUBCLASS lets the
    // tooltip watch that window's mouse messages itself, so the form need not relay them.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = Window;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    SendMessageW(Tips, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    if (text.empty())
        return;
    tool.lpszText = const_cast<wchar_t*>(text.c_str());
    SendMessageW(Tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// Tells whether a place is in sight now, from DetailsOn and Page alone. OutOfSight counts as
// shown: such a control keeps its visible style and is merely placed beyond the window's edge.
// Page keeps its value while the detail view is closed, so reopening it shows the same page.
bool TMainForm::PlaceShown(TPlace place) const {
    switch (place) {
    case TPlace::Compact:
    case TPlace::OutOfSight:
        return true;
    case TPlace::Details:
        return DetailsOn;
    case TPlace::TrafficPage:
        return DetailsOn && Page == TrafficPage;
    case TPlace::GraphPage:
        return DetailsOn && Page == GraphPage;
    case TPlace::AboutPage:
        return DetailsOn && Page == AboutPage;
    }
    return false;
}

// Hidden holds the ids of the controls the watch has taken away; an id that is not in it may show,
// provided its place is in sight.
bool TMainForm::Wanted(int id) const {
    return std::find(Hidden.begin(), Hidden.end(), id) == Hidden.end();
}

// Brings every control in line with DetailsOn, Page and Hidden. Whoever changes one of these calls
// this afterwards. It touches only controls whose state differs, so a call without a change costs
// no repaint.
void TMainForm::ApplyVisibility() {
    bool changed = false;
    for (int i = 0; i < FormControlCount && i < static_cast<int>(Controls.size()); ++i) {
        const TControlSpec& spec = FormControls[i];
        HWND control = Controls[i];
        const bool shown = PlaceShown(spec.Place) && (spec.Id == 0 || Wanted(spec.Id));
        // The control's own style bit is tested and not IsWindowVisible, which also asks the
        // parent and would call every control hidden until the form itself is shown.
        const LONG style = GetWindowLongW(control, GWL_STYLE);
        if (((style & WS_VISIBLE) != 0) != shown) {
            ShowWindow(control, shown ? SW_SHOWNA : SW_HIDE);
            changed = true;
        }
        // Read again because ShowWindow may just have changed WS_VISIBLE; writing back the earlier
        // value would undo that.
        const LONG current = GetWindowLongW(control, GWL_STYLE);
        const LONG wanted =
            spec.TabStop && shown ? (current | WS_TABSTOP) : (current & ~WS_TABSTOP);
        if (wanted != current)
            SetWindowLongW(control, GWL_STYLE, wanted);
    }
    // The focus leaves a control that went out of sight.
    HWND focus = GetFocus();
    // Left on a hidden control, the focus would send keys to something nobody sees. If there is no
    // other tab stop it stays where it is.
    if (focus && IsChild(Window, focus) && !(GetWindowLongW(focus, GWL_STYLE) & WS_VISIBLE))
        if (HWND next = GetNextDlgTabItem(Window, focus, FALSE))
            SetFocus(next);
    // The whole window is erased and not only the controls, because Paint draws the panel, the
    // page's frame and its background, and these change with the page and the view.
    if (changed)
        RedrawWindow(Window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void TMainForm::Show(int showCommand) {
    ShowWindow(Window, showCommand);
    UpdateWindow(Window);
    // A null start asks for the first control that is a tab stop, which ApplyVisibility has
    // limited to those in sight.
    if (HWND first = GetNextDlgTabItem(Window, nullptr, FALSE))
        SetFocus(first);
}

// Tells whether Enter should press Exit. It does so only with the traffic page picked, Exit
// enabled, and the focus on nothing that has its own use for Enter: a push button, the log or a
// link. From the low speed box Enter closes the window on the traffic page, and does nothing once
// the graph page is picked.
bool TMainForm::EnterCloses() const {
    HWND focus = GetFocus();
    const bool takesEnter =
        focus && (IsPushButton(focus) || focus == Control(idMemo1) || focus == Control(idLabel1) ||
                  focus == Control(idlblURL) || focus == Control(idStaticText1));
    return !takesEnter && Page == TrafficPage && IsWindowEnabled(Control(idExitButton));
}

// Runs ahead of the ordinary dispatch and returns true when the message is used up. Messages of
// other windows pass through. Enter without Ctrl, Shift or Alt is sorted out here first;
// everything left goes to the dialog manager for Tab, arrows, access keys and the default button.
bool TMainForm::PreTranslateMessage(MSG& message) {
    if (!Window || (message.hwnd != Window && !IsChild(Window, message.hwnd)))
        return false;
    if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN &&
        GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_MENU) >= 0) {
        HWND focus = GetFocus();
        // Enter opens the focused link, as a click does.
        if (focus && (focus == Control(idLabel1) || focus == Control(idlblURL) ||
                      focus == Control(idStaticText1))) {
            const int id = GetDlgCtrlID(focus);
            // These handlers are called straight from the message loop, outside WindowProcedure
            // and its catch, so without Guarded an exception here would end Run.
            Guarded([&] {
                if (id == idStaticText1)
                    StaticText1Click();
                else if (id == idlblURL)
                    lblURLClick();
                else
                    Label1Click();
            });
            return true;
        }
        // The log takes Enter itself, a push button clicks; elsewhere Enter
        // presses Exit when the rule allows it, and else does nothing.
        const bool pushButton = focus && IsPushButton(focus);
        // Enter that gets past this test reaches the dialog manager, which presses the focused
        // push button or else the default one. Swallowing it here is what stops Exit from being
        // pressed on the other pages.
        if (!pushButton && focus != Control(idMemo1) && !EnterCloses())
            return true;
    }
    // When this returns TRUE the message has already been dispatched, so Run must not dispatch it
    // a second time.
    return IsDialogMessageW(Window, &message) != FALSE;
}

int TMainForm::Run() {
    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error, and both end the loop. Only WM_QUIT
    // carries an exit code, which is why the return below looks at the message.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (PreTranslateMessage(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return message.message == WM_QUIT ? static_cast<int>(message.wParam) : 0;
}

template <class F> void TMainForm::Guarded(F handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ApplicationEvents1Exception(error);
    } catch (...) {
        ApplicationEvents1Exception(std::runtime_error("Unknown error"));
    }
}

// Queues a function to run from the message loop after the current handler has returned. Pending
// has no lock, so the call belongs on the window's own thread. Each call posts a message, but the
// first one handled runs all that is queued and those after it may find nothing.
void TMainForm::Later(std::function<void()> function) {
    Pending.push_back(std::move(function));
    PostMessageW(Window, LaterMessage, 0, 0);
}

LRESULT CALLBACK TMainForm::WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
    // The form's pointer arrives once, with this message, and is kept in the window's user data
    // for all later ones. Messages that come before it, such as the first WM_GETMINMAXINFO, find
    // no form and get the default handling below.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        static_cast<TMainForm*>(create->lpCreateParams)->Window = window;
    }
    auto* form = reinterpret_cast<TMainForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!form)
        return DefWindowProcW(window, message, wParam, lParam);
    // No exception may pass from a window procedure into the system code that called it, so the
    // last ones stop here.
    try {
        return form->HandleMessage(message, wParam, lParam);
    } catch (...) {
        // The error hook itself failed; the window goes on.
        return 0;
    }
}

LRESULT TMainForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        // lParam is the control's window; it is zero for menus and accelerators, which are
        // ignored.
        if (lParam != 0 && Watcher)
            Guarded([&] { Command(LOWORD(wParam), HIWORD(wParam)); });
        return 0;
    case WM_NOTIFY:
        if (Watcher) {
            const NMHDR& header = *reinterpret_cast<const NMHDR*>(lParam);
            // The arrows ask before they move: a refusal is a return of TRUE.
            if (header.code == static_cast<UINT>(UDN_DELTAPOS)) {
                Guarded([&] {
                    if (header.idFrom == idud1)
                        ud1Changing();
                    else
                        ud2Changing();
                });
                // FALSE lets the arrows take their new position. It is returned whatever the
                // handler did, even when it failed and the error was reported.
                return FALSE;
            }
            Guarded([&] { Notify(header); });
        }
        return 0;
    case WM_TIMER:
        if (Watcher) {
            if (wParam == TickTimer)
                Guarded([&] { TimerTimer(); });
            else if (wParam == SaveTimer)
                Guarded([&] {
                    // A Windows timer repeats, so it is killed to make this a single save, and
                    // before the saving, so that a failed save is not tried again every half
                    // second.
                    KillTimer(Window, SaveTimer);
                    Settings->SaveNow();
                });
        }
        return 0;
    case ListClickMessage:
        if (Watcher)
            Guarded([&] { ListBox1Click(); });
        return 0;
    case ListHoverMessage:
        ListBox1Hover(static_cast<int>(wParam));
        return 0;
    case LaterMessage: {
        std::vector<std::function<void()>> due;
        // The queue is emptied before its functions run. One that calls Later again would
        // otherwise grow the vector being walked; its new entry now waits for its own message.
        // Guarding each function separately lets the rest run when one fails.
        due.swap(Pending);
        for (auto& function : due)
            Guarded(function);
        return 0;
    }
    case WM_POWERBROADCAST:
        // The watch measures no record over the time asleep.
        if (wParam == PBT_APMRESUMEAUTOMATIC && Watcher && Watcher->Sampling())
            Guarded([&] { Watcher->SystemResumed(); });
        return TRUE;
    case WM_MEASUREITEM: {
        auto& item = *reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        // The system asks for this height while the owner-drawn control is still being made,
        // before it has been sent its font, so the form's own Font is measured. CreateFonts must
        // therefore have run by then.
        HDC dc = GetDC(Window);
        const HGDIOBJ old = SelectObject(dc, Font);
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        SelectObject(dc, old);
        ReleaseDC(Window, dc);
        item.itemHeight = static_cast<UINT>(metrics.tmHeight);
        return TRUE;
    }
    case WM_DRAWITEM: {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item.CtlID == idMemo1) {
            Log.DrawItem(item);
        }
        return TRUE;
    }
    case WM_GETMINMAXINFO: {
        // Fixed in size, at either of its sizes, even where the detail view is
        // wider than the screen.
        auto& limits = *reinterpret_cast<MINMAXINFO*>(lParam);
        // Taken from DetailsOn, so the flag has to change before the window is resized, or the old
        // limits would hold back the new size.
        const RECT frame = ClientRectFor(DetailsOn ? DetailedClientSize : CompactClientSize);
        limits.ptMinTrackSize = limits.ptMaxTrackSize =
            limits.ptMaxSize = {frame.right - frame.left, frame.bottom - frame.top};
        return 0;
    }
    case WM_CTLCOLORSTATIC:
        return StaticColour(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_ERASEBKGND:
        Paint(reinterpret_cast<HDC>(wParam));
        // Says that the background is done, so the system does not erase it again.
        return 1;

    case DM_GETDEFID:
        // This is an ordinary window and not a dialog, so it has to keep the default button's id
        // itself and answer the dialog manager, which asks for it when Enter is pressed and sets
        // it with DM_SETDEFID.
        return MAKELRESULT(DefaultId, DC_HASDEFID);
    case DM_SETDEFID:
        DefaultId = static_cast<int>(wParam);
        return TRUE;
    case WM_CLOSE:
        // Done while the controls still exist, since closing may read settings from them. An error
        // is reported through Guarded and the window is destroyed all the same.
        if (Watcher && !FormDestroyed)
            Guarded([&] { FormDestroy(); });
        DestroyWindow(Window);
        return 0;
    case WM_DESTROY:
        if (QuitOnDestroy)
            PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        Window = nullptr;
        break;
    }
    return DefWindowProcW(Window, message, wParam, lParam);
}

// Sends each control's notification to its handler. The code is tested as well as the id, because
// a control reports more than the one event of interest. HandleMessage calls this under Guarded,
// so the handlers may throw.
void TMainForm::Command(int id, int code) {
    switch (id) {
    case idExitButton:
        if (code == BN_CLICKED)
            ExitButtonClick();
        break;
    case idDetails:
        if (code == BN_CLICKED)
            DetailsClick();
        break;
    case idButton1:
        if (code == BN_CLICKED)
            Button1Click();
        break;
    case idCancelButton:
        if (code == BN_CLICKED)
            CancelButtonClick();
        break;
    case idcheckbox3:
        if (code == BN_CLICKED)
            checkbox3Click();
        break;
    case idcheckbox2:
        if (code == BN_CLICKED)
            Settings->OptionChanged(TOption::LogSpeed, OptionChecked(TOption::LogSpeed));
        break;
    case idcbWaitForDownload:
        if (code == BN_CLICKED)
            cbWaitForDownloadClick();
        break;
    case idcbOnTop:
        if (code == BN_CLICKED) {
            // The window is changed first and the flow told afterwards. The telling stands here
            // and not in cbOnTopClick, because ShowStayOnTop calls that too and has nothing new to
            // report.
            cbOnTopClick();
            Settings->StayOnTopChanged(SendMessageW(Control(idcbOnTop), BM_GETCHECK, 0, 0) ==
                                       BST_CHECKED);
        }
        break;
    case idFreezeButton:
        if (code == BN_CLICKED)
            FreezeButtonClick();
        break;
    case idUnFreezeButton:
        if (code == BN_CLICKED)
            UnFreezeButtonClick();
        break;
    case idClearCountersButton:
        if (code == BN_CLICKED)
            ClearCountersButtonClick();
        break;
    case idRemoveInactiveButton:
        if (code == BN_CLICKED)
            RemoveInactiveButtonClick();
        break;
    case idcbAction:
        if (code == CBN_SELCHANGE) {
            NameChoice(idcbAction);
            cbActionChange();
        }
        break;
    case idcbLowSpeedUnit:
        if (code == CBN_SELCHANGE) {
            NameChoice(idcbLowSpeedUnit);
            cbLowSpeedUnitChange();
        }
        break;
    case idListBox1:
        // A key that moves the selection picks as a click does; the mouse's
        // pick comes with the button's release.
        if (code == LBN_SELCHANGE && GetKeyState(VK_LBUTTON) >= 0)
            ListBox1Click();
        break;
    case idLowSpeed:
        if (code == EN_CHANGE) {
            // The graph draws the threshold the user sets.
            ShowThreshold();
            // The text is passed on after every change, half-typed numbers included. std::atoi
            // reads the leading digits and gives 0 for an empty box, so clearing it reports 0.
            Settings->LowSpeedChanged(std::atoi(SettingText(TSetting::LowSpeed).c_str()));
        }
        break;
    case idsamplespeed:
        if (code == EN_CHANGE) {
            Settings->AlertAfterChanged(std::atoi(SettingText(TSetting::AlertAfter).c_str()));
        }
        break;
    }
}

// A link is activated by mouse (NM_CLICK) or by key (NM_RETURN), though PreTranslateMessage takes
// a plain Enter on a focused link before it gets this far. The codes are negative constants while
// the field is unsigned, hence the casts.
void TMainForm::Notify(const NMHDR& header) {
    const bool activated =
        header.code == static_cast<UINT>(NM_CLICK) || header.code == static_cast<UINT>(NM_RETURN);
    switch (header.idFrom) {
    case idpc:
        if (header.code == static_cast<UINT>(TCN_SELCHANGE))
            pcChange();
        break;
    case idTrafficTabs:
        if (header.code == static_cast<UINT>(TCN_SELCHANGE))
            TrafficTabsChange(static_cast<int>(SendMessageW(header.hwndFrom, TCM_GETCURSEL, 0, 0)));
        break;
    case idLabel1:
        if (activated)
            Label1Click();
        break;
    case idlblURL:
        if (activated)
            lblURLClick();
        break;
    case idStaticText1:
        if (activated)
            StaticText1Click();
        break;
    }
}

// Draws what lies behind the controls, from back to front: the window's face, the black panel, the
// page's frame, then what belongs to the picked page. Each layer paints over part of the one
// before, so the order matters. In the compact window only the face is drawn.
void TMainForm::Paint(HDC dc) {
    RECT client{};
    GetClientRect(Window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    if (!DetailsOn)
        return;
    const RECT panel{Scaled(MainPanelRect.left), Scaled(MainPanelRect.top),
                     Scaled(MainPanelRect.right), Scaled(MainPanelRect.bottom)};
    FillRect(dc, &panel, PanelBrush);
    // The page control shows its tabs; the page's frame and inside are ours.
    FillRect(dc, &PageFrame, GetSysColorBrush(COLOR_BTNFACE));
    RECT frame = PageFrame;
    DrawEdge(dc, &frame, EDGE_RAISED, BF_RECT);
    const RECT page{PageOrigin.x, PageOrigin.y, PageOrigin.x + Scaled(PageSize.cx),
                    PageOrigin.y + Scaled(PageSize.cy)};
    if (Page == AboutPage) {
        FillRect(dc, &page, AboutBrush);
        RECT box = page;
        DrawEdge(dc, &box, BDR_SUNKENOUTER, BF_RECT);
    } else if (Page == TrafficPage) {
        // The strip is given from the page's top left. With PageOrigin at 560, 61 and no scaling,
        // {8, 250, 413, 287} becomes {568, 311, 973, 348}.
        RECT strip{PageOrigin.x + Scaled(CommandStripRect.left),
                   PageOrigin.y + Scaled(CommandStripRect.top),
                   PageOrigin.x + Scaled(CommandStripRect.right),
                   PageOrigin.y + Scaled(CommandStripRect.bottom)};
        DrawEdge(dc, &strip, BDR_SUNKENOUTER, BF_RECT);
    }
}

// Chooses the colours for labels and also for read-only and disabled edits, which ask through the
// same message. The answer is a brush that the form goes on owning, so the brushes must live as
// long as the controls. A control with no rule of its own gets the default colours.
LRESULT TMainForm::StaticColour(HDC dc, HWND control) {
    const int id = GetDlgCtrlID(control);
    for (int i = 0; i < FormControlCount && i < static_cast<int>(Controls.size()); ++i) {
        if (Controls[i] != control)
            continue;
        const TControlSpec& spec = FormControls[i];
        if (spec.Place == TPlace::AboutPage) {
            SetBkColor(dc, AboutColour);
            if (id == idProductName)
                SetTextColor(dc, ProductColour);
            return reinterpret_cast<LRESULT>(AboutBrush);
        }
        // The figures show in their own colours, not greyed out.
        if ((spec.Kind == TKind::ReadOnlyEdit && spec.Place == TPlace::TrafficPage) ||
            id == idStatusText) {
            SetBkColor(dc, FigureColour);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            return reinterpret_cast<LRESULT>(FigureBrush);
        }
        break;
    }
    return DefWindowProcW(Window, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                          reinterpret_cast<LPARAM>(control));
}

// Start-up and tear-down.

void TMainForm::FormCreate() {
    // The tab picked in CreateControls sent no notification, so the page is read once here.
    pcChange();
}

void TMainForm::FormDestroy() {
    // Set before the work and not after it: if a step below throws, the destructor does not run
    // the whole sequence a second time.
    FormDestroyed = true;
    // Where the window was, for the next start.
    KillTimer(Window, SaveTimer);
    std::optional<TWindowPlace> place;
    // A minimised window reports a place far off the screen, and a hidden one was not placed by
    // the user. In both cases the settings flow gets no place at all.
    if (IsWindowVisible(Window) && !IsIconic(Window)) {
        RECT frame{};
        GetWindowRect(Window, &frame);
        place = TWindowPlace{frame.left, frame.top};
    }
    Settings->Closing(place);
    // The ticks stop before the watch closes, so that no pass runs on a closed watch.
    KillTimer(Window, TickTimer);
    Watcher->Close();
}

void TMainForm::AddEvent(const std::string& text) {
    Watcher->AddEvent(text);
}

void TMainForm::ApplicationEvents1Exception(const std::exception& error) {
    Watcher->ReportError(error.what());
}

void TMainForm::ExitButtonClick() {
    // Posted, so that the button's click is finished before the window and the button with it are
    // destroyed.
    PostMessageW(Window, WM_CLOSE, 0, 0);
}

// Takes the page from the tab control itself, so it serves both a click on a tab and the first
// call at start-up.
void TMainForm::pcChange() {
    Page = static_cast<int>(SendMessageW(Control(idpc), TCM_GETCURSEL, 0, 0));
    ApplyVisibility();
}

void TMainForm::DetailsClick() {
    // Flipped first, because the size asked for below, the limits given at WM_GETMINMAXINFO and
    // the controls shown by ApplyVisibility all follow from it.
    DetailsOn = !DetailsOn;
    SetWindowTextW(Control(idDetails), DetailsOn ? L"Details <<" : L"Details >>");
    RECT frame{};
    GetWindowRect(Window, &frame);
    const POINT centre{(frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2};
    const RECT size = ClientRectFor(DetailsOn ? DetailedClientSize : CompactClientSize);
    const int width = size.right - size.left, height = size.bottom - size.top;
    // Grown or shrunk about its centre, and kept in its screen's work area.
    int left = centre.x - width / 2, top = centre.y - height / 2;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromWindow(Window, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const RECT& room = monitor.rcWork;
        // The far edge is applied first and the near edge last, so the near edge wins when the
        // window does not fit. A frame 1158 wide on a work area from 0 to 1024 gets at most -134
        // from the first step and 0 from the second, which keeps its top left corner in reach. A
        // frame from 100 to 633 has its centre at 366; grown to 1158 it would start at -213 and is
        // likewise moved to 0.
        left = std::max<int>(room.left, std::min<int>(left, room.right - width));
        top = std::max<int>(room.top, std::min<int>(top, room.bottom - height));
    }
    SetWindowPos(Window, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    ApplyVisibility();
    Settings->DetailsChanged(DetailsOn);
}

void TMainForm::ud1Changing() {
    Watcher->SettingChanging();
}

void TMainForm::ud2Changing() {
    Watcher->SettingChanging();
}

void TMainForm::checkbox3Click() {
    Settings->OptionChanged(TOption::Shutdown, OptionChecked(TOption::Shutdown));
}

void TMainForm::cbWaitForDownloadClick() {
    Settings->OptionChanged(TOption::WaitForDownload, OptionChecked(TOption::WaitForDownload));
}

void TMainForm::UseSettings(TStartSettings start, const TOptions& options) {
    // Of the options only Shutdown is handed on; start is moved, so it must not be used after this
    // line.
    Settings->Use(std::move(start), options.Shutdown);
}

// The actions this computer offers: powering off always, suspending and
// hibernating where the system has SetSuspendState.
void TMainForm::FillActions() {
    HWND box = Control(idcbAction);
    SendMessageW(box, CB_RESETCONTENT, 0, 0);
    for (TAlertAction action :
         {TAlertAction::PowerOff, TAlertAction::Suspend, TAlertAction::Hibernate}) {
        if (action != TAlertAction::PowerOff && !SuspendOffered())
            continue;
        // The row a caption lands in is returned and given its action as item data. ShowAction and
        // cbActionChange go by that data, so neither depends on the row numbers or on which
        // actions were left out.
        const auto index = SendMessageW(box, CB_ADDSTRING, 0,
                                        reinterpret_cast<LPARAM>(ActionCaptions[int(action)]));
        SendMessageW(box, CB_SETITEMDATA, static_cast<WPARAM>(index), int(action));
    }
    SendMessageW(box, CB_SETCURSEL, 0, 0);
    NameChoice(idcbAction);
}

// The settings flow's view of the window.

void TMainForm::ShowLowSpeed(int shown, TSpeedUnit unit) {
    // No notification comes of it: the unit is the flow's to decide.
    SendMessageW(Control(idcbLowSpeedUnit), CB_SETCURSEL, static_cast<WPARAM>(unit), 0);
    // Selecting by message sends no CBN_SELCHANGE, so the accessible name has to be brought up to
    // date by hand here.
    NameChoice(idcbLowSpeedUnit);
    HWND arrows = Control(idud1);
    const TIntRange range = ShownRange(unit);
    // Range before position, as in CreateControls: if the old unit's range ended at 500 and the
    // new one allows 3000, setting the position first would leave 500.
    SendMessageW(arrows, UDM_SETRANGE32, static_cast<WPARAM>(range.Min), range.Max);
    UDACCEL step{0, static_cast<UINT>(range.Step)};
    SendMessageW(arrows, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&step));
    SendMessageW(arrows, UDM_SETPOS32, 0, shown);
    ShowThreshold();
}

void TMainForm::ShowAlertAfter(int updates) {
    // The arrows keep the value within the 10 to 500 set in CreateControls, so 5 would show as 10.
    SendMessageW(Control(idud2), UDM_SETPOS32, 0, updates);
}

void TMainForm::ShowOption(TOption option, bool checked) {
    // Setting a check mark by message sends no BN_CLICKED, so showing a loaded option does not
    // come back to the flow as a change made by the user.
    SendMessageW(Control(OptionControl(option)), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED,
                 0);
}

void TMainForm::ShowStayOnTop(bool onTop) {
    SendMessageW(Control(idcbOnTop), BM_SETCHECK, onTop ? BST_CHECKED : BST_UNCHECKED, 0);
    // The box does not report a check set by message, so the window's place above the others is
    // applied by this call.
    cbOnTopClick();
}

void TMainForm::ShowDetails(bool shown) {
    // DetailsClick toggles, so it may be called only when the view really differs from the one
    // asked for.
    if (shown != DetailsOn)
        DetailsClick();
}

// Selects the action if this computer offers it. Otherwise it falls back to the first entry, which
// FillActions makes powering off, and returns false so that the caller learns the wish was not
// met.
bool TMainForm::ShowAction(TAlertAction action) {
    HWND box = Control(idcbAction);
    const auto count = SendMessageW(box, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
        if (SendMessageW(box, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == int(action)) {
            SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            NameChoice(idcbAction);
            return true;
        }
    SendMessageW(box, CB_SETCURSEL, 0, 0);
    NameChoice(idcbAction);
    return false;
}

void TMainForm::PlaceWindow(int x, int y) {
    RECT frame{};
    GetWindowRect(Window, &frame);
    // The window's centre decides. Placed at x 2000 with a width of 533 its centre is at 2266,
    // which lies on no screen if the only one ends at 1920, and the window then stays where it is.
    const POINT centre{x + (frame.right - frame.left) / 2, y + (frame.bottom - frame.top) / 2};
    // Only where a screen is: a monitor unplugged since would hide it.
    if (MonitorFromPoint(centre, MONITOR_DEFAULTTONULL))
        SetWindowPos(Window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TMainForm::SaveSoon() {
    // Setting a timer that is already running starts it afresh, so a run of quick changes ends in
    // one save, half a second after the last of them.
    SetTimer(Window, SaveTimer, 500, nullptr);
}

void TMainForm::cbLowSpeedUnitChange() {
    Settings->UnitChanged(LowSpeedUnit());
}

// Brings the graph's line up to date from what the controls show, not from the stored settings. A
// box that is empty or holds a negative number counts as 0. With a unit of 1024 bytes, 3000
// becomes 3072000.
void TMainForm::ShowThreshold() {
    const TSpeedUnit unit = LowSpeedUnit();
    const int shown = std::max(std::atoi(SettingText(TSetting::LowSpeed).c_str()), 0);
    Graph.SetThreshold(static_cast<std::uint32_t>(shown * UnitBytes(unit)), unit);
}

// A screen reader reads the box's name with its choice: "Unit of Set Low
// Speed: KB/s".
void TMainForm::NameChoice(int box) {
    HWND control = Control(box);
    const auto index = SendMessageW(control, CB_GETCURSEL, 0, 0);
    std::wstring name;
    for (int i = 0; i < FormControlCount; ++i)
        if (FormControls[i].Id == box && FormControls[i].Name)
            name = FormControls[i].Name;
    if (index >= 0) {
        // Room for the text and the terminator that CB_GETLBTEXT writes; the count it returns then
        // cuts the terminator off, so that it does not end up inside the accessible name. With
        // nothing selected the index is negative and the name stays without a choice.
        std::wstring item(
            static_cast<std::size_t>(SendMessageW(control, CB_GETLBTEXTLEN, index, 0)) + 1, L'\0');
        item.resize(static_cast<std::size_t>(
            SendMessageW(control, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(item.data()))));
        name += L": " + item;
    }
    Names.Set(control, name);
}

void TMainForm::cbActionChange() {
    HWND box = Control(idcbAction);
    // CB_GETCURSEL gives -1 when nothing is selected, and there is then no action to report.
    const auto index = SendMessageW(box, CB_GETCURSEL, 0, 0);
    if (index < 0)
        return;
    const auto action =
        static_cast<TAlertAction>(SendMessageW(box, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
    Settings->ActionChanged(action);
}

void TMainForm::Button1Click() {
    // The timer is set only after Start has returned. If Start throws, the error is reported and
    // no ticks begin.
    Watcher->Start();
    SetTimer(Window, TickTimer, TWatch::TimerInterval, nullptr);
}

void TMainForm::CancelButtonClick() {
    Watcher->CancelCountdown();
}

// The timer is off while a pass runs, so ticks never pile up; an error in the
// pass leaves it off and sampling stops for good.
void TMainForm::TimerTimer() {
    KillTimer(Window, TickTimer);
    Watcher->Tick();
    SetTimer(Window, TickTimer, TWatch::TimerInterval, nullptr);
}

void TMainForm::TrafficTabsChange(int newTabIndex) {
    Watcher->PickTab(newTabIndex);
}

void TMainForm::ListBox1Click() {
    // With nothing selected LB_GETCURSEL gives -1, which is passed on as it is.
    Watcher->PickListItem(static_cast<int>(SendMessageW(Control(idListBox1), LB_GETCURSEL, 0, 0)));
}

void TMainForm::FreezeButtonClick() {
    Watcher->Pause();
}

void TMainForm::UnFreezeButtonClick() {
    Watcher->Resume();
}

void TMainForm::ClearCountersButtonClick() {
    Watcher->ResetCounters();
}

void TMainForm::RemoveInactiveButtonClick() {
    Watcher->RemoveInactive();
}

void TMainForm::cbOnTopClick() {
    const bool onTop = SendMessageW(Control(idcbOnTop), BM_GETCHECK, 0, 0) == BST_CHECKED;
    SetWindowPos(Window, onTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TMainForm::lblURLClick() {
    Watcher->OpenWebPage();
}

void TMainForm::StaticText1Click() {
    Watcher->OpenMailMessage();
}

void TMainForm::Label1Click() {
    Watcher->OpenWebPage();
}

// The watch's view of the window.

namespace {

// Ties the watch's fields to the controls that show them; a field added to the enum needs its case
// here before SetText can reach its box.
int FieldControl(TField field) {
    switch (field) {
    case TField::AdapterDescription:
        return idledAdapterDescription;
    case TField::MacAddress:
        return idledMACAddress;
    case TField::LinkSpeed:
        return idledSpeed;
    case TField::InRate:
        return idledOctInSec;
    case TField::CurrentSpeed:
        return idEdit1;
    case TField::InPeak:
        return idledPeakINSec;
    case TField::InAverage:
        return idledAvgINSec;
    case TField::InTotal:
        return idledTotalIN;
    case TField::OutRate:
        return idledOctOUTSec;
    case TField::OutPeak:
        return idledPeakOUTSec;
    case TField::OutAverage:
        return idledAvgOUTSec;
    case TField::OutTotal:
        return idledTotalOUT;
    case TField::StartedAt:
        return idledStartedAt;
    case TField::ActiveFor:
        return idledActiveFor;
    case TField::Status:
        return idStatusText;
    }
    return 0;
}

int ButtonControl(TButton button) {
    switch (button) {
    case TButton::Start:
        return idButton1;
    case TButton::Pause:
        return idFreezeButton;
    case TButton::Resume:
        return idUnFreezeButton;
    case TButton::Reset:
        return idClearCountersButton;
    case TButton::RemoveInactive:
        return idRemoveInactiveButton;
    }
    return 0;
}

} // namespace

void TMainForm::SetText(TField field, const std::string& text) {
    HWND control = Control(FieldControl(field));
    const std::wstring value = Utf16(text);
    // A box whose text stays is not redrawn every second.
    if (WindowText(control) == value)
        return;
    SetWindowTextW(control, value.c_str());
    // The full description as a hint, only when the box cannot show it all.
    if (field == TField::AdapterDescription) {
        HDC dc = GetDC(control);
        const HGDIOBJ old = SelectObject(dc, Font);
        SIZE size{};
        GetTextExtentPoint32W(dc, value.c_str(), static_cast<int>(value.size()), &size);
        SelectObject(dc, old);
        ReleaseDC(control, dc);
        RECT box{};
        // The text's own rectangle is narrower than the control, since borders and margins take
        // room. A text of 310 pixels in a rectangle of 260 gets a hint; one of 200 gets an empty
        // string, which makes SetTip remove the old hint.
        SendMessageW(control, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&box));
        SetTip(control, size.cx > box.right - box.left ? value : std::wstring());
    }
}

void TMainForm::SetButtonVisible(TButton button, bool visible) {
    const int id = ButtonControl(button);
    // A control is visible here when its id is missing from Hidden. The test below returns when
    // that already agrees with the wish, so erase is reached only with an id that was found, and
    // no id is added twice.
    const auto found = std::find(Hidden.begin(), Hidden.end(), id);
    // The watch says this on every update: only a change goes over the controls.
    if ((found == Hidden.end()) == visible)
        return;
    if (visible)
        Hidden.erase(found);
    else
        Hidden.push_back(id);
    ApplyVisibility();
}

void TMainForm::SetButtonEnabled(TButton button, bool enabled) {
    EnableWindow(Control(ButtonControl(button)), enabled);
}

void TMainForm::AppendTab(const std::string& caption) {
    HWND tabs = Control(idTrafficTabs);
    std::wstring text = Utf16(caption);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    // The message wants a pointer to changeable text, which is why the string is a local that is
    // not const. The count of tabs as the index puts the new one at the end.
    item.pszText = text.data();
    SendMessageW(tabs, TCM_INSERTITEMW, SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0),
                 reinterpret_cast<LPARAM>(&item));
}

void TMainForm::DeleteTab(int index) {
    SendMessageW(Control(idTrafficTabs), TCM_DELETEITEM, index, 0);
}

void TMainForm::ClearTabs() {
    SendMessageW(Control(idTrafficTabs), TCM_DELETEALLITEMS, 0, 0);
}

void TMainForm::ShowSelectedTab(int index) {
    // The tab control sends no TCN_SELCHANGE for this, so the watch's own choice does not come
    // back to it as a pick by the user.
    SendMessageW(Control(idTrafficTabs), TCM_SETCURSEL, index, 0);
}

// Each item's description (about: "description, MAC") is the list's hint
// while the mouse is over that item.
void TMainForm::AppendListItem(const std::string& caption, const std::string& about) {
    const std::wstring text = Utf16(caption);
    SendMessageW(Control(idListBox1), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // Entry n here describes row n of the list. That holds while the list appends new strings at
    // its end, and DeleteListItem has to remove from both.
    ListAbout.push_back(Utf16(about));
}

void TMainForm::SetListItemAbout(int row, const std::string& about) {
    if (row < 0 || row >= static_cast<int>(ListAbout.size()))
        return;
    ListAbout[static_cast<std::size_t>(row)] = Utf16(about);
    // A hint in sight for that item shows the new text at once.
    if (row == HoveredItem)
        SetTip(Control(idListBox1), ListAbout[static_cast<std::size_t>(row)]);
}

void TMainForm::DeleteListItem(int row) {
    SendMessageW(Control(idListBox1), LB_DELETESTRING, row, 0);
    if (row >= 0 && row < static_cast<int>(ListAbout.size()))
        ListAbout.erase(ListAbout.begin() + row);
    // Rows below the deleted one have moved up, so the remembered row may now be another item. -2
    // equals neither a row nor the -1 for no item, so the next mouse movement sets the hint anew.
    HoveredItem = -2;
}

void TMainForm::ListBox1Hover(int row) {
    // Every mouse movement over the list arrives here. Without this test the hint would be removed
    // and added again each time, though the mouse is still on the same item.
    if (row == HoveredItem)
        return;
    HoveredItem = row;
    const bool known = row >= 0 && row < static_cast<int>(ListAbout.size());
    SetTip(Control(idListBox1), known ? ListAbout[static_cast<std::size_t>(row)] : std::wstring());
}

void TMainForm::ShowListSelection(int row) {
    HWND list = Control(idListBox1);
    const auto count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    // A row outside the list becomes -1, which clears the selection.
    SendMessageW(list, LB_SETCURSEL, row >= 0 && row < count ? row : -1, 0);
}

void TMainForm::ShowCountdown(int secondsLeft, const std::string& caption,
                              const std::string& name) {
    // Zero seconds still counts as running; a negative number means that no countdown is on.
    const bool running = secondsLeft >= 0;
    HWND cancel = Control(idCancelButton);
    // Windows' own line breaks, which every control and reader takes as one.
    std::wstring lines;
    // Each line feed becomes a carriage return and a line feed, so "A\nB" is shown as "A\r\nB".
    for (const wchar_t c : Utf16(caption)) {
        if (c == L'\n')
            lines += L'\r';
        lines += c;
    }
    SetWindowTextW(cancel, lines.c_str());
    Names.Set(cancel, Utf16(name));
    // The Cancel control takes Start's place, which has nothing more to do
    // once sampling runs.
    Hidden.erase(std::remove_if(Hidden.begin(), Hidden.end(),
                                [](int id) { return id == idCancelButton || id == idButton1; }),
                 Hidden.end());
    // Both ids were just taken out, so after this line exactly one of the two is hidden, however
    // often the countdown is shown.
    Hidden.push_back(running ? idButton1 : idCancelButton);
    ApplyVisibility();
}

void TMainForm::ShowGraph(const TSpeedHistory& history) {
    // The graph repaints only while its page is in sight.
    Graph.SetHistory(&history);
}

void TMainForm::AppendLog(const std::string& stamp, std::span<const std::string> texts) {
    Log.Append(stamp, texts);
}

std::string TMainForm::SettingText(TSetting setting) const {
    return Utf8(WindowText(Control(setting == TSetting::LowSpeed ? idLowSpeed : idsamplespeed)));
}

// WaitForDownload leaves the switch and meets the return at the end, so every path gives the id of
// a real check box.
int TMainForm::OptionControl(TOption option) {
    switch (option) {
    case TOption::LogSpeed:
        return idcheckbox2;
    case TOption::Shutdown:
        return idcheckbox3;
    case TOption::WaitForDownload:
        break;
    }
    return idcbWaitForDownload;
}

TSpeedUnit TMainForm::LowSpeedUnit() const {
    const auto index = SendMessageW(Control(idcbLowSpeedUnit), CB_GETCURSEL, 0, 0);
    return SpeedUnitAt(static_cast<int>(index));
}

bool TMainForm::OptionChecked(TOption option) const {
    // The check box itself holds the option's state, and the form keeps no copy that could differ
    // from what is shown.
    return SendMessageW(Control(OptionControl(option)), BM_GETCHECK, 0, 0) == BST_CHECKED;
}
