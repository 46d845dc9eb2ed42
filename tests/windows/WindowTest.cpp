// The Win32 window, made for real on a display of its own: where its controls
// lie, the keyboard's way through them in both states of the detail view, the
// watch's calls reaching the controls, the countdown's Cancel in Start's place
// calling back, the event log's lines and their copy, and the speed graph's
// pixels.

#include "MainForm.h"
#include "ScriptedTables.h"
#include "WindowsCalls.h"
#include "WindowsTestTools.h"
#include "WindowsText.h"
#include "version.h"

#include <commctrl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using testing::Contains;
using testing::ElementsAreArray;
using testing::HasSubstr;

namespace {

std::wstring TextOf(HWND control) {
    wchar_t text[512] = {};
    SendMessageW(control, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
    return text;
}

// Finds the window's tooltip control among the thread's windows.
BOOL CALLBACK FindTips(HWND window, LPARAM found) {
    wchar_t name[32] = {};
    GetClassNameW(window, name, 32);
    if (lstrcmpiW(name, TOOLTIPS_CLASSW) != 0)
        return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// The power calls answer yes and power nothing off.
TPowerCalls Permissive(int& powerOffs) {
    TPowerCalls calls;
    calls.OpenProcessToken = [](HANDLE, DWORD, PHANDLE token) {
        *token = reinterpret_cast<HANDLE>(0x4711);
        return TRUE;
    };
    calls.LookupPrivilegeValue = [](LPCWSTR, LPCWSTR, PLUID luid) {
        *luid = {42, 7};
        return TRUE;
    };
    calls.AdjustTokenPrivileges = [](HANDLE, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES,
                                     PDWORD) {
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    };
    calls.CloseHandle = [](HANDLE) { return TRUE; };
    calls.ExitWindowsEx = [&powerOffs](UINT, DWORD) {
        ++powerOffs;
        return TRUE;
    };
    return calls;
}

class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        Tables.Rows = {InterfaceRow(2, 0, 0, "veth0")};
        Form = std::make_unique<TMainForm>(GetModuleHandleW(nullptr));
        Form->Show(SW_SHOWNORMAL);
        SetForegroundWindow(Form->Handle());
        Pump();
    }
    void TearDown() override { Form.reset(); }

    HWND Control(int id) { return Form->Control(id); }
    int Scaled(int pixels) {
        HDC screen = GetDC(nullptr);
        const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        return MulDiv(pixels, dpi, 96);
    }
    // Runs the window's messages as its loop does.
    void Pump() {
        MSG message;
        for (int round = 0; round < 50 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++round)
            if (!Form || !Form->PreTranslateMessage(message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
    }
    // A key pressed on the focused control, through the window's loop.
    void Press(UINT key) {
        MSG message{GetFocus(), WM_KEYDOWN, key, 1, static_cast<DWORD>(GetMessageTime()), {}};
        if (!Form->PreTranslateMessage(message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Pump();
    }
    // The Tab stops from the first, in order, until they come round again.
    std::vector<int> TabStops() {
        std::vector<int> stops;
        HWND first = GetNextDlgTabItem(Form->Handle(), nullptr, FALSE);
        for (HWND stop = first; stop && stops.size() < 60;) {
            EXPECT_TRUE(IsWindowVisible(stop)) << "a Tab stop out of sight: " << GetDlgCtrlID(stop);
            stops.push_back(GetDlgCtrlID(stop));
            stop = GetNextDlgTabItem(Form->Handle(), stop, FALSE);
            if (stop == first)
                break;
        }
        return stops;
    }
    std::vector<std::string> LogTexts() {
        std::vector<std::string> texts;
        const TLogLines& lines = Form->EventLog().Lines();
        for (TLogLines::TIndex i = 0; i < lines.Count(); ++i) {
            const std::string line = lines.Line(i);
            texts.push_back(line.substr(line.find(" : ") + 3));
        }
        return texts;
    }

    TTestTables Tables;
    std::unique_ptr<TMainForm> Form;
};

TEST_F(WindowTest, ControlsLieWhereTheFormPutsThemWithItsCaptions) {
    struct Case {
        int id;
        int x, y, width, height;
        const wchar_t* caption;
        bool readOnly;
    };
    const Case cases[] = {
        {idListBox1, 20, 32, 117, 201, L"", false},
        {idEdit1, 20, 251, 117, 21, L"", true},
        {idcheckbox2, 20, 272, 113, 17, L"Log Current speed", false},
        {idMemo1, 168, 32, 345, 241, L"", false},
        {idDetails, 432, 273, 81, 19, L"Details >>", false},
        {idLowSpeed, 109, 323, 115, 21, L"3000", true},
        {idsamplespeed, 108, 352, 115, 21, L"100", true},
        {idcheckbox3, 306, 318, 103, 17, L"Shutdown", false},
        {idcbWaitForDownload, 306, 336, 109, 17, L"Wait for download", false},
        {idButton1, 424, 312, 97, 81, L"Start", false},
        {idExitButton, -434, 45, 76, 31, L"Exit", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        HWND control = Control(c.id);
        ASSERT_NE(control, nullptr);
        RECT place{};
        GetWindowRect(control, &place);
        MapWindowPoints(nullptr, Form->Handle(), reinterpret_cast<POINT*>(&place), 2);
        EXPECT_EQ(place.left, Scaled(c.x));
        EXPECT_EQ(place.top, Scaled(c.y));
        EXPECT_EQ(place.right - place.left, Scaled(c.width));
        EXPECT_EQ(place.bottom - place.top, Scaled(c.height));
        EXPECT_EQ(TextOf(control), c.caption);
        if (c.readOnly) {
            EXPECT_TRUE(GetWindowLongW(control, GWL_STYLE) & ES_READONLY);
        }
    }
    wchar_t className[32] = {};
    GetClassNameW(Form->Handle(), className, 32);
    EXPECT_STREQ(className, L"TMainForm");
    EXPECT_EQ(TextOf(Control(idcbAction)), L"Power off");
    // The arrows step the settings within the form's limits.
    EXPECT_EQ(SendMessageW(Control(idud1), UDM_GETBUDDY, 0, 0),
              reinterpret_cast<LRESULT>(Control(idLowSpeed)));
    int low = 0, high = 0;
    SendMessageW(Control(idud2), UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low),
                 reinterpret_cast<LPARAM>(&high));
    EXPECT_EQ(low, 10);
    EXPECT_EQ(high, 500);
}

TEST_F(WindowTest, TabVisitsTheControlsInSightInTheFormsOrderAndDetailsGrowTheWindow) {
    const std::vector<int> compact = {
        idLowSpeed, idcbLowSpeedUnit, idsamplespeed, idcheckbox3, idcbWaitForDownload, idcbAction,
        idListBox1, idEdit1,          idcheckbox2,   idMemo1,     idLabel1,            idDetails,
        idButton1};
    EXPECT_THAT(TabStops(), ElementsAreArray(compact));
    RECT client{};
    GetClientRect(Form->Handle(), &client);
    EXPECT_EQ(client.right, Scaled(527));
    EXPECT_EQ(client.bottom, Scaled(402));

    SendMessageW(Control(idDetails), BM_CLICK, 0, 0);
    Pump();
    EXPECT_TRUE(Form->DetailsShown());
    EXPECT_EQ(TextOf(Control(idDetails)), L"Details <<");
    GetClientRect(Form->Handle(), &client);
    EXPECT_EQ(client.right, Scaled(1152));
    EXPECT_EQ(client.bottom, Scaled(417));
    std::vector<int> detailed = {idpc,           idTrafficTabs,         idUnFreezeButton,
                                 idFreezeButton, idClearCountersButton, idRemoveInactiveButton,
                                 idcbOnTop};
    std::vector<int> visible;
    for (int id : detailed)
        if (IsWindowVisible(Control(id)))
            visible.push_back(id);
    // Pause, Resume and Reset are the watch's to show; the page's own are there.
    EXPECT_THAT(visible, Contains(idpc));
    EXPECT_THAT(visible, Contains(idTrafficTabs));
    EXPECT_THAT(visible, Contains(idcbOnTop));
    visible.insert(visible.end(), compact.begin(), compact.end());
    EXPECT_THAT(TabStops(), ElementsAreArray(visible));

    // The about page's links take the command strip's place in the Tab order.
    TabCtrl_SetCurSel(Control(idpc), AboutPage);
    Form->pcChange();
    std::vector<int> about = {idpc, idlblURL, idStaticText1};
    about.insert(about.end(), compact.begin(), compact.end());
    EXPECT_THAT(TabStops(), ElementsAreArray(about));
    // Enter closes the window only while the command strip's page is picked.
    SetFocus(Control(idcheckbox3));
    Press(VK_RETURN);
    EXPECT_TRUE(IsWindow(Form->Handle()));

    SendMessageW(Control(idDetails), BM_CLICK, 0, 0);
    Pump();
    GetClientRect(Form->Handle(), &client);
    EXPECT_EQ(client.right, Scaled(527));
    EXPECT_EQ(TabStops(), compact);
    TabCtrl_SetCurSel(Control(idpc), TrafficPage);
    Form->pcChange();
    SetFocus(Control(idcheckbox3));
    Press(VK_RETURN);
    EXPECT_FALSE(IsWindow(Form->Handle())) << "Enter presses Exit";
}

TEST_F(WindowTest, TheWatchsCallsShowInTheControls) {
    IWatchView& view = Form->View();
    view.SetText(TField::InRate, "1.21 KB");
    view.SetText(TField::CurrentSpeed, "9.00 KB");
    view.SetText(TField::Status, "Paused");
    EXPECT_EQ(TextOf(Control(idledOctInSec)), L"1.21 KB");
    EXPECT_EQ(TextOf(Control(idEdit1)), L"9.00 KB");
    EXPECT_EQ(TextOf(Control(idStatusText)), L"Paused");

    view.AppendListItem("10. 0. 0. 1", "eth0");
    view.AppendListItem("10. 0. 0. 2", "eth1");
    view.DeleteListItem(0);
    HWND list = Control(idListBox1);
    ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 1);
    wchar_t item[64] = {};
    SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(item));
    EXPECT_STREQ(item, L"10. 0. 0. 2");

    // A click that selects no item reaches the watch, which reports it.
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 150));
    SendMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(5, 150));
    Pump();
    EXPECT_THAT(LogTexts(), Contains(HasSubstr("List index out of bounds (-1)")));

