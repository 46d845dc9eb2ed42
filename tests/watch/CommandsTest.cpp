// The commands on the current record.

#include "WatchFixture.h"

#include <algorithm>

namespace {

using Strings = std::vector<std::string>;

class CommandsTest : public WatchTest {
protected:
    // Three interfaces, the record of index `vanishing` gone on the second pass.
    void ThreeRecordsOneGone(DWORD vanishing) {
        Tables.Rows = {InterfaceRow(1), InterfaceRow(2), InterfaceRow(3)};
        Tables.Addresses.clear();
        for (DWORD i = 1; i <= 3; ++i)
            Tables.AddAddress(i, Ipv4(10, 0, 0, int(i)));
        Poll();
        // A row missing from the tables does not drop its record: it stays in the roster as gone
        // until RemoveInactive takes it out.
        std::erase_if(Tables.Rows, [&](const MIB_IFROW& row) { return row.dwIndex == vanishing; });
        Poll();
    }
    // Indexes in roster order, which is tab order too, so a comparison checks both which records
    // are left and how they are ordered.
    std::vector<DWORD> RosterIndexes() {
        std::vector<DWORD> indexes;
        for (int i = 0; i < Roster().Count(); ++i)
            indexes.push_back(Roster().Record(i)->IfIndex);
        return indexes;
    }
};

TEST_F(CommandsTest, PauseAndResumeSwitchSamplingAndTheButtons) {
    Tables.Rows = {InterfaceRow(1, 100, 100)};
    Poll();
    TTraffic* r = Current();

    Watch->Pause();
    EXPECT_FALSE(r->IsRunning);
    EXPECT_FALSE(View.Enabled[TButton::Pause]);
    EXPECT_TRUE(View.Enabled[TButton::Resume]);

    Tables.Rows[0].dwInOctets += 5000;
    Poll();
    // The pass that makes a record only takes its counters as a baseline, here 100, and adds no
    // tick; the second pass makes it 1.
    EXPECT_EQ(r->SampleTicks, 1u);
    EXPECT_EQ(r->InRate, 0u) << "a paused record only counts ticks";
    EXPECT_EQ(r->InLast, 100u);

    Watch->Resume();
    EXPECT_TRUE(r->IsRunning);
    EXPECT_TRUE(View.Enabled[TButton::Pause]);
    EXPECT_FALSE(View.Enabled[TButton::Resume]);
}

TEST_F(CommandsTest, ResetRestartsTheStatisticsAndTheCountWithoutCountingItself) {
    Tables.Rows = {InterfaceRow(1, 0, 0)};
    Poll();
    TTraffic* r = Current();
    for (int i = 0; i < 3; ++i) {
        Tables.Rows[0].dwInOctets += 8000;
        Poll();
    }
    ASSERT_EQ(r->InAverage, 8000u);
    View.Log.clear();
    // Planted by hand, since a count already at 0 could not show that the reset restarts it.
    Watch->LowSpeedCount = 42;

    Watch->ResetCounters();

    EXPECT_EQ(r->InSum, 0u);
    EXPECT_EQ(r->InPeak, 0u);
    EXPECT_EQ(r->SampleTicks, 0u);
    EXPECT_EQ(r->InAverage, 8000u) << "averages keep their value until the next sample";
    EXPECT_EQ(View.Text(TField::InTotal), "0.00 B");
    EXPECT_EQ(View.Text(TField::ActiveFor), "00:00:00");
    // The reset's own update took no sample: it restarts the count and leaves
    // counting to the next pass.
    EXPECT_EQ(Count(), 0);
    EXPECT_TRUE(View.Log.empty());

    // The counter has not moved since the reset, so this pass measures 0, which is low, and counts
    // 1.
    Poll();
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(View.LogTexts(),
              Strings({"Alert Count : 1", "current Speed is low : 0.00 B", "---------------"}));
}

TEST_F(CommandsTest, WithoutCurrentRecordTheCommandsChangeNothing) {
    Watch->LowSpeedCount = 5;
    Watch->Pause();
    Watch->Resume();
    Watch->RemoveInactive();
    EXPECT_EQ(Count(), 5);
    // The reset differs from the other three commands: it restarts the count even with no record
    // to work on.
    Watch->ResetCounters();
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(Current(), nullptr);
    EXPECT_TRUE(View.Log.empty());
}

TEST_F(CommandsTest, RemoveTakesOutTheGoneRecordAndSelectsTheOneBefore) {
    struct Case {
        DWORD removed;
        std::vector<DWORD> left;
        DWORD current;
    };
    // The selection keeps its number, limited to the new last tab, then moves
    // one tab back, wrapping to the last.
    const Case cases[] = {{1, {2, 3}, 3}, {2, {1, 3}, 1}, {3, {1, 2}, 1}};
    // Traced by tab number: removing index 1 leaves the selection at 0, and one back wraps to 1,
    // index 3. Removing 2 leaves it at 1, then 0, index 1. Removing 3 limits 2 to 1, then 0, index
    // 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        MakeWatch();
        ThreeRecordsOneGone(c.removed);
        // RemoveInactive works on the current record, so the gone one must be picked first; index
        // 1 sits at tab 0.
        Watch->PickTab(int(c.removed) - 1);
        ASSERT_EQ(Current()->IfIndex, c.removed);

        Watch->RemoveInactive();

        EXPECT_EQ(RosterIndexes(), c.left);
        EXPECT_EQ(View.Tabs.size(), 2u);
        ASSERT_EQ(View.Items.size(), 2u);
        const std::string removed = " 10.  0.  0.  " + std::to_string(c.removed);
        EXPECT_EQ(std::count(View.Tabs.begin(), View.Tabs.end(), removed), 0);
        EXPECT_EQ(std::count_if(View.Items.begin(), View.Items.end(),
                                [&](const auto& item) { return item.Caption == removed; }),
                  0);
        ASSERT_NE(Current(), nullptr);
        EXPECT_EQ(Current()->IfIndex, c.current);
        // Roster, tab strip and list each hold a selection of their own, and all must point at the
        // same record after the removal.
        EXPECT_EQ(Roster().Record(Roster().TabIndex()), Current());
        EXPECT_EQ(View.SelectedTab, Roster().TabIndex());
        EXPECT_EQ(View.Items[View.ListSelection].Caption,
                  " 10.  0.  0.  " + std::to_string(c.current));
    }
}

