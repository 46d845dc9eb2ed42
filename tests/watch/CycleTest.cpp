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

// A link made again between two reads (a VPN that reconnects, a modem dialled
// again, a veth deleted and added at once) is gone from the read that already
// holds it under its new index. Its record takes the new index in that read,
// wherever the new row lies and also after a read that failed: one item, the
// watch kept, the figures kept, and the pass of its return counts nothing.
TEST_F(CycleTest, AnInterfaceMadeAgainBetweenTwoReadsKeepsItsRecordAndTheWatch) {
    struct Case {
        const char* name;
        bool newRowFirst;
        bool failedReadBetween;
    };
    for (const Case& c : {Case{"the new row after the others", false, false},
                          Case{"the new row before the others", true, false},
                          Case{"a failed read between", false, true}}) {
        SCOPED_TRACE(c.name);
        MakeWatch();
        View.AlertAfter = "10";
        const MIB_IFROW lo = InterfaceRow(1, 1000, 500, "lo");
        Tables.Rows = {lo, InterfaceRow(5, 7000, 900, "eth0")};
        Poll();
        Watch->PickListItem(1);
        TTraffic* watched = Current();
        for (const DWORD octets : {9000u, 5000u}) {
            Clock.Advance(std::chrono::milliseconds(1000));
            Tables.Rows[1].dwInOctets += octets;
            Poll();
        }
        const TTraffic before = *watched;
        ASSERT_EQ(before.InSum, 14'000u);
        ASSERT_EQ(before.InPeak, 9000u);
        ASSERT_EQ(before.InAverage, 7000u);

        if (c.failedReadBetween) {
            Tables.FailInterfaceRead = true;
            Clock.Advance(std::chrono::milliseconds(1000));
            Poll();
            Tables.FailInterfaceRead = false;
        }
        // Made again: a new index, a new physical address, counters from 0.
        const MIB_IFROW again = InterfaceRow(9, 300, 40, "eth0");
        Tables.Rows = c.newRowFirst ? std::vector{again, lo} : std::vector{lo, again};
        Clock.Advance(std::chrono::milliseconds(1000));
        Poll();

        ASSERT_EQ(Roster().Count(), 2);
        EXPECT_EQ(View.Captions(), Strings({"127.  0.  0.  1", "!not_found!"}));
        EXPECT_EQ(View.Tabs.size(), 2u);
        EXPECT_EQ(Current(), watched) << "the watch stays on it";
        EXPECT_EQ(View.ListSelection, 1);
        EXPECT_TRUE(watched->IsConnected);
        EXPECT_TRUE(watched->IsRunning);
        EXPECT_EQ(watched->IfIndex, 9u);
        EXPECT_EQ(Roster().RecordOfInterface(9), watched);
        EXPECT_EQ(Roster().RecordOfInterface(5), nullptr);
        EXPECT_EQ(watched->InSum, before.InSum);
        EXPECT_EQ(watched->InPeak, before.InPeak);
        EXPECT_EQ(watched->InAverage, before.InAverage);
        EXPECT_EQ(watched->StartTime, before.StartTime);
        EXPECT_EQ(watched->MacText, "02-00-00-00-00-09") << "the link made again has its own";
        EXPECT_EQ(View.Items[1].About, "eth0, 02-00-00-00-00-09");
        EXPECT_EQ(View.Text(TField::MacAddress), "02-00-00-00-00-09");
        EXPECT_EQ(View.Text(TField::Status), "Connected, Running");
        EXPECT_EQ(Count(), c.failedReadBetween ? 1 : 0)
            << "only the failed read was a second without the interface";

        // The first sample after the return only took the counters.
        Tables.Rows[c.newRowFirst ? 0 : 1].dwInOctets += 4096;
        Clock.Advance(std::chrono::milliseconds(1000));
        Poll();
        EXPECT_EQ(watched->InRate, 4096u);
        EXPECT_EQ(watched->InSum, before.InSum + 4096);
        EXPECT_EQ(View.Text(TField::CurrentSpeed), "4.00 KB");
        EXPECT_EQ(Count(), 0);
    }
}

// Two links made again in one read each find their own record, whichever
// row comes first.
TEST_F(CycleTest, TwoInterfacesMadeAgainInOneReadEachKeepTheirRecord) {
    Tables.Rows.push_back(InterfaceRow(3, 100, 0, "wlan0"));
    Poll();
    TTraffic* eth0 = RecordAt(1);
    TTraffic* wlan0 = RecordAt(2);

    Tables.Rows = {InterfaceRow(12, 0, 0, "wlan0"), InterfaceRow(1, 1000, 500, "lo"),
                   InterfaceRow(11, 0, 0, "eth0")};
    Poll();

    ASSERT_EQ(Roster().Count(), 3);
    EXPECT_EQ(View.Items.size(), 3u);
    EXPECT_EQ(eth0->IfIndex, 11u);
    EXPECT_EQ(wlan0->IfIndex, 12u);
    EXPECT_TRUE(eth0->IsConnected);
    EXPECT_TRUE(wlan0->IsConnected);
    EXPECT_EQ(Current(), wlan0);
    EXPECT_EQ(Count(), 0) << "the pass of their return measured nothing";
}

// A record whose interface is still in the read is never taken over by a
// namesake under another index, whichever comes first: neither by a second
// interface of that name, nor when the interface was renamed under its index
// and a new one took its old name ("ip link set dev eth0 name eth0-old" and a
// new eth0). The new one is a record of its own.
TEST_F(CycleTest, ANamesakeNeverTakesOverARecordWhoseInterfaceIsThere) {
    MIB_IFROW renamed = InterfaceRow(2, 7000, 900, "eth0-old");
    struct Case {
        const char* name;
        std::vector<MIB_IFROW> rows;
        const char* originalName;
    };
    const Case cases[] = {
        {"a second eth0 after it", {InterfaceRow(2, 7000, 900, "eth0"), InterfaceRow(9)}, "eth0"},
        {"a second eth0 before it", {InterfaceRow(9), InterfaceRow(2, 7000, 900, "eth0")}, "eth0"},
        {"renamed, then the new eth0", {renamed, InterfaceRow(9, 0, 0, "eth0")}, "eth0-old"},
        {"the new eth0, then renamed", {InterfaceRow(9, 0, 0, "eth0"), renamed}, "eth0-old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeWatch();
        Tables.Rows = {InterfaceRow(2, 7000, 900, "eth0")};
        Tables.Rows[0].dwInOctets = 7000;
        Poll();
        TTraffic* original = Current();

        Tables.Rows = c.rows;
        for (MIB_IFROW& row : Tables.Rows) {
            if (row.dwIndex == 9) {
                const MIB_IFROW named = InterfaceRow(9, 0, 0, "eth0");
                std::copy(std::begin(named.wszName), std::end(named.wszName), row.wszName);
            } else {
                row.dwInOctets += 8192;
            }
        }
        Poll();

        ASSERT_EQ(Roster().Count(), 2);
        EXPECT_EQ(View.Items.size(), 2u);
        EXPECT_EQ(Current(), original);
        EXPECT_EQ(original->IfIndex, 2u);
        EXPECT_TRUE(original->IsConnected);
        EXPECT_EQ(original->Name, c.originalName);
        EXPECT_EQ(original->InRate, 8192u) << "still measured";
        EXPECT_EQ(Roster().RecordOfInterface(9), RecordAt(1));
        EXPECT_EQ(RecordAt(1)->Name, "eth0");
        EXPECT_EQ(RecordAt(1)->SampleTicks, 0u) << "a new record";
    }
}

// Renamed under its index, an interface is the same: its record takes the new
// name into the detail view and the list's description, and is measured on.
// Made again later under that name it is followed; its old name is another
// interface's now.
TEST_F(CycleTest, ARenamedInterfaceIsFollowedUnderItsNewName) {
    Poll();
    Watch->PickListItem(1);
    TTraffic* watched = Current();
    MIB_IFROW renamed = InterfaceRow(2, 0, 0, "uplink");
    renamed.dwInOctets = Tables.Rows[1].dwInOctets + 5000;
    Tables.Rows[1] = renamed;
    Poll();

    EXPECT_EQ(Roster().Count(), 2);
    EXPECT_EQ(watched->Name, "uplink");
    EXPECT_EQ(watched->InRate, 5000u);
    EXPECT_EQ(View.Text(TField::AdapterDescription), "uplink");
    EXPECT_EQ(View.Items[1].About, "uplink, 02-00-00-00-00-02");
    EXPECT_EQ(Count(), 0);

    // A new eth0 is another interface; the renamed one made again is followed.
    Tables.Rows = {InterfaceRow(1, 1000, 500, "lo"), InterfaceRow(7, 0, 0, "eth0"),
                   InterfaceRow(8, 0, 0, "uplink")};
    Poll();
    ASSERT_EQ(Roster().Count(), 3);
    EXPECT_EQ(watched->IfIndex, 8u);
    EXPECT_EQ(Current(), watched);
    EXPECT_EQ(RecordAt(2)->Name, "eth0");
}

// An index that now names another interface (another name and physical
// address: Windows gives a freed index to the next adapter) is a new record,
// in the read where the first one goes as in a later one. The first record is
// gone; when its interface returns under its name, it follows it.
TEST_F(CycleTest, AnIndexTakenByAnotherInterfaceIsANewRecord) {
    for (const bool awayFirst : {false, true}) {
        SCOPED_TRACE(awayFirst ? "taken while it was away" : "taken in the read it goes");
        MakeWatch();
        Tables.Rows = {InterfaceRow(1, 1000, 500, "lo"), InterfaceRow(2, 7000, 900, "eth0")};
        Poll();
        TTraffic* first = RecordAt(1);
        if (awayFirst) {
            Tables.Rows.pop_back();
            Poll();
            ASSERT_FALSE(first->IsConnected);
        }
        MIB_IFROW other = InterfaceRow(2, 0, 0, "ppp0");
        other.bPhysAddr[0] = 0x0A;
        Tables.Rows = {InterfaceRow(1, 1000, 500, "lo"), other};
        Tables.Addresses.resize(1); // eth0's address went with it
        Poll();

        ASSERT_EQ(Roster().Count(), 3);
        EXPECT_EQ(View.Items.size(), 3u);
        EXPECT_FALSE(first->IsConnected);
        EXPECT_EQ(first->Name, "eth0");
        EXPECT_EQ(Roster().RecordOfInterface(2), RecordAt(2));
        EXPECT_EQ(RecordAt(2)->Name, "ppp0");
        EXPECT_EQ(Current(), first) << "another interface does not take the watch";

        Tables.Rows.push_back(InterfaceRow(20, 0, 0, "eth0"));
        Poll();
        EXPECT_EQ(Roster().Count(), 3);
        EXPECT_TRUE(first->IsConnected);
        EXPECT_EQ(first->IfIndex, 20u);
        EXPECT_EQ(Roster().RecordOfInterface(2), RecordAt(2));
    }
}

// The watched interface's address moved to another interface while the
// watched one went away (a VPN client that made its tunnel again as tun1): the
// watch follows the address there, in the read that shows it, and says so. It
// stays where it is while its interface is there, when it had no address, and
// when more than one interface holds the address.
TEST_F(CycleTest, TheWatchFollowsItsAddressWhenItsInterfaceIsGone) {
    struct Case {
        const char* name;
        bool watchedStays; // its interface still in the table
        int holders;       // interfaces that hold its address afterwards
        bool follows;
    };
    for (const Case& c :
         {Case{"to a new interface", false, 1, true},
          Case{"while its interface is there", true, 1, false},
          Case{"to two interfaces", false, 2, false}, Case{"to none", false, 0, false}}) {
        SCOPED_TRACE(c.name);
        MakeWatch();
        Tables.Rows = {InterfaceRow(1, 1000, 500, "lo"), InterfaceRow(2, 7000, 900, "eth0")};
        Tables.Addresses.clear();
        Tables.AddAddress(1, Ipv4(127, 0, 0, 1));
        Tables.AddAddress(2, Ipv4(10, 0, 0, 138));
        Poll();
        Poll();
        TTraffic* watched = Current();
        ASSERT_EQ(Count(), 1);

        if (!c.watchedStays)
            Tables.Rows.pop_back();
        Tables.Addresses.resize(1);
        for (int n = 0; n < c.holders; ++n) {
            Tables.Rows.push_back(InterfaceRow(7 + n, 0, 0, n == 0 ? "tun1" : "tun2"));
            Tables.AddAddress(7 + n, Ipv4(10, 0, 0, 138));
        }
        View.Log.clear();
        Poll();

        if (c.follows) {
            ASSERT_EQ(Roster().Count(), 3);
            EXPECT_EQ(Current(), RecordAt(2));
            EXPECT_EQ(View.ListSelection, 2);
            EXPECT_EQ(View.Text(TField::AdapterDescription), "tun1");
            EXPECT_EQ(Count(), 0) << "a new watch starts its count again";
            EXPECT_EQ(View.LogTexts(),
                      Strings({"10.0.0.138 left with eth0 and is on tun1 now: watching tun1"}));
        } else {
            EXPECT_EQ(Current(), watched);
            EXPECT_EQ(Count(), 2);
            for (const std::string& line : View.LogTexts())
                EXPECT_EQ(line.find("watching"), std::string::npos) << line;
        }
    }

    // Without an address there is nothing to follow, and no table to read.
    MakeWatch();
    Tables.Rows = {InterfaceRow(1, 1000, 500, "lo"), InterfaceRow(3, 0, 0, "wlan0")};
    Poll();
    ASSERT_EQ(Current()->AddressText, "!not_found!");
    const int reads = Tables.AddressReads;
    Tables.Rows.pop_back();
    Poll();
    Poll();
    EXPECT_EQ(Tables.AddressReads, reads);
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

// The names the system shows its user (the connections' names on Windows)
// are read like the address table: once in a pass that makes records, never
// on the one-second path. A link made again takes its name afresh.
TEST_F(CycleTest, TheNamesTheSystemShowsAreReadOnlyForNewRecords) {
    Tables.FriendlyNames = {{2, "Ethernet"}};
    Poll();
    EXPECT_EQ(Tables.FriendlyNameReads, 1);
    EXPECT_EQ(RecordAt(0)->FriendlyName, "");
    EXPECT_EQ(RecordAt(1)->FriendlyName, "Ethernet");
    Poll();
    Poll();
    EXPECT_EQ(Tables.FriendlyNameReads, 1);

    Tables.FriendlyNames = {{6, "Ethernet 2"}};
    Tables.Rows[1].dwIndex = 6;
    Poll();
    EXPECT_EQ(Tables.FriendlyNameReads, 2);
    EXPECT_EQ(RecordAt(1)->IfIndex, 6u);
    EXPECT_EQ(RecordAt(1)->FriendlyName, "Ethernet 2");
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