    view.AppendTab("eth0");
    view.AppendTab("eth1");
    view.ShowSelectedTab(1);
    EXPECT_EQ(TabCtrl_GetItemCount(Control(idTrafficTabs)), 2);
    EXPECT_EQ(TabCtrl_GetCurSel(Control(idTrafficTabs)), 1);

    // The description's hint is there only while the box cuts the text off.
    HWND tips = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindTips, reinterpret_cast<LPARAM>(&tips));
    ASSERT_NE(tips, nullptr);
    const auto tools = SendMessageW(tips, TTM_GETTOOLCOUNT, 0, 0);
    view.SetText(TField::AdapterDescription, std::string(200, 'W'));
    EXPECT_EQ(SendMessageW(tips, TTM_GETTOOLCOUNT, 0, 0), tools + 1);
    view.SetText(TField::AdapterDescription, "eth0");
    EXPECT_EQ(SendMessageW(tips, TTM_GETTOOLCOUNT, 0, 0), tools);

    // Over an item of the interface list, the hint is that item's description;
    // below the items there is none.
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = Form->Handle();
    tool.uId = reinterpret_cast<UINT_PTR>(list);
    wchar_t hint[128] = {};
    tool.lpszText = hint;
    SendMessageW(list, WM_MOUSEMOVE, 0, MAKELPARAM(5, 3));
    Pump();
    ASSERT_TRUE(SendMessageW(tips, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)));
    SendMessageW(tips, TTM_GETTEXTW, std::size(hint), reinterpret_cast<LPARAM>(&tool));
    EXPECT_STREQ(hint, L"eth1");
    SendMessageW(list, WM_MOUSEMOVE, 0, MAKELPARAM(5, 150));
    Pump();
    EXPECT_FALSE(SendMessageW(tips, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)));

    view.SetButtonEnabled(TButton::Reset, false);
    EXPECT_FALSE(IsWindowEnabled(Control(idClearCountersButton)));
    EXPECT_EQ(view.SettingText(TSetting::LowSpeed), "3000");
    EXPECT_EQ(view.SettingText(TSetting::AlertAfter), "100");
}

