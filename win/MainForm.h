#pragma once

// The program's one window on Windows: the same form as the Linux window (the
// interface list, the event log, the settings with Start, and the detail view
// with the command strip and the speed graph), made of the system's standard
// controls. It is a view of the watch: it shows what the watch decides and
// hands the user's actions to it. Handlers carry the names of the controls
// and events they serve, as on Linux.
//
// Everything runs on the thread that made the window, in its message loop
// (Run, or the caller's loop with PreTranslateMessage): no exception leaves
// the window procedure; one that a handler lets escape reaches the error
// hook, which hands its message to the watch's log.

#include "AccessibleNames.h"
#include "ControlIds.h"
#include "EventLogBox.h"
#include "FormLayout.h"
#include "SettingsFlow.h"
#include "SpeedGraphWindow.h"
#include "StartSettings.h"
#include "Watch.h"
#include "WatchView.h"
#include "WindowsServices.h"

#include <windows.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TMainForm : private IWatchView, private ISettingsView {
public:
    static constexpr const wchar_t* ClassName = L"TMainForm";

    // Makes the window and its controls, hidden; Show shows it.
    explicit TMainForm(HINSTANCE instance);
    ~TMainForm() override;
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    // The settings this run starts with (the stored ones with the command
    // line's over them), handed to the settings flow, which keeps them from
    // now on as the user changes a control.
    void UseSettings(TStartSettings start, const TOptions& options);
    void Show(int showCommand);

    HWND Handle() const { return Window; }
    HWND Control(int id) const { return GetDlgItem(Window, id); }
    TWatch& Watch() const { return *Watcher; }
    // The watch's view of the window, as the watch calls it.
    IWatchView& View() { return *this; }
    const TEventLogBox& EventLog() const { return Log; }
    // What a screen reader is told each control is called.
    const TAccessibleNames& AccessibleNames() const { return Names; }
    TSpeedGraphWindow& SpeedGraph() { return Graph; }
    bool DetailsShown() const { return DetailsOn; }
    // The program ends its message loop when the window is gone.
    bool QuitOnDestroy = false;

    // The keyboard's way through the window (Tab, Enter, the arrows) for a
    // message of the caller's loop; true when it was handled and must not be
    // dispatched.
    bool PreTranslateMessage(MSG& message);
    // The message loop until the window is gone (or WM_QUIT); its exit code.
    int Run();

    // Start-up, tear-down, log and error hook.
    void FormCreate();
    void FormDestroy();
    void AddEvent(const std::string& text);
    void ApplicationEvents1Exception(const std::exception& error);
    void ExitButtonClick();
    void pcChange();
    void DetailsClick();

    // The settings.
    void ud1Changing();
    void ud2Changing();
    void checkbox3Click();
    void cbWaitForDownloadClick();
    void cbActionChange();
    void cbLowSpeedUnitChange();

    // Sampling and selection.
    void Button1Click();
    void CancelButtonClick();
    void TimerTimer();
    void TrafficTabsChange(int newTabIndex);
    void ListBox1Click();
    // The mouse moved onto another row of the interface list (-1: below them).
    void ListBox1Hover(int row);

    // Detail-view commands and the maker's addresses.
    void FreezeButtonClick();
    void UnFreezeButtonClick();
    void ClearCountersButtonClick();
    void RemoveInactiveButtonClick();
    void cbOnTopClick();
    void lblURLClick();
    void StaticText1Click();
    void Label1Click();

private:
    // The watch's view of the window.
    void SetText(TField field, const std::string& text) override;
    void SetButtonVisible(TButton button, bool visible) override;
    void SetButtonEnabled(TButton button, bool enabled) override;
    void AppendTab(const std::string& caption) override;
    void DeleteTab(int index) override;
    void ClearTabs() override;
    void ShowSelectedTab(int index) override;
    void AppendListItem(const std::string& caption, const std::string& about) override;
    void SetListItemAbout(int row, const std::string& about) override;
    void DeleteListItem(int row) override;
    void ShowListSelection(int row) override;
    void ShowCountdown(int secondsLeft, const std::string& caption,
                       const std::string& name) override;
    void ShowGraph(const TSpeedHistory& history) override;
    void AppendLog(const std::string& stamp, std::span<const std::string> texts) override;
    std::string SettingText(TSetting setting) const override;
    TSpeedUnit LowSpeedUnit() const override;
    bool OptionChecked(TOption option) const override;
    static int OptionControl(TOption option);

    // The settings flow's view of the window.
    void ShowLowSpeed(int shown, TSpeedUnit unit) override;
    void ShowAlertAfter(int updates) override;
    void ShowOption(TOption option, bool checked) override;
    void ShowStayOnTop(bool onTop) override;
    void ShowDetails(bool shown) override;
    bool ShowAction(TAlertAction action) override;
    void PlaceWindow(int x, int y) override;
    void SaveSoon() override;

    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void Command(int id, int code);
    void Notify(const NMHDR& header);
    // Runs a handler; an exception it lets escape goes to the error hook.
    template <class F> void Guarded(F handler);

    void CreateFonts();
    // A control's tooltip; an empty text takes it away.
    void SetTip(HWND control, const std::wstring& text);
    void CreateControls();
    HWND CreateControl(const TControlSpec& spec);
    int Scaled(int pixels) const { return MulDiv(pixels, Dpi, 96); }
    RECT ClientRectFor(SIZE size) const;
    // Shows the controls that lie in sight and gives Tab stops to those only.
    void ApplyVisibility();
    bool PlaceShown(TPlace place) const;
    bool Wanted(int id) const;
    void Paint(HDC dc);
    LRESULT StaticColour(HDC dc, HWND control);
    // Enter presses Exit while the command strip's page is picked, unless the
    // focused control takes Enter itself (push buttons, the log).
    bool EnterCloses() const;
    // Runs function after the current message, on the window's thread.
    void Later(std::function<void()> function);

    void FillActions();
    // The graph's threshold line, as "Set Low Speed" and its unit say.
    void ShowThreshold();
    // The action or the unit box's accessible name, with its choice.
    void NameChoice(int box);

    HINSTANCE Instance;
    HWND Window = nullptr;
    HWND Tips = nullptr;
    int Dpi = 96;
    HFONT Font = nullptr;
    HFONT TitleFont = nullptr;
    HICON ProgramIcon = nullptr;
    HICON SmallIcon = nullptr;
    HBRUSH PanelBrush = nullptr;  // pnlMain
    HBRUSH AboutBrush = nullptr;  // Panel3, the about page
    HBRUSH FigureBrush = nullptr; // the detail view's figures
    POINT PageOrigin{};
    // The page's frame under the page control's tabs.
    RECT PageFrame{};
    bool DetailsOn = false;
    int Page = TrafficPage;
    int DefaultId = idExitButton;
    // The controls the watch or the countdown hid.
    std::vector<int> Hidden{idCancelButton};
    std::vector<HWND> Controls;
    // The interface list's items' descriptions, row by row, and the row the
    // mouse was last over (-2: none yet).
    std::vector<std::wstring> ListAbout;
    int HoveredItem = -2;

    TAccessibleNames Names;
    TEventLogBox Log;
    TSpeedGraphWindow Graph;
    TWindowsClock Clock;
    std::unique_ptr<TWindowsDesktop> Desktop;
    std::unique_ptr<TWatch> Watcher;
    std::unique_ptr<TSettingsFlow> Settings;
    bool FormDestroyed = false;
    std::vector<std::function<void()>> Pending;
};
