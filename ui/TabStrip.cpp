/*
 * Keeps a list of entries, each owning a traffic record, and shows them as tabs of a QTabBar.
 * Selected is the authority on the current tab: mouse, arrow keys and QTabBar's own changes go
 * through SetTabIndex, which asks OnChanging and then has ShowSelection move the bar. Tabs are
 * made only while the strip is visible, so the bar's count() can be lower than the entries'
 * Count().
 */
#include "TabStrip.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QWheelEvent>

#include <stdexcept>
#include <string>

TTabStrip::TTabStrip(QWidget* parent) : QTabBar(parent) {
    setExpanding(false);
    setUsesScrollButtons(true);
    setElideMode(Qt::ElideNone);
    // Every change of QTabBar's current tab that did not come from SetTabIndex
    // (accessibility actions, say) is undone and asked for properly.
    connect(this, &QTabBar::currentChanged, this, [this](int index) {
        if (index == Selected)
            return;
        // Puts the bar back on the old tab first, so that a refusal by OnChanging leaves it there.
        ShowSelection();
        SetTabIndex(index);
    });
}

TTabStrip::~TTabStrip() {
    // The entries own their records, and destroy them first to last.
    for (auto& entry : Entries)
        entry.Record.reset();
}

int TTabStrip::Count() const {
    return static_cast<int>(Entries.size());
}

QString TTabStrip::Caption(int index) const {
    CheckIndex(index);
    return Entries[static_cast<std::size_t>(index)].Caption;
}

int TTabStrip::TabIndex() const {
    return Selected;
}

void TTabStrip::SetTabIndex(int index) {
    if (index == Selected || index < -1 || index >= Count())
        return;
    bool allowChange = true;
    if (OnChanging)
        OnChanging(index, allowChange);
    // The handler may have emptied the strip; an index that names no entry any
    // more is not taken.
    if (!allowChange || index >= Count())
        return;
    // Set only after the handler agrees: during OnChanging, TabIndex still gives the old tab.
    Selected = index;
    ShowSelection();
}

void TTabStrip::SelectPrevious() {
    if (Count() < 2)
        return;
    const int previous = Selected - 1;
    // Wraps at the start: with three entries, 0 leads to 2.
    SetTabIndex(previous < 0 ? Count() - 1 : previous);
}

void TTabStrip::Append(const QString& caption, std::unique_ptr<TTraffic> record) {
    // Must read the record before it is moved below. A stale map is skipped, as its rebuild will
    // pick up this entry too.
    if (!ByInterfaceStale)
        ByInterface.emplace(record->IfIndex, record.get());
    Entries.push_back({caption, std::move(record)});
    ShowTabs();
}

TTraffic* TTabStrip::Record(int index) const {
    CheckIndex(index);
    return Entries[static_cast<std::size_t>(index)].Record.get();
}

int TTabStrip::IndexOfRecord(const TTraffic* record) const {
    for (std::size_t i = 0; i < Entries.size(); ++i)
        if (Entries[i].Record.get() == record)
            return static_cast<int>(i);
    return -1;
}

TTraffic* TTabStrip::RecordOfInterface(DWORD interfaceIndex) const {
    if (ByInterfaceStale) {
        ByInterface.clear();
        // emplace keeps the first record of a repeated interface index, so the earliest entry
        // wins, as in Append.
        for (const auto& entry : Entries)
            ByInterface.emplace(entry.Record->IfIndex, entry.Record.get());
        ByInterfaceStale = false;
    }
    const auto found = ByInterface.find(interfaceIndex);
    return found == ByInterface.end() ? nullptr : found->second;
}

std::unique_ptr<TTraffic> TTabStrip::Delete(int index) {
    CheckIndex(index);
    auto record = std::move(Entries[static_cast<std::size_t>(index)].Record);
    Entries.erase(Entries.begin() + index);
    // Rebuilt rather than erased from: a later entry with the same interface index may now have to
    // take the deleted one's place.
    ByInterfaceStale = true;
    // An entry added while the strip was hidden may have no tab yet.
    if (index < count()) {
        const QSignalBlocker blocker(this);
        removeTab(index);
    }
    // Deleting the last of three while it is selected gives 1; deleting the only entry gives -1.
    // OnChanging is not asked.
    if (Selected > Count() - 1)
        Selected = Count() - 1;
    ShowSelection();
    return record;
}

std::vector<std::unique_ptr<TTraffic>> TTabStrip::Clear() {
    {
        const QSignalBlocker blocker(this);
        while (count() > 0)
            removeTab(count() - 1);
    }
    Selected = -1;
    std::vector<std::unique_ptr<TTraffic>> records;
    for (auto& entry : Entries)
        records.push_back(std::move(entry.Record));
    Entries.clear();
    ByInterface.clear();
    ByInterfaceStale = false;
    return records;
}

void TTabStrip::mousePressEvent(QMouseEvent* event) {
    const int index = tabAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index >= 0) {
        SetTabIndex(index);
        event->accept();
        return;
    }
    QTabBar::mousePressEvent(event);
}

void TTabStrip::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key != Qt::Key_Left && key != Qt::Key_Right) {
        QTabBar::keyPressEvent(event);
        return;
    }
    // The arrows move to the neighbouring tab and stop at either end.
    const int step = (key == Qt::Key_Right) == (layoutDirection() == Qt::LeftToRight) ? 1 : -1;
    // From no selection (-1), a step forward picks entry 0 and a step back gives -2, which is
    // ignored.
    const int next = Selected + step;
    if (next >= 0 && next < Count())
        SetTabIndex(next);
    event->accept();
}

void TTabStrip::wheelEvent(QWheelEvent* event) {
    // Scrolling over the strip does not pick another record.
    event->ignore();
}

void TTabStrip::showEvent(QShowEvent* event) {
    QTabBar::showEvent(event);
    ShowTabs();
}

void TTabStrip::ShowTabs() {
    if (!isVisible())
        return;
    {
        const QSignalBlocker blocker(this);
        // Adds just the missing tabs, relying on the bar's tabs matching the first entries in
        // order. Signals are blocked because QTabBar selects the first tab added by itself, which
        // would otherwise ask OnChanging.
        for (int i = count(); i < Count(); ++i)
            addTab(Entries[static_cast<std::size_t>(i)].Caption);
    }
    ShowSelection();
}

void TTabStrip::ShowSelection() {
    const QSignalBlocker blocker(this);
    // A selected entry without a tab yet is left for ShowTabs to show.
    if (Selected >= 0 && Selected < count())
        setCurrentIndex(Selected);
}

void TTabStrip::CheckIndex(int index) const {
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}