// The detail view's choice, the settings' arrows and "Stay On Top" are kept
// as the user changes them, and the next window starts with them; "Shutdown"

// What the reading of the stored settings ignored reaches the event log.
TEST_F(WindowTest, AnIgnoredStoredValueIsReportedInTheLog) {
    TTempFolder folder;
    const auto file = folder / "dunvelo.conf";
    {
        std::ofstream out(file);
        out << "[dunvelo]\nLowSpeed=12345\n";
    }
    Form->UseSettings(LoadStartSettings(TOptions{}, file), TOptions{});
    EXPECT_THAT(LogTexts(),
                Contains("Settings: ignored LowSpeed=12345 (must be 0 to 10000 in steps of 100)"));
    EXPECT_EQ(Form->View().SettingText(TSetting::LowSpeed), "3000");
}

// is never kept.
TEST_F(WindowTest, TheUsersChoicesAreKeptForTheNextRun) {
    TTempFolder folder;
    const auto file = folder / "dunvelo.conf";
    TOptions options;
    options.Shutdown = true;
    Form->UseSettings(LoadStartSettings(options, file), options);
    EXPECT_TRUE(Form->View().OptionChecked(TOption::Shutdown));
    EXPECT_TRUE(Form->View().OptionChecked(TOption::WaitForDownload)) << "ticked by default";
    SendMessageW(Control(idcbWaitForDownload), BM_CLICK, 0, 0);
    SendMessageW(Control(idDetails), BM_CLICK, 0, 0);
    SendMessageW(Control(idud1), UDM_SETPOS32, 0, 4500);
    SendMessageW(Control(idcbOnTop), BM_CLICK, 0, 0);
    // Saved a moment after the last change, or at the latest when the window closes.
    SendMessageW(Form->Handle(), WM_CLOSE, 0, 0);
    Form.reset();

    Form = std::make_unique<TMainForm>(GetModuleHandleW(nullptr));
    Form->UseSettings(LoadStartSettings(TOptions{}, file), TOptions{});
    EXPECT_TRUE(Form->DetailsShown());
    EXPECT_EQ(Form->View().SettingText(TSetting::LowSpeed), "4500");
    EXPECT_EQ(SendMessageW(Control(idcbOnTop), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_FALSE(Form->View().OptionChecked(TOption::Shutdown));
    EXPECT_FALSE(Form->View().OptionChecked(TOption::WaitForDownload));
    EXPECT_FALSE(Form->Watch().WaitingForDownload());
}

// The about page names the program with its version, what it does, its
// license and the project's address, in the page's colours.
TEST_F(WindowTest, TheAboutPageNamesDunvelo) {
    EXPECT_EQ(Utf8(TextOf(Control(idProductName))),
              std::string("dunvelo ") + DUNVELO_PRODUCT_VERSION);
    EXPECT_EQ(TextOf(Control(idLabel3)),
              L"dunvelo watches the traffic of your network interfaces while a download runs, "
              L"and once the download has stayed below the speed you set for as long as you "
              L"set, it plays an alert sound and, if you ask it to, powers the computer off.\n\n"
              L"Free software under the MIT license.");
    EXPECT_THAT(Utf8(TextOf(Control(idlblURL))), HasSubstr("https://github.com/dunvelo/dunvelo"));
    SendMessageW(Control(idDetails), BM_CLICK, 0, 0);
    TabCtrl_SetCurSel(Control(idpc), AboutPage);
    Form->pcChange();
    Pump();
    for (int id : {idProductName, idLabel3, idlblURL})
        EXPECT_TRUE(IsWindowVisible(Control(id))) << id;
}

// The maker's link opens from the keyboard: Tab reaches it, Enter opens the
// address (through the shell, here a fake) and does not close the window.
TEST_F(WindowTest, TheMakersLinkOpensFromTheKeyboard) {
    std::vector<std::wstring> opened;
    TShellCalls shell;
    shell.ShellExecute = [&opened](HWND, LPCWSTR, LPCWSTR file, LPCWSTR, LPCWSTR, INT) {
        opened.push_back(file);
        return reinterpret_cast<HINSTANCE>(42);
    };
    TScopedCalls<TShellCalls> calls(std::move(shell));
    SetFocus(Control(idMemo1));
    Press(VK_TAB);
    ASSERT_EQ(GetFocus(), Control(idLabel1)) << "Tab comes round to the link";
    Press(VK_RETURN);
    EXPECT_THAT(opened, ElementsAreArray({std::wstring(L"https://github.com/dunvelo/dunvelo")}));
    EXPECT_TRUE(IsWindow(Form->Handle()));
}

// The timer's pass runs inside the window procedure: a setting that is no
// number makes the pass fail, its message reaches the log through the error
// hook, and sampling stops for good, the timer with it.
TEST_F(WindowTest, AFailingPassIsLoggedAndStopsSampling) {
    SendMessageW(Control(idButton1), BM_CLICK, 0, 0);
    ASSERT_TRUE(Form->Watch().Sampling());
    SendMessageW(Form->Handle(), WM_TIMER, 1, 0);
    SetWindowTextW(Control(idLowSpeed), L"3,000");
    SendMessageW(Form->Handle(), WM_TIMER, 1, 0);
    EXPECT_FALSE(Form->Watch().Sampling());
    EXPECT_THAT(LogTexts(), Contains("'3,000' is not a valid integer value"));
    // The timer stays off: its next tick would find no timer to fire.
    EXPECT_FALSE(KillTimer(Form->Handle(), 1));
    EXPECT_TRUE(IsWindow(Form->Handle()));
}

// A real countdown: "Shutdown" ticked, ten low seconds of a scripted table,
// and the permission granted by fake power calls that power nothing off.
TEST_F(WindowTest, CountdownShowsCancelInStartsPlaceAndCancelStopsIt) {
    int powerOffs = 0;
    TScopedCalls<TPowerCalls> power(Permissive(powerOffs));
    SendMessageW(Control(idud2), UDM_SETPOS32, 0, 10);
    SendMessageW(Control(idcheckbox3), BM_CLICK, 0, 0);
    // The count from the first sample: the wait is the watch's to test.
    SendMessageW(Control(idcbWaitForDownload), BM_CLICK, 0, 0);
    ASSERT_FALSE(Form->View().OptionChecked(TOption::WaitForDownload));
    Form->Watch().SetActionDelay(std::chrono::seconds(30));
    SendMessageW(Control(idButton1), BM_CLICK, 0, 0);
    for (int i = 0; i < 11 && !Form->Watch().CountdownRunning(); ++i)
        Form->TimerTimer();
    ASSERT_TRUE(Form->Watch().CountdownRunning());

    HWND cancel = Control(idCancelButton);
    EXPECT_TRUE(IsWindowVisible(cancel));
    EXPECT_FALSE(IsWindowVisible(Control(idButton1)));
    EXPECT_THAT(Utf8(TextOf(cancel)), HasSubstr("Cancel"));
    RECT cancelPlace{}, startPlace{};
    GetWindowRect(cancel, &cancelPlace);
    GetWindowRect(Control(idButton1), &startPlace);
    EXPECT_TRUE(EqualRect(&cancelPlace, &startPlace));
    EXPECT_TRUE(GetWindowLongW(cancel, GWL_STYLE) & WS_TABSTOP);
    EXPECT_FALSE(GetWindowLongW(Control(idButton1), GWL_STYLE) & WS_TABSTOP);

    SendMessageW(cancel, BM_CLICK, 0, 0);
    Pump();
    EXPECT_FALSE(Form->Watch().CountdownRunning());
    EXPECT_THAT(LogTexts(), Contains("Power-off cancelled: Cancel pressed in the window"));
    EXPECT_FALSE(IsWindowVisible(cancel));
    EXPECT_TRUE(IsWindowVisible(Control(idButton1)));
    EXPECT_EQ(powerOffs, 0);
}

// The caption's lines as the button draws them, measured in its own font
// against its inside (the client area within its edge): each line whole on a
// line of its own, all of them within the inside.
void ExpectLinesWhole(HWND button, const std::vector<std::wstring>& expected) {
    EXPECT_TRUE(GetWindowLongW(button, GWL_STYLE) & BS_MULTILINE);
    const std::wstring caption = TextOf(button);
    std::vector<std::wstring> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = caption.find(L"\r\n", start);
        lines.push_back(caption.substr(start, end - start));
        if (end == std::wstring::npos)
            break;
        start = end + 2;
    }
    EXPECT_EQ(lines, expected);

    RECT inside{};
    GetClientRect(button, &inside);
    InflateRect(&inside, -2 * GetSystemMetrics(SM_CXEDGE), -2 * GetSystemMetrics(SM_CYEDGE));
    HDC dc = GetDC(button);
    const HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    RECT needed = inside;
    DrawTextW(dc, caption.c_str(), -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
    int widest = 0;
    for (const std::wstring& line : lines) {
        SIZE size{};
        GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size);
        widest = std::max(widest, static_cast<int>(size.cx));
    }
    SelectObject(dc, old);
    ReleaseDC(button, dc);

    // A line that does not fit wraps onto one more: three lines' height means
    // each one is whole.
    EXPECT_EQ(needed.bottom - needed.top, 3 * metrics.tmHeight);
    EXPECT_LE(needed.bottom - needed.top, inside.bottom - inside.top);
    EXPECT_LE(widest, inside.right - inside.left);
}

// The program tells Windows through its manifest that it scales itself to the
// screen's DPI; this test program has no manifest, so it says the same before
// any window is made. Unaware, newer Windows (and Wine 10) would hand it 96
// dpi whatever the screen has, and scale its windows as pictures.
const bool DpiAware = SetProcessDPIAware() != FALSE;

// The countdown's Cancel shows its three lines whole at the screen's DPI, for
// the longest caption the program gives: hibernation, and the longest delay
// the command line allows. Run again at 125 % and 150 % below.
TEST_F(WindowTest, CancelShowsItsThreeLinesWholeAtTheScreensDpi) {
    ASSERT_TRUE(DpiAware);
    wchar_t expectedDpi[8] = {};
    if (GetEnvironmentVariableW(L"DUNVELO_EXPECTED_DPI", expectedDpi, 8) > 0) {
        HDC screen = GetDC(nullptr);
        EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), _wtoi(expectedDpi));
        ReleaseDC(nullptr, screen);
    }
    int powerOffs = 0;
    TScopedCalls<TPowerCalls> power(Permissive(powerOffs));
    SendMessageW(Control(idud2), UDM_SETPOS32, 0, 10);
    SendMessageW(Control(idcheckbox3), BM_CLICK, 0, 0);
    // The count from the first sample: the wait is the watch's to test.
    SendMessageW(Control(idcbWaitForDownload), BM_CLICK, 0, 0);
    Form->Watch().SetAction(TAlertAction::Hibernate);
    Form->Watch().SetActionDelay(std::chrono::seconds(3600));
    SendMessageW(Control(idButton1), BM_CLICK, 0, 0);
    for (int i = 0; i < 11 && !Form->Watch().CountdownRunning(); ++i)
        Form->TimerTimer();
    ASSERT_TRUE(Form->Watch().CountdownRunning());
    HWND cancel = Control(idCancelButton);
    ASSERT_TRUE(IsWindowVisible(cancel));
    ExpectLinesWhole(cancel, {L"Cancel", L"hibernation", L"in 3600 s"});
    EXPECT_EQ(powerOffs, 0);
}

