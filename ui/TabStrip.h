#pragma once

// The roster's tab strip: a tab bar without pages whose entries own the records
// they carry. Its selection rules are the ones the window relies on:
//   * Append changes neither the selected index nor anything else and runs no
//     handler (a plain QTabBar would select the first tab it gets).
//   * SetTabIndex to a different index in -1 .. Count()-1 first calls OnChanging
//     with the new index and an allow flag that starts true, and selects the
//     index only if the flag is still true. Setting the current index does nothing.
//   * Clear removes every entry, selects -1 and runs no handler.
//   * Delete keeps the selected index number, limited to the new last index, and
//     runs no handler.
//   * SelectPrevious does nothing with fewer than two entries; otherwise it sets
//     the index (as SetTabIndex) to the current one - 1, or to the last when that
//     would be below 0.
// A click on a tab, the arrow keys and any other way QTabBar has of moving its
// current tab go through SetTabIndex too. Record and Delete raise
// std::out_of_range ("List index out of bounds (%d)") for an index that names
// no entry.

#include "TrafficUnit.h"

#include <QTabBar>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class TTabStrip : public QTabBar {
    Q_OBJECT
public:
    explicit TTabStrip(QWidget* parent = nullptr);
    ~TTabStrip() override;

    int Count() const;
    QString Caption(int index) const;
    int TabIndex() const;
    void SetTabIndex(int index);
    void SelectPrevious();

    void Append(const QString& caption, std::unique_ptr<TTraffic> record);
    TTraffic* Record(int index) const;
    int IndexOfRecord(const TTraffic* record) const;
    // The record of the first entry whose interface index is interfaceIndex,
    // or none; found through an index the strip keeps beside its entries.
    TTraffic* RecordOfInterface(DWORD interfaceIndex) const;
    // Takes the entry out and hands its record to the caller.
    std::unique_ptr<TTraffic> Delete(int index);
    // Takes every entry out and hands their records to the caller.
    std::vector<std::unique_ptr<TTraffic>> Clear();

    std::function<void(int newIndex, bool& allowChange)> OnChanging;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ShowSelection();
    // Adds the tabs that the entries have and the bar has not yet shown.
    void ShowTabs();
    void CheckIndex(int index) const;

    // The selected index as the window sees it; QTabBar's own current tab only
    // mirrors it (QTabBar cannot show "none" while it has tabs).
    int Selected = -1;
    // The entries in tab order; they own their records. The bar's tabs are
    // always a prefix of them.
    struct TEntry {
        QString Caption;
        std::unique_ptr<TTraffic> Record;
    };
    std::vector<TEntry> Entries;
    // Interface index -> record of the first entry with it. Appending keeps it
    // up to date; deleting marks it stale, to be rebuilt at the next look-up.
    mutable std::unordered_map<DWORD, TTraffic*> ByInterface;
    mutable bool ByInterfaceStale = false;
};
