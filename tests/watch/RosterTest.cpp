// The roster: which entry is selected when, when its change handler runs, the
// interface list beside it, and what the window's strip and list are told.

#include "TestRecords.h"
#include "WatchFixture.h"

#include <stdexcept>

namespace {

// Drives a roster against a fake view and checks three things together: what the roster reports,
// what the view was told, and which calls reached the change handler. SetUp installs a handler
// that logs each proposed change and answers with Allow, so a test can refuse changes. Tests fill
// the roster, pick a starting selection with the log wiped, act, then compare. Records note their
// interface number in a vector when destroyed, which shows who owned them and when they went.
class RosterTest : public ::testing::Test {
protected:
    void SetUp() override {
        Roster.OnChanging = [this](int newIndex, bool& allowChange) {
            // The handler runs before the change: the old index is still selected.
            Calls.push_back({newIndex, Roster.TabIndex(), allowChange});
            // Set after the call is recorded, so AllowOnEntry holds what the roster passed in and
            // not the test's answer.
            allowChange = Allow;
        };
    }
    // Numbering restarts at 1 on each call: the entry at index 0 is interface 1, and a second Fill
    // adds another "1" at the end.
    void Fill(int count) {
        for (int i = 0; i < count; ++i)
            Roster.Append(std::to_string(i + 1), MakeRecord(static_cast<DWORD>(i + 1), &Destroyed));
    }
    // Selects without recording the call.
    void Select(int index) {
        // The change goes through the handler, so Allow must still be true here or the selection
        // stays where it was.
        Roster.SetTabIndex(index);
        Calls.clear();
    }

