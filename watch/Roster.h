#pragma once

// The records the watch knows and how a window lists them: the roster's
// entries in tab order, which own their records, the interface list in its
// own order, which only refers to them, and the selected entry. Every change
// is mirrored to the window's tab strip and list as it happens.
//
// The entries' selection rules are the ones the watch relies on:
//   * Append changes neither the selected index nor anything else and runs no
//     handler.
//   * SetTabIndex to a different index in -1 .. Count()-1 first calls
//     OnChanging with the new index and an allow flag that starts true, and
//     selects the index only if the flag is still true. Setting the current
//     index does nothing.
//   * Clear removes every entry, selects -1 and runs no handler.
//   * Delete keeps the selected index number, limited to the new last index,
//     and runs no handler.
//   * SelectPrevious does nothing with fewer than two entries; otherwise it
//     sets the index (as SetTabIndex) to the current one - 1, or to the last
//     when that would be below 0.
// Record, Caption and Delete raise std::out_of_range ("List index out of
// bounds (%d)") for an index that names no entry, and so does ListRecord for a
// row that names no item.

#include "TrafficUnit.h"
#include "WatchView.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TRoster {
public:
    explicit TRoster(IWatchView& view) : View(view) {}
    ~TRoster();
    TRoster(const TRoster&) = delete;
    TRoster& operator=(const TRoster&) = delete;

    // The entries, in tab order.
    int Count() const { return static_cast<int>(Entries.size()); }
    const std::string& Caption(int index) const;
    TTraffic* Record(int index) const;
    int IndexOfRecord(const TTraffic* record) const;
    // The record of the first entry whose interface index is interfaceIndex,
    // or none; found through an index kept beside the entries, so a pass stays
    // linear in the number of interfaces.
    TTraffic* RecordOfInterface(DWORD interfaceIndex) const;
    // A record took a new interface index, or gave its own up: the look-up
    // learns them anew.
    void Reindex() { ByInterfaceStale = true; }
    int TabIndex() const { return Selected; }
    void SetTabIndex(int index);
    void SelectPrevious();

    void Append(const std::string& caption, std::unique_ptr<TTraffic> record);
    // Takes the entry out and hands its record to the caller.
    std::unique_ptr<TTraffic> Delete(int index);
    // Takes every entry out and hands their records to the caller.
    std::vector<std::unique_ptr<TTraffic>> Clear();

    std::function<void(int newIndex, bool& allowChange)> OnChanging;

    // The interface list, in its own order: the items refer to records that
    // an entry owns, or that left the tab strip without being destroyed.
    int ListCount() const { return static_cast<int>(List.size()); }
    TTraffic* ListRecord(int row) const;
    // The row of the record's item, or -1.
    int ListRowOf(const TTraffic* record) const;
    // An item for the record; about tells interfaces with the same caption
    // apart.
    void AppendListItem(TTraffic* record, const std::string& caption, const std::string& about);
    // The record's item, if it has one, now tells it apart by about.
    void SetListItemAbout(const TTraffic* record, const std::string& about);
    // Takes the record's item out of the list, if it has one.
    void DeleteListItem(const TTraffic* record);
    // Highlights the record's item, or none.
    void ShowInList(const TTraffic* record);

private:
    void CheckIndex(int index) const;

    IWatchView& View;
    int Selected = -1;
    struct TEntry {
        std::string Caption;
        std::unique_ptr<TTraffic> Record;
    };
    std::vector<TEntry> Entries;
    // Interface index -> record of the first entry with it. Appending keeps it
    // up to date; deleting marks it stale, to be rebuilt at the next look-up.
    mutable std::unordered_map<DWORD, TTraffic*> ByInterface;
    mutable bool ByInterfaceStale = false;

    std::vector<TTraffic*> List;
    // Record -> row of its item. Appending keeps it up to date; deleting an
    // item renumbers the rows after it.
    std::unordered_map<const TTraffic*, int> ListRows;
};
