#pragma once

// The program's one window on Linux: the interface list, the event log, the
// settings with Start, and the (hidden) detail view and command strip. It is
// a view of the watch: it shows what the watch decides and hands the user's
// actions to it. Handlers carry the names of the controls and events they
// serve.

#include "FormServices.h"
#include "SettingsFlow.h"
#include "SleepWatcher.h"
#include "StartSettings.h"
#include "Watch.h"
#include "WatchView.h"

#include <QStringList>
#include <QWidget>

#include <exception>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace Ui {
class TMainForm;
}
class QCheckBox;
class QDateTime;
class QTimer;

// A moment as the event log stamps it: the user's short date and long time
// (without a time zone), the time left out at exactly midnight.
QString DateTimeText(const QDateTime& moment);

class TMainForm : public QWidget, private IWatchView, private ISettingsView {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The settings this run starts with (the stored ones with the command
    // line's over them), handed to the settings flow, which keeps them from
    // now on as the user changes a control. A window that is not given any
    // keeps none.
    void UseSettings(TStartSettings start, const TOptions& options);

    Ui::TMainForm* Form() const { return ui.get(); }
    QTimer* Timer() const { return TimerControl; }
    TWatch& Watch() const { return *Watcher; }

    // Start-up, tear-down, log and error hook.
    void FormCreate();
    void FormDestroy();
    void AddEvent(const QString& text);
    // Several lines of one moment, appended together under one time stamp.
    void AddEvents(const QStringList& texts);
    void ApplicationEvents1Exception(QObject* sender, const std::exception& error);
    void ExitButtonClick();
    void pcChange();
    // The "Details" toggle: the detail view shown beside the compact window,
    // or not.
    void DetailsClick();

    // The settings.
    void ud1Changing(QObject* sender, bool& allowChange);
    void ud2Changing(QObject* sender, bool& allowChange);
    void checkbox3Click();
    void cbWaitForDownloadClick();
    void cbActionChange();
    void cbLowSpeedUnitChange();

    // Sampling and selection.
    void Button1Click();
    void CancelButtonClick();
    void TimerTimer();
    void TrafficTabsChange(QObject* sender, int newTabIndex, bool& allowChange);
    void ListBox1Click();

    // Detail-view commands.
    void FreezeButtonClick();
    void UnFreezeButtonClick();
    void ClearCountersButtonClick();
    void RemoveInactiveButtonClick();
    void cbOnTopClick();
    void ledAdapterDescriptionChange();
    void lblURLClick();
    void StaticText1Click();
    void Label1Click();

    // Wraps a handler so that an exception it lets escape reaches the error hook
    // instead of the event loop.
    template <class F> auto Guarded(QObject* sender, F handler) {
        return [this, sender, handler](auto&&... args) {
            try {
                handler(std::forward<decltype(args)>(args)...);
            } catch (const std::exception& error) {
                ApplicationEvents1Exception(sender, error);
            }
        };
    }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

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

    // The settings flow's view of the window.
    void ShowLowSpeed(int shown, TSpeedUnit unit) override;
    void ShowAlertAfter(int updates) override;
    void ShowOption(TOption option, bool checked) override;
    void ShowStayOnTop(bool onTop) override;
    void ShowDetails(bool shown) override;
    bool ShowAction(TAlertAction action) override;
    void PlaceWindow(int x, int y) override;
    void SaveSoon() override;
    QCheckBox* OptionBox(TOption option) const;
    // The graph's threshold line, as "Set Low Speed" and its unit say.
    void ShowThreshold();

    // Connects the controls' events to their handlers.
    void ConnectHandlers();
    // The actions the login manager says this computer can take, as they
    // become known; the choice stays when it is among them.
    void OfferActions(const std::vector<TAlertAction>& available);

    std::unique_ptr<Ui::TMainForm> ui;
    QTimer* TimerControl = nullptr;
    TFormClock Clock;
    TFormDesktop Desktop{this};
    std::unique_ptr<TWatch> Watcher;
    std::unique_ptr<TSettingsFlow> Settings;
    // Saves the settings a moment after the last of a run of changes.
    QTimer* SaveTimer = nullptr;
    // Asks the login manager which actions it offers (at most a few seconds).
    std::thread ActionQuery;
    // Tells the watch when the computer wakes from sleep, from Start on.
    std::unique_ptr<TSleepWatcher> WakeWatcher;
    bool FormDestroyed = false;
};

extern TMainForm* MainForm;