// The same at 125 % and 150 %: the DPI Windows gives a program is set when it
// starts, so this test starts itself again, under that DPI, for the test
// above.
TEST(WindowAtOtherDpi, CancelShowsItsThreeLinesWholeAt125And150Percent) {
    wchar_t self[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    HKEY desktop = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                              KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &desktop, nullptr),
              ERROR_SUCCESS);
    DWORD saved = 0, size = sizeof saved;
    const bool hadValue = RegQueryValueExW(desktop, L"LogPixels", nullptr, nullptr,
                                           reinterpret_cast<BYTE*>(&saved), &size) == ERROR_SUCCESS;
    for (const DWORD dpi : {120u, 144u}) {
        SCOPED_TRACE(dpi);
        ASSERT_EQ(RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&dpi), sizeof dpi),
                  ERROR_SUCCESS);
        SetEnvironmentVariableW(L"DUNVELO_EXPECTED_DPI", std::to_wstring(dpi).c_str());
        std::wstring command =
            L"\"" + std::wstring(self) +
            L"\" --gtest_color=no "
            L"--gtest_filter=WindowTest.CancelShowsItsThreeLinesWholeAtTheScreensDpi";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child{};
        const BOOL started = CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0,
                                            nullptr, nullptr, &startup, &child);
        SetEnvironmentVariableW(L"DUNVELO_EXPECTED_DPI", nullptr);
        ASSERT_TRUE(started) << GetLastError();
        if (WaitForSingleObject(child.hProcess, 120'000) != WAIT_OBJECT_0) {
            TerminateProcess(child.hProcess, 1);
            WaitForSingleObject(child.hProcess, 10'000);
            ADD_FAILURE() << "the test at " << dpi << " dpi did not end within two minutes";
        }
        DWORD status = 1;
        GetExitCodeProcess(child.hProcess, &status);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
        EXPECT_EQ(status, 0u) << "the test failed at " << dpi << " dpi (its output is above)";
    }
    if (hadValue)
        RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&saved),
                       sizeof saved);
    else
        RegDeleteValueW(desktop, L"LogPixels");
    RegCloseKey(desktop);
}

