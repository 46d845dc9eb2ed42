// The one-second pass: records per interface, the current record, interfaces
// that vanish and return, failed reads, the list, and which passes count.

#include "WatchFixture.h"

namespace {

using Strings = std::vector<std::string>;

class CycleTest : public WatchTest {
protected:
    void SetUp() override {
        WatchTest::SetUp();
        Tables.Rows = {InterfaceRow(1, 1000, 500, "lo"), InterfaceRow(2, 7000, 900, "eth0")};
        Tables.AddAddress(1, Ipv4(127, 0, 0, 1));
        Tables.AddAddress(2, Ipv4(10, 0, 0, 138));
    }
};

TEST_F(CycleTest, FirstPassAdoptsEveryInterfaceAndShowsEachNewOne) {
    View.LogSpeed = true; // one "current Speed" line per measured pass

    Poll();

    ASSERT_EQ(Roster().Count(), 2);
    EXPECT_EQ(Roster().Caption(0), "127.  0.  0.  1");
    EXPECT_EQ(Roster().Caption(1), " 10.  0.  0.138");
    EXPECT_EQ(View.Tabs, Strings({"127.  0.  0.  1", " 10.  0.  0.138"}));
    EXPECT_EQ(View.Captions(), Strings({"127.  0.  0.  1", " 10.  0.  0.138"}));
    EXPECT_EQ(Current(), RecordAt(1));
    EXPECT_EQ(Roster().TabIndex(), 1);
    EXPECT_EQ(View.SelectedTab, 1);
    EXPECT_EQ(RecordAt(0)->SampleTicks, 0u);
    EXPECT_EQ(RecordAt(1)->SampleTicks, 0u);
    // The first pass measured nothing: no speed line, no count.
    EXPECT_TRUE(View.Log.empty());
    EXPECT_EQ(Count(), 0);
    // One address read names every new record of the pass.
    EXPECT_EQ(Tables.AddressReads, 1);
    EXPECT_EQ(View.Text(TField::AdapterDescription), "eth0");
    EXPECT_EQ(View.Text(TField::MacAddress), "02-00-00-00-00-02");

    Tables.Rows[1].dwInOctets += 4096;
    Poll();

    EXPECT_EQ(Roster().Count(), 2);
    EXPECT_EQ(RecordAt(0)->SampleTicks, 1u);
    EXPECT_EQ(RecordAt(1)->SampleTicks, 1u);
    EXPECT_EQ(RecordAt(1)->InRate, 4096u);
    EXPECT_EQ(View.Text(TField::InRate), "4.00 KB");
    EXPECT_EQ(View.Text(TField::CurrentSpeed), "4.00 KB");
    EXPECT_EQ(View.Text(TField::Status), "Connected, Running");
    // One sample, one speed line; 4 KB is not low.
    EXPECT_EQ(View.LogTexts(), Strings({"current Speed is  : 4.00 KB"}));
    EXPECT_EQ(Count(), 0);
}

TEST_F(CycleTest, VanishedInterfaceStaysDisconnectedWhenItReturns) {
    Poll();
    TTraffic* gone = RecordAt(1);
    const auto rows = Tables.Rows;

    Tables.Rows.pop_back();
    Poll();
    EXPECT_FALSE(gone->IsConnected);
    EXPECT_FALSE(gone->IsRunning);
    EXPECT_EQ(View.Text(TField::Status), "NOT connected, NOT running");
    EXPECT_TRUE(View.Visible[TButton::RemoveInactive]);
    EXPECT_FALSE(View.Visible[TButton::Pause]);
    EXPECT_FALSE(View.Visible[TButton::Resume]);
    EXPECT_FALSE(View.Visible[TButton::Reset]);

    Tables.Rows = rows;
    Tables.Rows[1].dwInOctets += 50'000;
    Poll();
    EXPECT_EQ(Roster().Count(), 2) << "no new record for a returning interface";
    EXPECT_EQ(View.Items.size(), 2u);
    EXPECT_FALSE(gone->IsConnected);
    EXPECT_EQ(gone->SampleTicks, 1u) << "its duration keeps growing";
    EXPECT_EQ(gone->InRate, 0u) << "its figures stay frozen";
}

TEST_F(CycleTest, FailedReadDisconnectsEveryRecordForGood) {
    Poll();
    Tables.FailInterfaceRead = true;
    Poll();
    Tables.FailInterfaceRead = false;
    Poll();

    EXPECT_EQ(Roster().Count(), 2);
    EXPECT_FALSE(RecordAt(0)->IsConnected);
    EXPECT_FALSE(RecordAt(1)->IsConnected);
}

TEST_F(CycleTest, TwoRowsWithOneIndexMakeOneRecordThatTheSecondSamples) {
    Tables.Rows = {InterfaceRow(5, 100), InterfaceRow(5, 600)};
    Poll();

    ASSERT_EQ(Roster().Count(), 1);
    EXPECT_EQ(View.Items.size(), 1u);
    EXPECT_EQ(RecordAt(0)->SampleTicks, 1u);
    EXPECT_EQ(RecordAt(0)->InRate, 500u);
    EXPECT_EQ(Roster().Caption(0), "!not_found!");
}

TEST_F(CycleTest, ListPickShowsThatRecordAndRestartsTheLowSpeedCount) {
    Poll();
    Watch->LowSpeedCount = 7;

    Watch->PickListItem(0);

    EXPECT_EQ(Current(), RecordAt(0));
    EXPECT_EQ(Roster().TabIndex(), 1) << "the tab strip keeps its selection";
    EXPECT_EQ(View.Text(TField::AdapterDescription), "lo");
    // The count starts again; the pick itself measured nothing.
    EXPECT_EQ(Count(), 0);

    // A pick with no item raises the list's index error; the count has
    // started again and the rest stays.
    Watch->LowSpeedCount = 4;
    try {
        Watch->PickListItem(-1);
        ADD_FAILURE() << "no error";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "List index out of bounds (-1)");
    }
    EXPECT_EQ(Current(), RecordAt(0));
    EXPECT_EQ(Count(), 0);
}

