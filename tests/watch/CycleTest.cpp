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

// A vanished interface reads 0 and counts; when it is there again, under its
// index or a new one, its record follows it with everything it had.
TEST_F(CycleTest, VanishedInterfaceIsFollowedAgainWhenItReturns) {
    struct Case {
        const char* name;
        DWORD indexOnReturn;
    };
    for (const Case& c : {Case{"same index", 2}, Case{"new index", 77}}) {
        SCOPED_TRACE(c.name);
        MakeWatch();
        Tables.Rows = {InterfaceRow(1, 1000, 500, "lo"), InterfaceRow(2, 7000, 900, "eth0")};
        Poll();
        TTraffic* gone = RecordAt(1);
        Tables.Rows[1].dwInOctets += 9000;
        Poll();
        const std::uint64_t total = gone->InSum;
        const auto rows = Tables.Rows;

        Tables.Rows.pop_back();
        Poll();
        EXPECT_FALSE(gone->IsConnected);
        EXPECT_FALSE(gone->IsRunning);
        EXPECT_EQ(View.Text(TField::Status), "NOT connected, NOT running");
        EXPECT_EQ(View.Text(TField::CurrentSpeed), "0.00 B");
        EXPECT_TRUE(View.Visible[TButton::RemoveInactive]);
        EXPECT_FALSE(View.Visible[TButton::Pause]);
        EXPECT_EQ(Count(), 1) << "gone, it reads 0 and counts";

        Tables.Rows = rows;
        Tables.Rows[1].dwIndex = c.indexOnReturn;
        Tables.Rows[1].dwInOctets += 50'000'000; // what it counted while away
        Poll();
        EXPECT_EQ(Roster().Count(), 2) << "no new record for a returning interface";
        EXPECT_EQ(View.Items.size(), 2u);
        EXPECT_EQ(Current(), gone) << "the watch follows it";
        EXPECT_TRUE(gone->IsConnected);
        EXPECT_TRUE(gone->IsRunning);
        EXPECT_EQ(gone->IfIndex, c.indexOnReturn);
        EXPECT_EQ(gone->InSum, total) << "the time away adds nothing";
        EXPECT_EQ(Count(), 1) << "the pass it returns in measures nothing";
        EXPECT_EQ(View.Text(TField::Status), "Connected, Running");

        Tables.Rows[1].dwInOctets += 4096;
        Poll();
        EXPECT_EQ(gone->InRate, 4096u);
        EXPECT_EQ(gone->InSum, total + 4096);
        EXPECT_EQ(Count(), 0);
    }
}

// A table that cannot be read once is an outage of every interface: the next
// read brings them back.
TEST_F(CycleTest, FailedReadIsAnOutageTheNextReadEnds) {
    Poll();
    Tables.FailInterfaceRead = true;
    Poll();
    EXPECT_FALSE(RecordAt(0)->IsConnected);
    EXPECT_FALSE(RecordAt(1)->IsConnected);
    Tables.FailInterfaceRead = false;
    Poll();

    EXPECT_EQ(Roster().Count(), 2);
    EXPECT_TRUE(RecordAt(0)->IsConnected);
    EXPECT_TRUE(RecordAt(1)->IsConnected);
}