TEST_F(CommandsTest, RemoveLeavingOneRecordMakesItCurrentWithoutDuplicates) {
    Tables.Rows = {InterfaceRow(1), InterfaceRow(2)};
    Tables.AddAddress(1, Ipv4(10, 0, 0, 1));
    Tables.AddAddress(2, Ipv4(10, 0, 0, 2));
    Poll();
    Tables.Rows.pop_back();
    Poll();
    // Nothing was picked: after a pass over two new rows the second record is the current one, and
    // here also the gone one.
    ASSERT_EQ(Current()->IfIndex, 2u);

    Watch->RemoveInactive();

    ASSERT_EQ(RosterIndexes(), std::vector<DWORD>({1}));
    EXPECT_EQ(Current(), Roster().Record(0));
    EXPECT_EQ(View.Text(TField::Status), "Connected, Running");
    // A further pass must match the row to the record that is left instead of adding a second one
    // for it.
    Poll();
    EXPECT_EQ(RosterIndexes(), std::vector<DWORD>({1}));
    EXPECT_EQ(View.Captions(), Strings({" 10.  0.  0.  1"}));
    // Three passes give 2 ticks, as the first only set the baseline; a record made anew would have
    // fewer.
    EXPECT_EQ(Roster().Record(0)->SampleTicks, 2u) << "the remaining record is still sampled";
}

TEST_F(CommandsTest, RemoveOfTheLastRecordBlanksTheDetails) {
    Tables.Rows = {InterfaceRow(1)};
    Poll();
    Tables.Rows.clear();
    Poll();

    Watch->RemoveInactive();

    EXPECT_EQ(Roster().Count(), 0);
    EXPECT_TRUE(View.Items.empty());
    // With no record left to move to, the selection must become null and the details must not keep
    // the removed record's text.
    EXPECT_EQ(Current(), nullptr);
    EXPECT_TRUE(View.Text(TField::Status).empty());
}

TEST_F(CommandsTest, RemoveKeepsAConnectedRecord) {
    Tables.Rows = {InterfaceRow(1), InterfaceRow(2)};
    Poll();
    // The current record's row is still in the tables, so neither the roster nor the selection
    // moves.
    Watch->RemoveInactive();
    EXPECT_EQ(RosterIndexes(), std::vector<DWORD>({1, 2}));
    EXPECT_EQ(Current()->IfIndex, 2u);
}

TEST_F(CommandsTest, TheLinksOpenTheMakersAddresses) {
    Watch->OpenWebPage();
    Watch->OpenMailMessage();
    EXPECT_EQ(Desktop.Opened, Strings({"https://github.com/dunvelo/dunvelo",
                                       "mailto:dunvelo@users.noreply.github.com"}));
}

} // namespace
