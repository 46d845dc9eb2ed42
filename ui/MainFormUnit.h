#pragma once

// The program's one window: the interface list, the event log, the settings
// with Start, and the (hidden) detail view and command strip. Handlers carry the
// names of the controls and events they serve.

#include "DesktopNotifier.h"
#include "SleepInhibitor.h"
#include "StampFormat.h"
#include "TrafficUnit.h"

#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Ui {
class TMainForm;
}
class QDateTime;
class QListWidgetItem;
class QTimer;

// The record the detail view shows and the low-speed alert watches, or none.
// Records are owned by the entries of the tab strip; this never owns.
extern TTraffic* CurrentRecord;
// Consecutive display updates with a low inbound rate.
extern std::int32_t LowSpeedCount;

// A moment as the event log stamps it: the user's short date and long time
// (without a time zone), the time left out at exactly midnight.
QString DateTimeText(const QDateTime& moment);

class TMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    Ui::TMainForm* Form() const { return ui.get(); }
    QTimer* Timer() const { return TimerControl; }

    // Start-up, tear-down, log and error hook.
    void FormCreate();
    void FormDestroy();
    void BlankDetails();
    void AddEvent(const QString& text);
    void AddEvent(const QString& text, const QDateTime& moment);
    // Several lines of one moment, appended together under one time stamp.
    void AddEvents(const QStringList& texts);
    void AddEvents(const QStringList& texts, const QDateTime& moment);
    void ApplicationEvents1Exception(QObject* sender, const std::exception& error);
    void ExitButtonClick();
    void pcChange();

    // Display update and low-speed alert. A refresh shows the current record's
    // figures; the update that ends a pass which measured the current record
    // also runs the optional current-speed line and the low-speed step, so the
    // count advances once per sample, whatever else refreshed the window.
    enum class TUpdate { Refresh, Sample };
    void ShowCurrent();
    void ShowCurrent(TUpdate update);
    void ud1Changing(QObject* sender, bool& allowChange);
    void ud2Changing(QObject* sender, bool& allowChange);
    void ShutDownSystem();

    // Sampling cycle and selection.
    void Button1Click();
    void TimerTimer();
    void PollInterfaces();
    TTraffic* FindRecord(DWORD interfaceIndex);
    void AdoptRecord(TTraffic* record);
    void RecordPaused(TTraffic* record);
    void RecordResumed(TTraffic* record);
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
    // Connects the handlers of the display, the sampling cycle and the commands
    // (the constructor connects the rest).
    void ConnectHandlers();
    // Pause enabled exactly while the record runs, Resume exactly while it does not.
    void ShowRunningState(const TTraffic& record);
    // The low-speed step: the count, its log lines, the notification, the sound
    // and the power-off.
    void LowSpeedStep(const TTraffic& record, const QString& inRateText);
    // The desktop services around the alert (MainFormDesktop.cpp). The sleep
    // lock follows whether sampling runs with "Shutdown" ticked; the sound is
    // alert.wav from the working directory, else the installed one; the
    // notification names the record and says how long it stayed below the
    // threshold.
    void ConnectDesktopServices();
    void FollowSleepLock();
    void PlayAlertSound();
    void NotifyAlert(const TTraffic& record, qint64 threshold);
    // Highlights the current record's item in the interface list (none without one).
    void ShowCurrentInList();
    // An item for the record in the interface list, with the interface's
    // description and physical address as its tooltip and accessible description.
    void AddListItem(TTraffic* record, const QString& caption);

    std::unique_ptr<Ui::TMainForm> ui;
    QTimer* TimerControl = nullptr;
    // The log's stamps, in the locale the program started in.
    TStampFormat Stamps;
    // The "started at" time, shown on every update, has a stamp maker of its
    // own: the log's, asked for the current second in between, would make its
    // text anew each time.
    TStampFormat StartedStamps;

    // An error raised while a new record was being adopted, raised again by the
    // pass once the record's constructor has returned.
    std::exception_ptr AdoptError;
    // Records that BlankDetails took out of the tab strip without destroying
    // them (the interface list may still show them); they die with the window.
    std::vector<std::unique_ptr<TTraffic>> DetachedRecords;
    bool FormDestroyed = false;

    // The interface list's item of each record it shows.
    std::unordered_map<const TTraffic*, QListWidgetItem*> ListItems;
    // Whether a pass has run yet: after the first, a new interface joins the
    // roster without taking the watch from the current record.
    bool FirstPassDone = false;
    // Whether records adopted now become current: in the first pass, and in a
    // pass that began without a current record.
    bool AdoptionSelects = true;
    // What has happened in this run of low updates, the stretch in which the
    // count stays at or above the alert length; it starts over with the count.
    struct TAlertRun {
        // The login manager accepted the power-off; it is not asked again.
        bool PowerOffAccepted = false;
        // The desktop notification went out; there is one per run.
        bool Notified = false;
    };
    TAlertRun AlertRun;

    // The desktop services of the alert (MainFormDesktop.cpp).
    TSleepInhibitor SleepLock;
    // Whether the lock is wanted: sampling runs and "Shutdown" is ticked.
    bool SleepLockWanted = false;
    TDesktopNotifier Notifier{this};
    // The log has said that no alert sound was found.
    bool SoundMissingReported = false;
};

extern TMainForm* MainForm;
