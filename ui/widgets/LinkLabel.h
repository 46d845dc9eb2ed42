#pragma once

// A label that is a link: it looks like one, Tab reaches it, and a click, Enter
// or Space on it, or an accessibility client's press action, runs Clicked. A
// screen reader announces it as a link by its text.

#include <QLabel>

class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLinkLabel(QWidget* parent = nullptr);

    // Opens the link as the user's click does.
    void Click();

signals:
    void Clicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // A click is a press and a release both on the link.
    bool Pressed = false;
};

// Gives every TLinkLabel created from now on the accessible role of a link.
// Needs the application object; installing twice does nothing more, as Qt
// keeps one of each factory.
void InstallLinkLabelAccessible();