// After the first pass a new interface joins the roster and the list, and the
// watch stays where the user put it.
TEST_F(CycleTest, NewInterfaceLaterJoinsWithoutTakingTheWatch) {
    Poll();
    Watch->PickListItem(0);
    TTraffic* watched = RecordAt(0);

    Tables.Rows.push_back(InterfaceRow(9, 0, 0, "veth9"));
    Tables.Rows[0].dwInOctets += 5000;
    Poll();

    ASSERT_EQ(Roster().Count(), 3);
    EXPECT_EQ(View.Items.size(), 3u);
    EXPECT_EQ(Current(), watched);
    EXPECT_EQ(View.Text(TField::AdapterDescription), "lo");
    EXPECT_EQ(View.Text(TField::CurrentSpeed), "4.88 KB") << "the watched record was measured";

    // Without a current record, the newest becomes current again.
    Watch->CurrentRecord = nullptr;
    Tables.Rows.push_back(InterfaceRow(10, 0, 0, "veth10"));
    Poll();
    EXPECT_EQ(Current(), RecordAt(3));
    EXPECT_EQ(View.ListSelection, 3);
}

// Whenever the current record changes, its item is highlighted; every item
// tells its interface apart by description and physical address.
TEST_F(CycleTest, ListHighlightsTheWatchedRecordAndDescribesEachItem) {
    Tables.Rows.push_back(InterfaceRow(3, 0, 0, "wlan0"));
    Tables.Rows.push_back(InterfaceRow(4, 0, 0, ""));
    Poll();
    EXPECT_EQ(View.ListSelection, 3) << "the record current after Start";

    Watch->PickTab(1);
    EXPECT_EQ(View.ListSelection, 1);
    EXPECT_EQ(Current(), RecordAt(1));
    EXPECT_EQ(View.SelectedTab, 1);

    EXPECT_EQ(View.Captions()[2], "!not_found!");
    EXPECT_EQ(View.Captions()[3], "!not_found!");
    const Strings expected = {"lo, 02-00-00-00-00-01", "eth0, 02-00-00-00-00-02",
                              "wlan0, 02-00-00-00-00-03", "02-00-00-00-00-04"};
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(View.Items[row].About, expected[row]);
}

// A pass counts towards the alert only when it measured the watched record.
TEST_F(CycleTest, PassesThatMeasureNothingDoNotCount) {
    Poll();
    EXPECT_EQ(Count(), 0) << "the first pass only met its interfaces";
    Poll();
    EXPECT_EQ(Count(), 1);

    Current()->Pause();
    Poll();
    Poll();
    EXPECT_EQ(Count(), 1) << "a paused record takes no samples";

    Current()->Resume();
    Tables.Rows[1].dwInOctets += 600'000'000; // what came in while paused
    Poll();
    EXPECT_EQ(Count(), 1) << "the first sample after Resume only starts an interval";
    EXPECT_EQ(View.Text(TField::CurrentSpeed), "0.00 B");
    EXPECT_EQ(Current()->InPeak, 0u);
    Poll();
    EXPECT_EQ(Count(), 2);

    // A record made in the pass has no rate yet.
    Watch->CurrentRecord = nullptr;
    Tables.Rows.push_back(InterfaceRow(8));
    Poll();
    EXPECT_EQ(Current()->IfIndex, 8u);
    EXPECT_EQ(Count(), 2);
}

// An error in a pass (here a setting that is no number) ends sampling for
// good: the log says why, and the sleep lock goes.
TEST_F(CycleTest, AFailingPassStopsSamplingForGood) {
    View.Shutdown = true;
    Watch->Start();
    EXPECT_TRUE(Watch->Sampling());
    EXPECT_FALSE(View.Enabled[TButton::Start]);
    EXPECT_TRUE(Desktop.LockHeld);
    Tick();
    Tick();
    ASSERT_TRUE(Watch->Sampling());

    View.LowSpeed = "3,000";
    View.Log.clear();
    Tick();
    EXPECT_FALSE(Watch->Sampling());
    EXPECT_EQ(View.LogTexts(), Strings({"'3,000' is not a valid integer value"}));
    EXPECT_FALSE(Desktop.LockHeld);
    EXPECT_FALSE(View.Enabled[TButton::Start]) << "Start stays disabled";
}

TEST_F(CycleTest, ClosingDestroysTheRecordsAndGivesTheLockBack) {
    View.Shutdown = true;
    Watch->Start();
    Poll();
    ASSERT_EQ(Roster().Count(), 2);
    Watch->Close();
    EXPECT_EQ(Roster().Count(), 0);
    EXPECT_EQ(Current(), nullptr);
    EXPECT_FALSE(Watch->Sampling());
    EXPECT_FALSE(Desktop.LockHeld);
}

} // namespace
