#pragma once

// Keeps the keyboard focus to controls the user can see. A control that is
// shown yet lies wholly outside its parent, or under an opaque control stacked
// above it, takes no focus (Tab passes it by, and an accessibility client is
// not offered to focus it) until some part of it comes into sight; then it
// takes focus again as it was made to. Nothing else about it changes: a hidden
// default button still takes Enter from the window.

#include <QHash>
#include <QObject>

class QWidget;

class TVisibleFocus : public QObject {
    Q_OBJECT
public:
    // Watches `window` and every control in it, now and later.
    explicit TVisibleFocus(QWidget* window);

    // Whether some part of `widget` shows on the screen: a part of its own or
    // of a control inside it.
    static bool Seen(const QWidget* widget);

    // Takes the focus from controls out of sight and gives it back to those in
    // sight. Runs by itself after controls show, hide, move or resize.
    void Update();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Watch(QWidget* widget);
    void Forget(QObject* gone);
    void ScheduleUpdate();

    QWidget* Window;
    // The controls whose focus was taken, with the focus policy they had.
    QHash<const QObject*, Qt::FocusPolicy> Suppressed;
    bool UpdatePending = false;
};