// Another interface with a name of its own does not take a gone record's
// place, nor the watch; one with the gone one's name under a new index does.
TEST_F(CycleTest, OnlyTheSameNameTakesAGoneRecordsPlace) {
    Poll();
    TTraffic* watched = RecordAt(1);
    Tables.Rows.pop_back();
    Poll();
    Tables.Rows.push_back(InterfaceRow(30, 0, 0, "wlan0"));
    Poll();
    ASSERT_EQ(Roster().Count(), 3);
    EXPECT_EQ(Current(), watched);
    EXPECT_FALSE(watched->IsConnected);
    EXPECT_EQ(RecordAt(2)->Name, "wlan0");

    Tables.Rows.push_back(InterfaceRow(31, 0, 0, "eth0"));
    Poll();
    EXPECT_EQ(Roster().Count(), 3);
    EXPECT_TRUE(watched->IsConnected);
    EXPECT_EQ(watched->IfIndex, 31u);
    EXPECT_EQ(Roster().RecordOfInterface(31), watched);
    EXPECT_EQ(Roster().RecordOfInterface(2), nullptr);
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

// The interface asked for by name (the command line, the last run) takes the
// watch when it appears, even later than the first pass; a pick overrides it.
TEST_F(CycleTest, ThePreferredInterfaceTakesTheWatchWhenItAppears) {
    Watch->PreferInterface("lo");
    Poll();
    EXPECT_EQ(Current(), RecordAt(0)) << "not the last one adopted";
    EXPECT_EQ(View.ListSelection, 0);

    MakeWatch();
    Watch->PreferInterface("wlan0");
    Poll();
    EXPECT_EQ(Current(), RecordAt(1));
    Poll();
    Tables.Rows.push_back(InterfaceRow(5, 0, 0, "wlan0"));
    Poll();
    EXPECT_EQ(Current(), RecordAt(2)) << "it takes the watch when it turns up";
    EXPECT_EQ(Count(), 0);

    MakeWatch();
    Watch->PreferInterface("wlan0");
    Tables.Rows.pop_back();
    Poll();
    Watch->PickListItem(0);
    Tables.Rows.push_back(InterfaceRow(5, 0, 0, "wlan0"));
    Poll();
    EXPECT_EQ(Current(), RecordAt(0)) << "the user's pick stands";
}

// The graph's history: one sample per measured second of the watched record,
// the low ones marked; a pick starts afresh, a reconnect keeps it.
TEST_F(CycleTest, TheGraphFollowsTheWatchedRecord) {
    View.AlertAfter = "10";
    Poll();
    EXPECT_TRUE(Watch->History().Empty()) << "the first pass measured nothing";
    Tables.Rows[1].dwInOctets += 8000;
    Poll();
    Poll();
    const TSpeedHistory& history = Watch->History();
    ASSERT_EQ(history.Count(), 2u);
    EXPECT_EQ(history[0].InRate, 8000u);
    EXPECT_FALSE(history[0].Counted);
    EXPECT_EQ(history[1].InRate, 0u);
    EXPECT_TRUE(history[1].Counted);
    EXPECT_GE(View.GraphShown, 2);

    // Gone and back under a new index: the same record, the same graph.
    const auto rows = Tables.Rows;
    Tables.Rows.pop_back();
    Poll();
    Tables.Rows = rows;
    Tables.Rows[1].dwIndex = 40;
    Poll();
    Poll();
    EXPECT_EQ(history.Count(), 4u) << "the second away counts; the return measures nothing";

    for (int second = 0; second < 7; ++second)
        Poll();
    EXPECT_EQ(Count(), 10);
    EXPECT_TRUE(history.Newest().Alert);
    EXPECT_FALSE(history[history.Count() - 2].Alert);

    Watch->PickListItem(0);
    EXPECT_TRUE(history.Empty()) << "a pick starts a fresh graph";
    Watch->PickListItem(0);
    Poll();
    EXPECT_EQ(history.Count(), 1u);
}

// A pass that comes late carries several seconds' octets: they show as the
// rate they are, not as one second's spike.
TEST_F(CycleTest, ALatePassShowsTheRateNotASpike) {
    Tables.Rows = {InterfaceRow(2, 0, 0, "eth0")};
    Poll();
    TTraffic* r = Current();
    for (int second = 1; second <= 3; ++second) {
        Clock.Advance(std::chrono::milliseconds(1000));
        Tables.Rows[0].dwInOctets += 10'000;
        Poll();
    }
    ASSERT_EQ(r->InPeak, 10'000u);
    ASSERT_EQ(r->InAverage, 10'000u);

    // Five seconds' worth of the same steady download, in one late pass.
    Clock.Advance(std::chrono::milliseconds(5000));
    Tables.Rows[0].dwInOctets += 50'000;
    Poll();
    EXPECT_EQ(r->InRate, 10'000u);
    EXPECT_EQ(View.Text(TField::CurrentSpeed), "9.77 KB");
    EXPECT_EQ(r->InPeak, 10'000u) << "no phantom peak";
    EXPECT_EQ(r->InAverage, 10'000u) << "no phantom average";
    EXPECT_EQ(r->InSum, 80'000u) << "the total keeps every octet";

    // A late pass of a download that stopped is low, and counts once.
    View.LowSpeed = "3000";
    Clock.Advance(std::chrono::milliseconds(4000));
    Tables.Rows[0].dwInOctets += 8'000; // 2,000 a second: below the threshold
    Poll();
    EXPECT_EQ(r->InRate, 2'000u);
    EXPECT_EQ(Count(), 1);

    // Up to a second and a half is an ordinary second.
    Clock.Advance(std::chrono::milliseconds(1400));
    Tables.Rows[0].dwInOctets += 5'000;
    Poll();
    EXPECT_EQ(r->InRate, 5'000u);
}

// After the system slept, the first pass only takes the counters of every
// record: the count does not advance for the time asleep, and starts again.
TEST_F(CycleTest, AfterSleepTheFirstPassMeasuresNothing) {
    Poll();
    Poll();
    Poll();
    ASSERT_EQ(Count(), 2);
    Watch->SystemResumed();
    EXPECT_EQ(Count(), 0);
    Tables.Rows[1].dwInOctets += 900'000'000; // what came in around the sleep
    Poll();
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(Current()->InRate, 0u);
    EXPECT_EQ(Current()->InPeak, 0u);
    EXPECT_EQ(RecordAt(0)->InRate, 0u);
    Poll();
    EXPECT_EQ(Count(), 1);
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
