/*
 * Keeps the entries that own the records, a look-up from interface index to record, and a separate
 * non-owning list in step with each other. Changes reach these containers first and the view
 * afterwards. Delete and Clear pass ownership to the caller but leave the list alone, so a listed
 * record has to outlive its item or ListRecord hands out a dangling pointer.
 */
#include "Roster.h"

#include <stdexcept>

namespace {

[[noreturn]] void IndexError(int index) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}

} // namespace

TRoster::~TRoster() {
    // The entries own their records, and destroy them first to last.
    for (auto& entry : Entries)
        entry.Record.reset();
}

const std::string& TRoster::Caption(int index) const {
    CheckIndex(index);
    return Entries[static_cast<std::size_t>(index)].Caption;
}

TTraffic* TRoster::Record(int index) const {
    CheckIndex(index);
    return Entries[static_cast<std::size_t>(index)].Record.get();
}

int TRoster::IndexOfRecord(const TTraffic* record) const {
    for (std::size_t i = 0; i < Entries.size(); ++i)
        if (Entries[i].Record.get() == record)
            return static_cast<int>(i);
    return -1;
}

TTraffic* TRoster::RecordOfInterface(DWORD interfaceIndex) const {
    if (ByInterfaceStale) {
        ByInterface.clear();
        // emplace never overwrites, so walking in tab order lets the first entry win when two
        // share an interface index.
        for (const auto& entry : Entries)
            ByInterface.emplace(entry.Record->IfIndex, entry.Record.get());
        ByInterfaceStale = false;
    }
    const auto found = ByInterface.find(interfaceIndex);
    return found == ByInterface.end() ? nullptr : found->second;
}

void TRoster::SetTabIndex(int index) {
    if (index == Selected || index < -1 || index >= Count())
        return;
    bool allowChange = true;
    if (OnChanging)
        OnChanging(index, allowChange);
    // The handler may have emptied the roster; an index that names no entry
    // any more is not taken.
    if (!allowChange || index >= Count())
        return;
    Selected = index;
    View.ShowSelectedTab(Selected);
}

void TRoster::SelectPrevious() {
    if (Count() < 2)
        return;
    // From 0 this gives -1 and from no selection (-1) it gives -2; both wrap to the last entry.
    const int previous = Selected - 1;
    SetTabIndex(previous < 0 ? Count() - 1 : previous);
}

void TRoster::Append(const std::string& caption, std::unique_ptr<TTraffic> record) {
    // Must run before the move below empties record. A stale look-up is skipped, since its rebuild
    // will pick up the new entry.
    if (!ByInterfaceStale)
        ByInterface.emplace(record->IfIndex, record.get());
    Entries.push_back({caption, std::move(record)});
    View.AppendTab(caption);
}

std::unique_ptr<TTraffic> TRoster::Delete(int index) {
    CheckIndex(index);
    auto record = std::move(Entries[static_cast<std::size_t>(index)].Record);
    Entries.erase(Entries.begin() + index);
    // Erasing just this record's key would hide a later entry with the same interface index, so
    // the whole look-up is rebuilt.
    ByInterfaceStale = true;
    // With three entries and 2 selected, deleting any one selects 1; deleting the only entry gives
    // -1.
    if (Selected > Count() - 1)
        Selected = Count() - 1;
    View.DeleteTab(index);
    View.ShowSelectedTab(Selected);
    return record;
}

std::vector<std::unique_ptr<TTraffic>> TRoster::Clear() {
    Selected = -1;
    std::vector<std::unique_ptr<TTraffic>> records;
    records.reserve(Entries.size());
    for (auto& entry : Entries)
        records.push_back(std::move(entry.Record));
    Entries.clear();
    ByInterface.clear();
    // An empty look-up matches an empty roster, so no rebuild is due.
    ByInterfaceStale = false;
    View.ClearTabs();
    return records;
}

TTraffic* TRoster::ListRecord(int row) const {
    if (row < 0 || row >= ListCount())
        IndexError(row);
    return List[static_cast<std::size_t>(row)];
}

int TRoster::ListRowOf(const TTraffic* record) const {
    const auto found = ListRows.find(record);
    return found == ListRows.end() ? -1 : found->second;
}

void TRoster::AppendListItem(TTraffic* record, const std::string& caption,
                             const std::string& about) {
    // The count before push_back is the new item's row.
    ListRows[record] = ListCount();
    List.push_back(record);
    View.AppendListItem(caption, about);
}

void TRoster::SetListItemAbout(const TTraffic* record, const std::string& about) {
    const int row = ListRowOf(record);
    if (row >= 0)
        View.SetListItemAbout(row, about);
}

void TRoster::DeleteListItem(const TTraffic* record) {
    const int row = ListRowOf(record);
    if (row < 0)
        return;
    List.erase(List.begin() + row);
    ListRows.erase(record);
    // Deleting row 1 of four moves the records at rows 2 and 3 to 1 and 2.
    for (int later = row; later < ListCount(); ++later)
        ListRows[List[static_cast<std::size_t>(later)]] = later;
    View.DeleteListItem(row);
}

void TRoster::ShowInList(const TTraffic* record) {
    View.ShowListSelection(record != nullptr ? ListRowOf(record) : -1);
}

void TRoster::CheckIndex(int index) const {
    if (index < 0 || index >= Count())
        IndexError(index);
}
