// The one-second pass: records per interface, the current record, interfaces
// that vanish and return, failed reads, the list, and errors that stop sampling.

#include "WindowFixture.h"

#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

namespace {

class CycleTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        Tables.Rows = {InterfaceRow(1, 1000, 500, "lo"), InterfaceRow(2, 7000, 900, "eth0")};
        Tables.AddAddress(1, Ipv4(127, 0, 0, 1));
        Tables.AddAddress(2, Ipv4(10, 0, 0, 138));
    }

    TTraffic* RecordAt(int tab) { return Tabs().Record(tab); }
};

TEST_F(CycleTest, FirstPassAdoptsEveryInterfaceAndShowsEachNewOne) {
    F().checkbox2->setChecked(true); // one "current Speed" line per display update

    Form->PollInterfaces();

    ASSERT_EQ(Tabs().Count(), 2);
    EXPECT_EQ(Tabs().Caption(0), "127.  0.  0.  1");
    EXPECT_EQ(Tabs().Caption(1), " 10.  0.  0.138");
    EXPECT_EQ(ListCaptions(), QStringList({"127.  0.  0.  1", " 10.  0.  0.138"}));
    EXPECT_EQ(CurrentRecord, RecordAt(1));
    EXPECT_EQ(Tabs().TabIndex(), 1);
    EXPECT_EQ(RecordAt(0)->SampleTicks, 0u);
    EXPECT_EQ(RecordAt(1)->SampleTicks, 0u);
    // n new interfaces: n + 1 display updates.
    EXPECT_EQ(LogTexts().filter("current Speed is  : ").size(), 3);
    // One address read names every new record of the pass.
    EXPECT_EQ(Tables.AddressReads, 1);
    EXPECT_EQ(F().ledAdapterDescription->text(), "eth0");
    EXPECT_EQ(F().ledMACAddress->text(), "02-00-00-00-00-02");

    Tables.Rows[1].dwInOctets += 4096;
    Form->PollInterfaces();

    EXPECT_EQ(Tabs().Count(), 2);
    EXPECT_EQ(RecordAt(0)->SampleTicks, 1u);
    EXPECT_EQ(RecordAt(1)->SampleTicks, 1u);
    EXPECT_EQ(RecordAt(1)->InRate, 4096u);
    EXPECT_EQ(F().ledOctInSec->text(), "4.00 KB");
    EXPECT_EQ(F().Edit1->text(), "4.00 KB");
    EXPECT_EQ(F().StatusText->text(), "Connected, Running");
}

TEST_F(CycleTest, VanishedInterfaceStaysDisconnectedWhenItReturns) {
    Form->PollInterfaces();
    TTraffic* gone = RecordAt(1);
    const auto rows = Tables.Rows;

    Tables.Rows.pop_back();
    Form->PollInterfaces();
    EXPECT_FALSE(gone->IsConnected);
    EXPECT_FALSE(gone->IsRunning);
    EXPECT_EQ(F().StatusText->text(), "NOT connected, NOT running");
    EXPECT_TRUE(F().RemoveInactiveButton->isVisibleTo(F().pnlBottom));
    EXPECT_FALSE(F().FreezeButton->isVisibleTo(F().pnlBottom));

    Tables.Rows = rows;
    Tables.Rows[1].dwInOctets += 50'000;
    Form->PollInterfaces();
    EXPECT_EQ(Tabs().Count(), 2) << "no new record for a returning interface";
    EXPECT_EQ(F().ListBox1->count(), 2);
    EXPECT_FALSE(gone->IsConnected);
    EXPECT_EQ(gone->SampleTicks, 1u) << "its duration keeps growing";
    EXPECT_EQ(gone->InRate, 0u) << "its figures stay frozen";
}

TEST_F(CycleTest, FailedReadDisconnectsEveryRecordForGood) {
    Form->PollInterfaces();
    Tables.FailInterfaceRead = true;
    Form->PollInterfaces();
    Tables.FailInterfaceRead = false;
    Form->PollInterfaces();

    EXPECT_EQ(Tabs().Count(), 2);
    EXPECT_FALSE(RecordAt(0)->IsConnected);
    EXPECT_FALSE(RecordAt(1)->IsConnected);
}

TEST_F(CycleTest, TwoRowsWithOneIndexMakeOneRecordThatTheSecondSamples) {
    Tables.Rows = {InterfaceRow(5, 100), InterfaceRow(5, 600)};
    Form->PollInterfaces();

    ASSERT_EQ(Tabs().Count(), 1);
    EXPECT_EQ(F().ListBox1->count(), 1);
    EXPECT_EQ(RecordAt(0)->SampleTicks, 1u);
    EXPECT_EQ(RecordAt(0)->InRate, 500u);
    EXPECT_EQ(Tabs().Caption(0), "!not_found!");
}

TEST_F(CycleTest, ListClickShowsThatRecordAndRestartsTheLowSpeedCount) {
    Form->PollInterfaces();
    LowSpeedCount = 7;

    F().ListBox1->setCurrentRow(0);
    Form->ListBox1Click();

    EXPECT_EQ(CurrentRecord, RecordAt(0));
    EXPECT_EQ(Tabs().TabIndex(), 1) << "the tab strip keeps its selection";
    EXPECT_EQ(F().ledAdapterDescription->text(), "lo");
    // The same update counts from 0 again: its InRate 0 is below 3000.
    EXPECT_EQ(LowSpeedCount, 1);
}

TEST_F(CycleTest, ListClickWithoutSelectionIsLoggedAndChangesNothing) {
    Form->PollInterfaces();
    F().ListBox1->setCurrentRow(-1);
    TTraffic* before = CurrentRecord;
    LowSpeedCount = 4;
    ClearLog();

    // Through the guarded connection, as a real click arrives.
    Form->Guarded(F().ListBox1, [this] { Form->ListBox1Click(); })();

    EXPECT_EQ(CurrentRecord, before);
    EXPECT_EQ(LowSpeedCount, 0);
    EXPECT_EQ(LogTexts(), QStringList({"List index out of bounds (-1)"}));
}

TEST_F(CycleTest, StartRunsTheTimerUntilAPassFails) {
    Form->Button1Click();
    EXPECT_TRUE(Form->Timer()->isActive());
    EXPECT_FALSE(F().Button1->isEnabled());
    EXPECT_EQ(Form->Timer()->interval(), 1000);

    // The real timer drives the passes, only faster.
    Form->Timer()->setInterval(5);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Tabs().Count() == 2 && RecordAt(0)->SampleTicks >= 2; }, 5000));
    EXPECT_TRUE(Form->Timer()->isActive());

    // A settings text that is no number makes the display update fail.
    F().LowSpeed->setText("3,000");
    ClearLog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->Timer()->isActive(); }, 5000));
    const DWORD ticks = RecordAt(0)->SampleTicks;
    QTest::qWait(50);
    EXPECT_FALSE(Form->Timer()->isActive()) << "sampling stops for good";
    EXPECT_EQ(RecordAt(0)->SampleTicks, ticks);
    EXPECT_FALSE(F().Button1->isEnabled());
    EXPECT_EQ(LogTexts(), QStringList({"'3,000' is not a valid integer value"}));
}

} // namespace
