#pragma once

// Up-down arrows attached to a read-only edit that shows their position. A click
// on an arrow, or the Up/Down key while the edit has focus, requests one step;
// OnChanging runs before the position changes and may refuse the step by
// clearing its flag. Steps stop at the range's ends (no wrap-around) and the
// position is written without thousands separators.

#include <QWidget>

#include <functional>

class QLineEdit;
class QToolButton;

class TUpDown : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int min READ Min WRITE SetMin)
    Q_PROPERTY(int max READ Max WRITE SetMax)
    Q_PROPERTY(int increment READ Increment WRITE SetIncrement)
    Q_PROPERTY(int position READ Position WRITE SetPosition)
    Q_PROPERTY(bool thousands READ Thousands WRITE SetThousands)
    Q_PROPERTY(bool wrap READ Wrap WRITE SetWrap)
public:
    explicit TUpDown(QWidget* parent = nullptr);

    // The edit that shows the position; the arrows take over its Up/Down keys.
    void SetAssociate(QLineEdit* edit);
    QLineEdit* Associate() const { return AssociateEdit; }

    int Min() const { return MinValue; }
    void SetMin(int value);
    int Max() const { return MaxValue; }
    void SetMax(int value);
    int Increment() const { return IncrementValue; }
    void SetIncrement(int value);
    int Position() const { return PositionValue; }
    void SetPosition(int value); // clamps to the range; runs no handler
    bool Thousands() const { return ThousandsValue; }
    void SetThousands(bool value);
    bool Wrap() const { return WrapValue; }
    void SetWrap(bool value);

    // One step up (+1) or down (-1), as a click or an arrow key does.
    void Step(int direction);

    QToolButton* UpButton() const { return Up; }
    QToolButton* DownButton() const { return Down; }

    std::function<void(QObject* sender, bool& allowChange)> OnChanging;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowPosition();

    QLineEdit* AssociateEdit = nullptr;
    QToolButton* Up = nullptr;
    QToolButton* Down = nullptr;
    int MinValue = 0;
    int MaxValue = 100;
    int IncrementValue = 1;
    int PositionValue = 0;
    bool ThousandsValue = false;
    bool WrapValue = false;
};