    struct TCall {
        int NewIndex;
        int IndexDuringCall;
        bool AllowOnEntry;
        bool operator==(const TCall&) const = default;
    };
    // Declared ahead of Roster because members are destroyed in reverse order: records the roster
    // still owns write here as they go.
    std::vector<DWORD> Destroyed;
    TFakeView View;
    TRoster Roster{View};
    std::vector<TCall> Calls;
    bool Allow = true;
};

TEST_F(RosterTest, FindsTheFirstEntryOfAnInterfaceAcrossDeletes) {
    Fill(2); // interfaces 1 and 2
    Roster.Append("1 again", MakeRecord(1, &Destroyed));
    TTraffic* first = Roster.Record(0);
    TTraffic* again = Roster.Record(2);
    EXPECT_EQ(Roster.RecordOfInterface(1), first);
    EXPECT_EQ(Roster.RecordOfInterface(7), nullptr);

    // The returned owner is a temporary, so the record dies with this statement and the pointer in
    // first must not be used again. The entries are now interface 2 at index 0 and the second
    // interface 1 at index 1.
    ASSERT_TRUE(Roster.Delete(0));
    EXPECT_EQ(Roster.RecordOfInterface(1), again);
    EXPECT_EQ(Roster.RecordOfInterface(2), Roster.Record(0));
    Roster.Append("7", MakeRecord(7, &Destroyed));
    EXPECT_EQ(Roster.RecordOfInterface(7), Roster.Record(2));

    // Holding the records keeps them alive, so the null below comes from the roster having let go
    // of them.
    auto gone = Roster.Clear();
    EXPECT_EQ(Roster.RecordOfInterface(1), nullptr);
}

TEST_F(RosterTest, AppendSelectsNothingAndRunsNoHandler) {
    Fill(3);
    EXPECT_EQ(Roster.Count(), 3);
    EXPECT_EQ(Roster.TabIndex(), -1);
    Select(1);
    Fill(1);
    EXPECT_EQ(Roster.TabIndex(), 1);
    EXPECT_EQ(View.SelectedTab, 1);
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(View.Tabs, std::vector<std::string>({"1", "2", "3", "1"}));
    EXPECT_EQ(Roster.Caption(3), "1");
    EXPECT_EQ(Roster.Record(3)->IfIndex, 1u);
    EXPECT_EQ(Roster.IndexOfRecord(Roster.Record(2)), 2);
    EXPECT_EQ(Roster.IndexOfRecord(nullptr), -1);
}

TEST_F(RosterTest, SetTabIndexRunsTheHandlerFirstAndHonoursItsAnswer) {
    Fill(3);
    Roster.SetTabIndex(2);
    EXPECT_EQ(Calls, (std::vector<TCall>{{2, -1, true}}));
    EXPECT_EQ(Roster.TabIndex(), 2);
    EXPECT_EQ(View.SelectedTab, 2);

    Calls.clear();
    Roster.SetTabIndex(2);
    EXPECT_TRUE(Calls.empty()) << "the index it already has does nothing";

    // A refusal still costs one handler call, but neither the roster's index nor the view's may
    // move.
    Allow = false;
    Roster.SetTabIndex(0);
    EXPECT_EQ(Calls, (std::vector<TCall>{{0, 2, true}}));
    EXPECT_EQ(Roster.TabIndex(), 2) << "a refused change is not made";
    EXPECT_EQ(View.SelectedTab, 2);

    Allow = true;
    Calls.clear();
    // Deselecting with -1 is a real change: it asks the handler like any other.
    Roster.SetTabIndex(-1);
    EXPECT_EQ(Calls, (std::vector<TCall>{{-1, 2, true}}));
    EXPECT_EQ(Roster.TabIndex(), -1);
    EXPECT_EQ(View.SelectedTab, -1);

    Calls.clear();
    // With three entries -1 to 2 are accepted; anything beyond is ignored without an error or a
    // handler call.
    for (int outside : {-2, 3, 100})
        Roster.SetTabIndex(outside);
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(Roster.TabIndex(), -1);
}

// The index afterwards is the smaller of the old index and the new last index. Deleting entry 2 of
// 3 while it is selected gives min(2, 1) = 1; deleting the only entry gives min(0, -1) = -1.
TEST_F(RosterTest, DeleteKeepsTheIndexNumberWithinTheEntriesAndRunsNoHandler) {
    struct {
        int Entries;
        int Selected;
        int Deleted;
        int SelectedAfter;
    } cases[] = {
        {3, 2, 2, 1},   // the last one: limited to the new last index
        {3, 0, 2, 0},   // one after the selection
        {3, 1, 0, 1},   // one before it: the number stays, the entry shifts in
        {3, -1, 1, -1}, // nothing selected stays so
        {1, 0, 0, -1},  // the only one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Entries << " entries, " << c.Selected
                                        << " selected, delete " << c.Deleted);
        // Resets the selection to -1 as well, so no case inherits the index of the one before.
        Roster.Clear();
        Fill(c.Entries);
        Select(c.Selected);
        TTraffic* doomed = Roster.Record(c.Deleted);
        // Keeping the owner alive lets doomed be compared and looked up after the entry has gone.
        const std::unique_ptr<TTraffic> taken = Roster.Delete(c.Deleted);
        EXPECT_EQ(taken.get(), doomed);
        EXPECT_EQ(Roster.Count(), c.Entries - 1);
        EXPECT_EQ(View.Tabs.size(), std::size_t(c.Entries - 1));
        EXPECT_EQ(Roster.IndexOfRecord(doomed), -1);
        EXPECT_EQ(Roster.TabIndex(), c.SelectedAfter);
        EXPECT_EQ(View.SelectedTab, c.SelectedAfter);
        EXPECT_TRUE(Calls.empty());
    }
}

// From index 0 or from no selection the step lands on the last entry: with three entries both give
// 2. With one entry selected or none present, that target equals the current index, so nothing
// changes.
TEST_F(RosterTest, SelectPreviousStepsBackAndWrapsToTheLast) {
    struct {
        int Entries;
        int Selected;
        int SelectedAfter; // -2: no handler runs
    } cases[] = {
        {0, -1, -2}, {1, 0, -2}, {3, 2, 1}, {3, 1, 0}, {3, 0, 2}, {3, -1, 2}, {2, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Entries << " entries, " << c.Selected << " selected");
        Roster.Clear();
        Fill(c.Entries);
        Select(c.Selected);
        Roster.SelectPrevious();
        if (c.SelectedAfter == -2) {
            EXPECT_TRUE(Calls.empty());
            EXPECT_EQ(Roster.TabIndex(), c.Selected);
        } else {
            // The step asks the handler just as SetTabIndex does, with the old index still in
            // place during the call.
            EXPECT_EQ(Calls, (std::vector<TCall>{{c.SelectedAfter, c.Selected, true}}));
            EXPECT_EQ(Roster.TabIndex(), c.SelectedAfter);
        }
    }
}

