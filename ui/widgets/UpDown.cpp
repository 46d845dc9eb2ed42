/*
 * Holds a position within a range and writes it as text into an associated edit, which is never
 * read back. Arrow clicks and the edit's Up and Down keys, caught by an event filter, both go
 * through Step, which asks OnChanging first. SetPosition and the range setters clamp instead and
 * run no handler. The edit is not owned and may be absent or destroyed first.
 */
#include "UpDown.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>

#include <algorithm>

TUpDown::TUpDown(QWidget* parent) : QWidget(parent) {
    Up = new QToolButton(this);
    Down = new QToolButton(this);
    Up->setArrowType(Qt::UpArrow);
    Down->setArrowType(Qt::DownArrow);
    Up->setAccessibleName(tr("Up"));
    Down->setAccessibleName(tr("Down"));
    for (QToolButton* button : {Up, Down}) {
        // The arrows leave the focus in the edit, and repeat while held down.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRepeat(true);
    }
    connect(Up, &QToolButton::clicked, this, [this] { Step(+1); });
    connect(Down, &QToolButton::clicked, this, [this] { Step(-1); });
    setFocusPolicy(Qt::NoFocus);
}

void TUpDown::SetAssociate(QLineEdit* edit) {
    if (AssociateEdit) {
        AssociateEdit->removeEventFilter(this);
        // This also drops the destroyed handler below; otherwise the old edit's end would clear
        // the pointer to its successor.
        disconnect(AssociateEdit, nullptr, this, nullptr);
    }
    AssociateEdit = edit;
    if (!AssociateEdit)
        return;
    AssociateEdit->installEventFilter(this);
    connect(AssociateEdit, &QObject::destroyed, this, [this] { AssociateEdit = nullptr; });
    ShowPosition();
}

void TUpDown::SetMin(int value) {
    MinValue = value;
    SetPosition(PositionValue);
}

void TUpDown::SetMax(int value) {
    MaxValue = value;
    SetPosition(PositionValue);
}

void TUpDown::SetIncrement(int value) {
    IncrementValue = value;
}

void TUpDown::SetPosition(int value) {
    // std::clamp needs its bounds in order, and the two setters can cross them for a while:
    // SetMin(200) with a maximum of 100 gives the range 100 to 200, so position 0 becomes 100.
    PositionValue = std::clamp(value, std::min(MinValue, MaxValue), std::max(MinValue, MaxValue));
    ShowPosition();
}

void TUpDown::SetThousands(bool value) {
    ThousandsValue = value;
    ShowPosition();
}

void TUpDown::SetWrap(bool value) {
    WrapValue = value;
}

void TUpDown::Step(int direction) {
    if (direction == 0)
        return;
    // The handler sees every step the user asks for, also one that the range's
    // end will swallow, and may refuse it.
    bool allowChange = true;
    if (OnChanging)
        OnChanging(this, allowChange);
    if (!allowChange)
        return;
    // Read only after OnChanging, so a range or position the handler has just set is the one used.
    // The wider type keeps the sum from overflowing int.
    const long long low = std::min(MinValue, MaxValue);
    const long long high = std::max(MinValue, MaxValue);
    long long next = static_cast<long long>(PositionValue) +
                     static_cast<long long>(direction > 0 ? 1 : -1) * IncrementValue;
    // Wrapping goes to the opposite end and drops the excess: in 0 to 100, a step of 5 from 98
    // gives 103, which becomes 0 with wrap and 100 without.
    if (next > high)
        next = WrapValue ? low : high;
    else if (next < low)
        next = WrapValue ? high : low;
    if (next == PositionValue)
        return;
    PositionValue = static_cast<int>(next);
    ShowPosition();
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
    if (watched == AssociateEdit && event->type() == QEvent::KeyPress && isEnabled()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? +1 : -1);
            // Returning true keeps the key from the edit, even when the step was refused.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TUpDown::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int upHeight = height() / 2;
    Up->setGeometry(0, 0, width(), upHeight);
    // The lower button takes the odd pixel: a height of 25 splits into 12 and 13.
    Down->setGeometry(0, upHeight, width(), height() - upHeight);
}

void TUpDown::ShowPosition() {
    if (!AssociateEdit)
        return;
    AssociateEdit->setText(ThousandsValue ? QLocale().toString(PositionValue)
                                          : QString::number(PositionValue));
}