// KB/s picked and the threshold stepped up with the keyboard: 4 KB per
// second, so a second of 4096 bytes is not low and ten of 4000 bytes are the
// alert. The unit box and the action box tell a screen reader their choice.
TEST_F(WindowTest, AThresholdInKilobytesAlertsAtItsOwnValue) {
    int powerOffs = 0;
    TScopedCalls<TPowerCalls> power(Permissive(powerOffs));
    SendMessageW(Control(idud2), UDM_SETPOS32, 0, 10);
    SendMessageW(Control(idcheckbox3), BM_CLICK, 0, 0);
    SendMessageW(Control(idcbWaitForDownload), BM_CLICK, 0, 0);
    Form->Watch().SetActionDelay(std::chrono::seconds(0));
    HWND unit = Control(idcbLowSpeedUnit);
    const TAccessibleNames& names = Form->AccessibleNames();
    EXPECT_EQ(names.NameOf(unit), L"Unit of Set Low Speed: B/s");
    EXPECT_EQ(names.NameOf(Control(idcbAction)), L"Action at the alert: Power off");

    SetFocus(unit);
    Press(VK_DOWN);
    EXPECT_EQ(TextOf(unit), L"KB/s");
    EXPECT_EQ(names.NameOf(unit), L"Unit of Set Low Speed: KB/s");
    EXPECT_EQ(TextOf(Control(idLowSpeed)), L"3") << "3000 B/s to the nearest KB/s";
    EXPECT_THAT(LogTexts(), Contains("Set Low Speed 3000.00 B/s is 2.93 KB/s: rounded to the "
                                     "nearest step, 3.00 KB/s"));
    SetFocus(Control(idLowSpeed));
    Press(VK_UP);
    EXPECT_EQ(TextOf(Control(idLowSpeed)), L"4") << "a step of 1 in KB/s";

    Tables.Rows = {InterfaceRow(2, 0, 0, "veth0")};
    SendMessageW(Control(idButton1), BM_CLICK, 0, 0);
    Form->TimerTimer();
    Tables.Rows[0].dwInOctets += 4096;
    Form->TimerTimer();
    EXPECT_EQ(Form->Watch().LowSpeedCount, 0) << "4096 bytes reach 4 KB/s";
    for (int second = 1; second <= 10; ++second) {
        Tables.Rows[0].dwInOctets += 4000;
        Form->TimerTimer();
        EXPECT_EQ(powerOffs, second == 10 ? 1 : 0) << second;
    }
    EXPECT_THAT(LogTexts(), Contains("current Speed is low : 3.91 KB"));
}