TEST_F(RosterTest, ClearHandsBackEveryRecordInOrderAndRunsNoHandler) {
    Fill(3);
    Select(1);
    auto records = Roster.Clear();
    EXPECT_EQ(Roster.Count(), 0);
    EXPECT_TRUE(View.Tabs.empty());
    EXPECT_EQ(Roster.TabIndex(), -1);
    EXPECT_TRUE(Calls.empty());
    ASSERT_EQ(records.size(), 3u);
    for (DWORD i = 0; i < 3; ++i)
        EXPECT_EQ(records[i]->IfIndex, i + 1);
    // Clear passes ownership to the caller, so nothing is destroyed until the returned vector is
    // emptied.
    EXPECT_TRUE(Destroyed.empty());
    records.clear();
    EXPECT_EQ(Destroyed, (std::vector<DWORD>{1, 2, 3}));
}

// Uses its own roster and vector, so that the roster's end can be triggered in mid-test. Record 2
// was taken out first and therefore outlives it.
TEST_F(RosterTest, TheRosterDestroysTheRecordsItStillOwns) {
    std::vector<DWORD> destroyed;
    auto roster = std::make_unique<TRoster>(View);
    for (DWORD i = 1; i <= 3; ++i)
        roster->Append(std::to_string(i), MakeRecord(i, &destroyed));
    auto taken = roster->Delete(1);
    roster.reset();
    EXPECT_EQ(destroyed, (std::vector<DWORD>{1, 3}));
    taken.reset();
    EXPECT_EQ(destroyed, (std::vector<DWORD>{1, 3, 2}));
}

TEST_F(RosterTest, AnIndexThatNamesNoEntryOrItemIsAnError) {
    Fill(2);
    // One below the first index and one past the last. Here -1 is an error, although SetTabIndex
    // takes it as no selection.
    for (int index : {-1, 2}) {
        try {
            Roster.Record(index);
            ADD_FAILURE() << "Record(" << index << ") did not throw";
        } catch (const std::out_of_range& error) {
            EXPECT_EQ(std::string(error.what()),
                      "List index out of bounds (" + std::to_string(index) + ")");
        }
        EXPECT_THROW(Roster.Delete(index), std::out_of_range);
        // Fill adds no list items, so the list is empty and both indexes lie outside it too.
        EXPECT_THROW(Roster.ListRecord(index), std::out_of_range);
    }
    EXPECT_EQ(Roster.Count(), 2);
}

// The list keeps its own order: its items outlive their entries, and deleting
// one renumbers the rows after it.
TEST_F(RosterTest, TheListFollowsItsItemsAndShowsTheHighlight) {
    Fill(3);
    // Entries and list items are added separately; the record pointer is what ties a row to its
    // entry.
    for (int i = 0; i < 3; ++i)
        Roster.AppendListItem(Roster.Record(i), Roster.Caption(i), "about " + std::to_string(i));
    TTraffic* second = Roster.Record(1);
    TTraffic* third = Roster.Record(2);
    Roster.ShowInList(third);
    EXPECT_EQ(View.ListSelection, 2);

    // Removes row 0 only, so third moves from row 2 to row 1 and the highlight shown next must be
    // 1.
    Roster.DeleteListItem(Roster.Record(0));
    ASSERT_EQ(Roster.ListCount(), 2);
    EXPECT_EQ(Roster.ListRecord(0), second);
    EXPECT_EQ(Roster.ListRowOf(third), 1);
    ASSERT_EQ(View.Items.size(), 2u);
    EXPECT_EQ(View.Items[0].About, "about 1");
    Roster.ShowInList(third);
    EXPECT_EQ(View.ListSelection, 1);
    Roster.ShowInList(nullptr);
    EXPECT_EQ(View.ListSelection, -1);

    // Kept in a variable so the records that the remaining rows point to stay alive for the checks
    // below.
    auto records = Roster.Clear();
    EXPECT_EQ(Roster.ListCount(), 2) << "the list keeps items whose entries went";
    EXPECT_EQ(Roster.ListRecord(1), third);
}

} // namespace
