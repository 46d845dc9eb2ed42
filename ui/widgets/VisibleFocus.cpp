#include "VisibleFocus.h"

#include <QChildEvent>
#include <QEvent>
#include <QTimer>
#include <QWidget>

TVisibleFocus::TVisibleFocus(QWidget* window) : QObject(window), Window(window) {
    Watch(Window);
}

void TVisibleFocus::Watch(QWidget* widget) {
    widget->installEventFilter(this);
    connect(widget, &QObject::destroyed, this, &TVisibleFocus::Forget, Qt::UniqueConnection);
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        Watch(child);
}

void TVisibleFocus::Forget(QObject* gone) {
    Suppressed.remove(gone);
}

bool TVisibleFocus::Seen(const QWidget* widget) {
    if (!widget->isVisible())
        return false;
    // Qt's visible region leaves out what lies outside the parents and what
    // opaque controls above cover, and also the control's own opaque children,
    // which show in its place.
    if (!widget->visibleRegion().isEmpty())
        return true;
    for (const QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow() && Seen(child))
            return true;
    return false;
}

void TVisibleFocus::Update() {
    UpdatePending = false;
    for (QWidget* widget : Window->findChildren<QWidget*>()) {
        if (widget->isWindow())
            continue;
        const auto taken = Suppressed.find(widget);
        if (taken != Suppressed.end()) {
            // Someone chose a new policy since: it is theirs to keep.
            if (widget->focusPolicy() != Qt::NoFocus) {
                Suppressed.erase(taken);
            } else if (!widget->isVisible() || Seen(widget)) {
                widget->setFocusPolicy(taken.value());
                Suppressed.erase(taken);
            }
            continue;
        }
        if (widget->focusPolicy() != Qt::NoFocus && widget->isVisible() && !Seen(widget)) {
            Suppressed.insert(widget, widget->focusPolicy());
            widget->setFocusPolicy(Qt::NoFocus);
            if (widget->hasFocus())
                widget->clearFocus();
        }
    }
}

void TVisibleFocus::ScheduleUpdate() {
    // Showing a window shows every control in it one by one; one look once
    // they have all settled is enough.
    if (UpdatePending)
        return;
    UpdatePending = true;
    QTimer::singleShot(0, this, [this] {
        if (UpdatePending)
            Update();
    });
}

bool TVisibleFocus::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
        // The window shows last, after all its controls: look at once, before
        // it is activated and hands the focus to its first control.
        if (watched == Window) {
            Update();
            break;
        }
        ScheduleUpdate();
        break;
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ZOrderChange:
        ScheduleUpdate();
        break;
    case QEvent::ChildAdded:
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) {
            Watch(child);
            ScheduleUpdate();
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
