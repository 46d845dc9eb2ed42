// The one-second sampling cycle and the selection of the current record.
//
// Records belong to the entries of the tab strip; the interface list only
// refers to them. A new record announces itself from its constructor and joins
// both. In the first pass, and in a pass that starts without a current record,
// it is also selected, which makes it current and shows it at once; later, a
// new interface joins quietly, so the watch stays on the interface the user
// picked. The pass ends with one display update, which runs the low-speed step
// when the pass measured the current record.

#include "MainFormUnit.h"
#include "ui_MainForm.h"

#include "IPHelper.h"
#include "LinkLabel.h"
#include "TabStrip.h"
#include "UpDown.h"

#include <QEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QTimer>

#include <optional>
#include <stdexcept>

namespace {

// Calls a function on the events of one widget that a handler should follow,
// without changing how the widget treats them.
class TEventHook : public QObject {
public:
    using THook = std::function<bool(QObject* watched, QEvent* event)>;
    TEventHook(QObject* watched, THook hook) : QObject(watched), Hook(std::move(hook)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override { return Hook(watched, event); }

private:
    THook Hook;
};

TTraffic* RecordOfItem(const QListWidgetItem* item) {
    return reinterpret_cast<TTraffic*>(item->data(Qt::UserRole).value<quintptr>());
}

} // namespace

void TMainForm::ConnectHandlers() {
    Ui::TMainForm& f = *ui;

    connect(f.Button1, &QPushButton::clicked, this,
            Guarded(f.Button1, [this](auto&&...) { Button1Click(); }));
    connect(TimerControl, &QTimer::timeout, this,
            Guarded(TimerControl, [this](auto&&...) { TimerTimer(); }));

    f.ud1->OnChanging =
        Guarded(f.ud1, [this](QObject* sender, bool& allow) { ud1Changing(sender, allow); });
    f.ud2->OnChanging =
        Guarded(f.ud2, [this](QObject* sender, bool& allow) { ud2Changing(sender, allow); });

    // Not guarded: when a pass selects a new record, an error in the display
    // update must end the pass. A user's click on a tab reaches the error hook
    // through the application's event backstop.
    f.TrafficTabs->OnChanging = [this](int newIndex, bool& allow) {
        TrafficTabsChange(ui->TrafficTabs, newIndex, allow);
    };

    // The list's click: a mouse click anywhere in it, or a key that moves its
    // selection. A click that selects no item reports the list's index error.
    new TEventHook(f.ListBox1->viewport(), [this](QObject*, QEvent* event) {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            QTimer::singleShot(0, this, Guarded(ui->ListBox1, [this] { ListBox1Click(); }));
        return false;
    });
    // Any key that moves the list's current item picks that record, as a click
    // does: the arrows, Home/End, the page keys and the keyboard search alike.
    new TEventHook(f.ListBox1, [this](QObject*, QEvent* event) {
        if (event->type() == QEvent::KeyPress) {
            const int before = ui->ListBox1->currentRow();
            QTimer::singleShot(0, this, Guarded(ui->ListBox1, [this, before] {
                                   if (ui->ListBox1->currentRow() != before)
                                       ListBox1Click();
                               }));
        }
        return false;
    });

    connect(f.FreezeButton, &QPushButton::clicked, this,
            Guarded(f.FreezeButton, [this](auto&&...) { FreezeButtonClick(); }));
    connect(f.UnFreezeButton, &QPushButton::clicked, this,
            Guarded(f.UnFreezeButton, [this](auto&&...) { UnFreezeButtonClick(); }));
    connect(f.ClearCountersButton, &QPushButton::clicked, this,
            Guarded(f.ClearCountersButton, [this](auto&&...) { ClearCountersButtonClick(); }));
    connect(f.RemoveInactiveButton, &QPushButton::clicked, this,
            Guarded(f.RemoveInactiveButton, [this](auto&&...) { RemoveInactiveButtonClick(); }));
    connect(f.cbOnTop, &QCheckBox::toggled, this,
            Guarded(f.cbOnTop, [this](auto&&...) { cbOnTopClick(); }));
    connect(f.ledAdapterDescription, &QLineEdit::textChanged, this,
            [this](auto&&...) { ledAdapterDescriptionChange(); });

    const auto onClick = [this](QWidget* label, void (TMainForm::*handler)()) {
        new TEventHook(label, [this, label, handler](QObject*, QEvent* event) {
            if (event->type() == QEvent::MouseButtonRelease &&
                static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                Guarded(label, [this, handler] { (this->*handler)(); })();
            return false;
        });
    };
    onClick(f.lblURL, &TMainForm::lblURLClick);
    onClick(f.StaticText1, &TMainForm::StaticText1Click);
    // The web address under the log opens from the keyboard too.
    connect(f.Label1, &TLinkLabel::Clicked, this,
            Guarded(f.Label1, [this](auto&&...) { Label1Click(); }));
}

void TMainForm::Button1Click() {
    TimerControl->start();
    ui->Button1->setEnabled(false);
    FollowSleepLock();
}

// The timer is off while a pass runs, so ticks never overlap or pile up; an
// error in the pass leaves it off and sampling stops for good.
void TMainForm::TimerTimer() {
    TimerControl->stop();
    PollInterfaces();
    TimerControl->start();
}

void TMainForm::PollInterfaces() {
    TMIBIfArray rows;
    ReadInterfaceTable(rows);

    // The record watched as the pass begins; the low-speed step counts the pass
    // only if that record is still current at its end and the pass measured it.
    TTraffic* const watched = CurrentRecord;
    bool watchedSampled = false;
    AdoptionSelects = !FirstPassDone || watched == nullptr;
    FirstPassDone = true;

    TTabStrip& tabs = *ui->TrafficTabs;
    for (int i = 0; i < tabs.Count(); ++i) {
        TTraffic* record = tabs.Record(i);
        if (record->IsConnected)
            record->SeenThisTick = false;
    }

    // The address table names new records only; it is read at most once a pass.
    std::optional<TMibIPAddrArray> addresses;
    for (const MIB_IFROW& row : rows) {
        if (TTraffic* record = FindRecord(row.dwIndex)) {
            const bool measured = record->Sample(row.dwInOctets, row.dwOutOctets, row.dwSpeed);
            if (record == watched && measured)
                watchedSampled = true;
            continue;
        }
        if (!addresses) {
            addresses.emplace();
            ReadAddressTable(*addresses);
        }
        // The record is owned by its tab entry from the announce on.
        auto* record =
            new TTraffic(row, *addresses, TTrafficEvent::Of(this, &TMainForm::AdoptRecord));
        record->SeenThisTick = true;
        record->OnPause = TTrafficEvent::Of(this, &TMainForm::RecordPaused);
        record->OnResume = TTrafficEvent::Of(this, &TMainForm::RecordResumed);
        if (AdoptError) {
            // The record stays in the roster, complete; the pass ends here.
            std::rethrow_exception(std::exchange(AdoptError, nullptr));
        }
    }

    for (int i = 0; i < tabs.Count(); ++i) {
        TTraffic* record = tabs.Record(i);
        if (!record->SeenThisTick)
            record->MarkDisconnected();
    }

    // A record that is gone reads 0 octets per second, which is a measurement
    // too: the download through it has stopped.
    const bool measured =
        watched != nullptr && CurrentRecord == watched && (watchedSampled || !watched->IsConnected);
    ShowCurrent(measured ? TUpdate::Sample : TUpdate::Refresh);
}

// The first record of the roster with that interface index. The tab strip
// finds it through an index of its own, so a pass stays linear in the number
// of interfaces.
TTraffic* TMainForm::FindRecord(DWORD interfaceIndex) {
    TTraffic* record = ui->TrafficTabs->RecordOfInterface(interfaceIndex);
    if (record != nullptr)
        record->SeenThisTick = true;
    return record;
}

void TMainForm::AdoptRecord(TTraffic* record) {
    TTabStrip& tabs = *ui->TrafficTabs;
    const QString caption = QString::fromStdString(record->AddressText);
    tabs.Append(caption, std::unique_ptr<TTraffic>(record));
    AddListItem(record, caption);
    if (!AdoptionSelects)
        return;

    // This runs inside the record's constructor: an error must not unwind
    // through it, or the record would be freed while its tab entry owns it.
    // The pass raises it again once the record is complete.
    try {
        tabs.SetTabIndex(tabs.Count() - 1);
    } catch (...) {
        AdoptError = std::current_exception();
    }
}

void TMainForm::RecordPaused(TTraffic* record) {
    ShowRunningState(*record);
}

void TMainForm::RecordResumed(TTraffic* record) {
    ShowRunningState(*record);
}

void TMainForm::AddListItem(TTraffic* record, const QString& caption) {
    auto* item = new QListWidgetItem(caption);
    item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(record)));
    // Interfaces without IPv4 share the caption "!not_found!"; the description
    // and physical address tell them apart.
    const QString mac = QString::fromStdString(record->MacText);
    const QString description = QString::fromStdString(record->Description);
    const QString about = description.isEmpty() ? mac : description + QStringLiteral(", ") + mac;
    item->setToolTip(about);
    item->setData(Qt::AccessibleDescriptionRole, about);
    ui->ListBox1->addItem(item);
    ListItems[record] = item;
}

void TMainForm::ShowCurrentInList() {
    QListWidget* list = ui->ListBox1;
    const auto found = CurrentRecord != nullptr ? ListItems.find(CurrentRecord) : ListItems.end();
    if (found == ListItems.end()) {
        list->setCurrentItem(nullptr);
        list->clearSelection();
    } else if (list->currentItem() != found->second) {
        list->setCurrentItem(found->second);
    }
}

void TMainForm::TrafficTabsChange(QObject*, int newTabIndex, bool&) {
    CurrentRecord = newTabIndex == -1 ? nullptr : ui->TrafficTabs->Record(newTabIndex);
    ShowCurrentInList();
    ShowCurrent();
}

void TMainForm::ListBox1Click() {
    LowSpeedCount = 0;
    const int index = ui->ListBox1->currentRow();
    if (index < 0 || index >= ui->ListBox1->count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    CurrentRecord = RecordOfItem(ui->ListBox1->item(index));
    ShowCurrent();
}