TEST_F(WindowTest, TheLogKeepsItsLinesInTheStoreFollowsTheEndAndCopiesTheSelection) {
    HWND log = Control(idMemo1);
    // The list box holds no lines of its own: they are drawn from the store.
    EXPECT_TRUE(GetWindowLongW(log, GWL_STYLE) & LBS_NODATA);
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i)
        texts.push_back("line " + std::to_string(i));
    Form->View().AppendLog("01/02/2027 10:00:00", texts);
    const auto count = SendMessageW(log, LB_GETCOUNT, 0, 0);
    EXPECT_EQ(count, Form->EventLog().Lines().Count());
    EXPECT_GE(count, 3000);
    RECT client{};
    GetClientRect(log, &client);
    const auto inSight = client.bottom / SendMessageW(log, LB_GETITEMHEIGHT, 0, 0);
    EXPECT_GE(SendMessageW(log, LB_GETTOPINDEX, 0, 0) + inSight, count) << "follows the end";

    // Scrolled back, it stays where the user put it.
    SendMessageW(log, LB_SETTOPINDEX, 5, 0);
    Form->View().AppendLog("01/02/2027 10:00:01", std::vector<std::string>{"later"});
    EXPECT_EQ(SendMessageW(log, LB_GETTOPINDEX, 0, 0), 5);
    // Its text, what another program reads of it, is the lines in sight, from
    // the top one on, and no more.
    std::wstring shown(static_cast<std::size_t>(SendMessageW(log, WM_GETTEXTLENGTH, 0, 0)) + 1,
                       L'\0');
    shown.resize(static_cast<std::size_t>(
        SendMessageW(log, WM_GETTEXT, shown.size(), reinterpret_cast<LPARAM>(shown.data()))));
    const TLogLines& lines = Form->EventLog().Lines();
    EXPECT_EQ(shown.substr(0, shown.find(L"\r\n")), Utf16(lines.Line(5)));
    EXPECT_NE(shown.find(L"\r\n" + Utf16(lines.Line(6)) + L"\r\n"), std::wstring::npos);
    const auto shownLines = std::count(shown.begin(), shown.end(), L'\n') + 1;
    EXPECT_GE(shownLines, inSight);
    EXPECT_LE(shownLines, inSight + 1);

    const auto first = count - 3000 + 10;
    SendMessageW(log, LB_SELITEMRANGEEX, first, first + 1);
    SetFocus(log);
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    Press('C');
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);

    ASSERT_TRUE(OpenClipboard(Form->Handle()));
    std::wstring copied;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        copied = static_cast<const wchar_t*>(GlobalLock(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    EXPECT_EQ(copied, L"01/02/2027 10:00:00 : line 10\r\n01/02/2027 10:00:00 : line 11");
}

// A steady stream above the threshold, then a stop: the inbound line lies
// above the threshold line over the stream and on the axis at the newest second.
TEST_F(WindowTest, TheGraphDrawsTheHistoryAboveTheThresholdThenOnTheAxis) {
    TSpeedHistory history;
    for (int i = 0; i < 60; ++i)
        history.Add({8000, 500, false, false, TCountdownMark::None});
    for (int i = 0; i < 20; ++i)
        history.Add({0, 0, true, false, TCountdownMark::None});
    TSpeedGraphWindow& graph = Form->SpeedGraph();
    graph.SetHistory(&history);
    graph.SetThreshold(3000, TSpeedUnit::Bytes);

    RECT area{};
    GetClientRect(graph.Handle(), &area);
    const int width = area.right, height = area.bottom;
    ASSERT_GT(width, 100);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    ASSERT_NE(bitmap, nullptr);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    SendMessageW(graph.Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
    GdiFlush();
    const auto* pixels = static_cast<const DWORD*>(bits);
    const auto is = [&](int x, int y, COLORREF colour) {
        const DWORD pixel = pixels[y * width + x];
        return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF) == colour;
    };
    // The threshold line's row (the one its colour fills most: its label lies
    // above it), and the inbound line's rows column by column.
    int thresholdRow = -1, most = 0;
    for (int y = 0; y < height; ++y) {
        int hits = 0;
        for (int x = 0; x < width; ++x)
            hits += is(x, y, TSpeedGraphWindow::ThresholdColour) ? 1 : 0;
        if (hits > most) {
            most = hits;
            thresholdRow = y;
        }
    }
    ASSERT_GT(most, width / 3);
    int rightmost = -1, streamColumn = -1;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            if (is(x, y, TSpeedGraphWindow::InColour)) {
                rightmost = x;
                if (streamColumn < 0 && y < thresholdRow)
                    streamColumn = x;
            }
    ASSERT_GE(streamColumn, 0) << "the stream lies above the threshold";
    ASSERT_GT(rightmost, streamColumn);
    int lowest = -1;
    for (int y = 0; y < height; ++y)
        if (is(rightmost, y, TSpeedGraphWindow::InColour))
            lowest = y;
    // The axis: the frame's bottom row, just under the plot's last row.
    int axis = -1;
    for (int y = height - 1; y > thresholdRow && axis < 0; --y)
        if (is(width / 2, y, GetSysColor(COLOR_BTNSHADOW)))
            axis = y;
    ASSERT_GT(axis, thresholdRow);
    EXPECT_EQ(lowest, axis - 1) << "the newest second, at 0, lies on the axis";
    // The seconds that counted are tinted under the threshold.
    EXPECT_TRUE(is(rightmost - 3, (thresholdRow + axis) / 2, TSpeedGraphWindow::CountedColour));
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

} // namespace
