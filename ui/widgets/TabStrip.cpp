/*
 * Keeps the owner's captions and selected index apart from QTabBar's own tabs and current tab,
 * which are only a copy. Calls that change them adjust the bar with its signals blocked, so that
 * currentChanged is left to mean a change the owner did not make. Clicks, arrow keys and such
 * changes meet in Pick, which calls OnPick and leaves Selected alone until ShowSelection.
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
    // Every change of QTabBar's current tab that did not come from the owner
    // (accessibility actions, say) is undone and asked for properly.
    connect(this, &QTabBar::currentChanged, this, [this](int index) {
        if (index == Selected)
            return;
        MirrorSelection();
        Pick(index);
    });
}

QString TTabStrip::Caption(int index) const {
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return Captions[static_cast<std::size_t>(index)];
}

void TTabStrip::Append(const QString& caption) {
    Captions.push_back(caption);
    ShowTabs();
}

void TTabStrip::Delete(int index) {
    if (index < 0 || index >= Count())
        return;
    Captions.erase(Captions.begin() + index);
    // A hidden strip can have more captions than tabs, so the erased caption may have no tab yet.
    if (index < count()) {
        const QSignalBlocker blocker(this);
        removeTab(index);
    }
    // With three captions and Selected at 2, Delete(0) leaves two and Selected becomes 1; deleting
    // the only caption gives -1.
    if (Selected > Count() - 1)
        Selected = Count() - 1;
    MirrorSelection();
}

void TTabStrip::Clear() {
    {
        const QSignalBlocker blocker(this);
        while (count() > 0)
            removeTab(count() - 1);
    }
    Captions.clear();
    Selected = -1;
}

void TTabStrip::ShowSelection(int index) {
    Selected = index >= -1 && index < Count() ? index : -1;
    MirrorSelection();
}

void TTabStrip::Pick(int index) {
    if (index != Selected && index >= 0 && index < Count() && OnPick)
        OnPick(index);
}

void TTabStrip::mousePressEvent(QMouseEvent* event) {
    const int index = tabAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index >= 0) {
        Pick(index);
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
    // With nothing selected (-1), a forward step gives 0, the first tab, and a backward one gives
    // -2, which is dropped.
    const int next = Selected + step;
    if (next >= 0 && next < Count())
        Pick(next);
    event->accept();
}

void TTabStrip::wheelEvent(QWheelEvent* event) {
    // Scrolling over the strip does not pick another tab.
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
        // QTabBar makes the first tab added to an empty bar current; unblocked, that could reach
        // Pick as a user's choice.
        const QSignalBlocker blocker(this);
        for (int i = count(); i < Count(); ++i)
            addTab(Captions[static_cast<std::size_t>(i)]);
    }
    MirrorSelection();
}

void TTabStrip::MirrorSelection() {
    const QSignalBlocker blocker(this);
    // Selected may lie past the tabs made so far; ShowTabs calls this again after adding them.
    if (Selected >= 0 && Selected < count())
        setCurrentIndex(Selected);
}
