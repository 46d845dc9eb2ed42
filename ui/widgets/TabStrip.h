#pragma once

// A strip of tabs without pages whose selection its owner decides. It shows
// captions and one selected tab, or none; a user's pick (a click on a tab, the
// arrow keys, or any other way QTabBar has of moving its current tab, such as
// an accessibility action) does not move the selection itself but asks the
// owner through OnPick, which answers with ShowSelection if it agrees.
// Appending, deleting and clearing run no handler.
//
// While the strip is hidden it keeps its captions only and makes no tabs, so
// that a thousand entries added out of sight cost no layout; they appear
// when it is shown.

#include <QString>
#include <QTabBar>

#include <functional>
#include <vector>

class TTabStrip : public QTabBar {
    Q_OBJECT
public:
    explicit TTabStrip(QWidget* parent = nullptr);

    int Count() const { return static_cast<int>(Captions.size()); }
    QString Caption(int index) const;
    // The selected tab as the owner last showed it; -1 for none.
    int TabIndex() const { return Selected; }

    void Append(const QString& caption);
    void Delete(int index);
    void Clear();
    void ShowSelection(int index);

    // A user's pick of the tab at index.
    std::function<void(int index)> OnPick;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Pick(int index);
    void MirrorSelection();
    // Adds the tabs that the captions have and the bar has not yet shown.
    void ShowTabs();

    // The selected index as the owner sees it; QTabBar's own current tab only
    // mirrors it (QTabBar cannot show "none" while it has tabs).
    int Selected = -1;
    // The captions in tab order. The bar's tabs are always a prefix of them.
    std::vector<QString> Captions;
};
