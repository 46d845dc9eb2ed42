// Commands of the detail view: pause, resume, reset, remove, stay on top, the
// description's hint and the three links.

#include "MainFormUnit.h"
#include "ui_MainForm.h"

#include "Links.h"
#include "TabStrip.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QListWidget>
#include <QWindow>

namespace {

const char* const MakerWebAddress = "https://github.com/dunvelo/dunvelo";
const char* const MakerMailAddress = "dunvelo@users.noreply.github.com";

} // namespace

void TMainForm::FreezeButtonClick() {
    if (CurrentRecord != nullptr)
        CurrentRecord->Pause();
}

void TMainForm::UnFreezeButtonClick() {
    if (CurrentRecord != nullptr)
        CurrentRecord->Resume();
}

// The reset zeroes InRate, so with a threshold above 0 this very update counts
// as low: the count is 1 afterwards.
void TMainForm::ClearCountersButtonClick() {
    LowSpeedCount = 0;
    if (CurrentRecord == nullptr)
        return;
    CurrentRecord->ResetCounters();
    ShowCurrent();
}

// Only a record whose interface has gone can be removed. The record before it
// becomes current (the last one when it was the first). When a single record
// is left it becomes current too: leaving nothing selected would blank the
// detail view and empty the tab strip, dropping that record from the roster
// while the list still offered it, and the next pass would add a duplicate.
void TMainForm::RemoveInactiveButtonClick() {
    TTraffic* const r = CurrentRecord;
    if (r != nullptr && !r->IsConnected) {
        TTabStrip& tabs = *ui->TrafficTabs;
        // Deleting an item takes it out of the list.
        if (const auto item = ListItems.find(r); item != ListItems.end()) {
            delete item->second;
            ListItems.erase(item);
        }
        std::unique_ptr<TTraffic> removed = tabs.Delete(tabs.IndexOfRecord(r));
        CurrentRecord = nullptr;
        removed.reset();

        if (tabs.Count() == 1) {
            if (tabs.TabIndex() != 0) {
                tabs.SetTabIndex(0);
            } else {
                bool allow = true;
                TrafficTabsChange(&tabs, 0, allow);
            }
        } else {
            tabs.SelectPrevious();
        }
        ShowCurrentInList();
    }
    ShowCurrent();
}

void TMainForm::cbOnTopClick() {
    // Wayland gives a client no way to keep its window above others: there the
    // tick is kept and the window is left alone.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    const bool onTop = ui->cbOnTop->isChecked();
    // Changing the flag on the window's native handle keeps the same window;
    // before it has one, the flag is taken when it is created.
    if (QWindow* window = windowHandle())
        window->setFlag(Qt::WindowStaysOnTopHint, onTop);
    else
        setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
}

// The full description as a hint, shown only when the box cannot show it all.
void TMainForm::ledAdapterDescriptionChange() {
    QLineEdit* box = ui->ledAdapterDescription;
    const QString text = box->text();
    const bool clipped = QFontMetrics(font()).horizontalAdvance(text) > box->contentsRect().width();
    box->setToolTip(clipped ? text : QString());
}

void TMainForm::lblURLClick() {
    OpenAddress(MakerWebAddress);
}

void TMainForm::StaticText1Click() {
    OpenAddress(std::string("mailto:") + MakerMailAddress);
}

void TMainForm::Label1Click() {
    OpenAddress(MakerWebAddress);
}
