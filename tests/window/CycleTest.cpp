// The one-second pass: records per interface, the current record, interfaces
// that vanish and return, failed reads, the list, and errors that stop sampling.

#include "WindowFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>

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
    // The first pass measured nothing: no speed line, no count.
    EXPECT_TRUE(LogTexts().isEmpty()) << LogTexts().join('\n').toStdString();
    EXPECT_EQ(LowSpeedCount, 0);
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
    // One sample, one speed line; 4 KB is not low.
    EXPECT_EQ(LogTexts(), QStringList({"current Speed is  : 4.00 KB"}));
    EXPECT_EQ(LowSpeedCount, 0);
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
    // The count starts again; the pick itself measured nothing.
    EXPECT_EQ(LowSpeedCount, 0);
}

// After the first pass a new interface joins the roster and the list, and the
// watch stays where the user put it.
TEST_F(CycleTest, NewInterfaceLaterJoinsWithoutTakingTheWatch) {
    Form->PollInterfaces();
    F().ListBox1->setCurrentRow(0);
    Form->ListBox1Click();
    TTraffic* watched = RecordAt(0);

    Tables.Rows.push_back(InterfaceRow(9, 0, 0, "veth9"));
    Tables.Rows[0].dwInOctets += 5000;
    Form->PollInterfaces();

    ASSERT_EQ(Tabs().Count(), 3);
    EXPECT_EQ(F().ListBox1->count(), 3);
    EXPECT_EQ(CurrentRecord, watched);
    EXPECT_EQ(F().ListBox1->currentRow(), 0);
    EXPECT_EQ(F().ledAdapterDescription->text(), "lo");
    EXPECT_EQ(F().Edit1->text(), "4.88 KB") << "the watched record was measured";

    // Without a current record, the newest becomes current again.
    CurrentRecord = nullptr;
    Tables.Rows.push_back(InterfaceRow(10, 0, 0, "veth10"));
    Form->PollInterfaces();
    EXPECT_EQ(CurrentRecord, RecordAt(3));
    EXPECT_EQ(F().ListBox1->currentRow(), 3);
}

// Whenever the current record changes, its item is highlighted; every item
// tells its interface apart by description and physical address.
TEST_F(CycleTest, ListHighlightsTheWatchedRecordAndDescribesEachItem) {
    Tables.Rows.push_back(InterfaceRow(3, 0, 0, "wlan0"));
    Tables.Rows.push_back(InterfaceRow(4, 0, 0, "tun0"));
    Form->PollInterfaces();
    EXPECT_EQ(F().ListBox1->currentRow(), 3) << "the record current after Start";
    EXPECT_EQ(F().ListBox1->selectedItems().size(), 1);

    Tabs().SetTabIndex(1);
    EXPECT_EQ(F().ListBox1->currentRow(), 1);

    const QStringList captions = ListCaptions();
    EXPECT_EQ(captions[2], "!not_found!");
    EXPECT_EQ(captions[3], "!not_found!");
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(F().ListBox1);
    ASSERT_NE(list, nullptr);
    const QString expected[] = {"lo, 02-00-00-00-00-01", "eth0, 02-00-00-00-00-02",
                                "wlan0, 02-00-00-00-00-03", "tun0, 02-00-00-00-00-04"};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(F().ListBox1->item(row)->toolTip(), expected[row]);
        QAccessibleInterface* item = list->child(row);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(QAccessible::Description), expected[row]);
    }
}

// Every way the keyboard moves the list's current item picks that record and
// restarts the count, as a click does.
TEST_F(CycleTest, KeyboardPicksAsTheMouseDoes) {
    Tables.Rows.push_back(InterfaceRow(3, 0, 0, "wlan0"));
    Tables.AddAddress(3, Ipv4(192, 168, 7, 7));
    Tables.Rows.push_back(InterfaceRow(4, 0, 0, "tun0"));
    struct Case {
        const char* name;
        int startRow;
        std::function<void(QWidget*)> keys;
        int pickedRow;
    };
    const Case cases[] = {
        {"Up", 3, [](QWidget* w) { QTest::keyClick(w, Qt::Key_Up); }, 2},
        {"Down", 0, [](QWidget* w) { QTest::keyClick(w, Qt::Key_Down); }, 1},
        {"Home", 3, [](QWidget* w) { QTest::keyClick(w, Qt::Key_Home); }, 0},
        {"End", 0, [](QWidget* w) { QTest::keyClick(w, Qt::Key_End); }, 3},
        {"Page Up", 3, [](QWidget* w) { QTest::keyClick(w, Qt::Key_PageUp); }, 0},
        {"Page Down", 0, [](QWidget* w) { QTest::keyClick(w, Qt::Key_PageDown); }, 3},
        {"search", 0, [](QWidget* w) { QTest::keyClicks(w, "19"); }, 2},
        {"search for a caption", 3, [](QWidget* w) { QTest::keyClicks(w, "12"); }, 0},
    };
    Form->PollInterfaces();
    F().ListBox1->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        F().ListBox1->setCurrentRow(c.startRow);
        Form->ListBox1Click();
        LowSpeedCount = 5;
        QTest::qWait(QApplication::keyboardInputInterval() + 50); // a new search

        c.keys(F().ListBox1);
        QTest::qWait(10);

        EXPECT_EQ(F().ListBox1->currentRow(), c.pickedRow);
        EXPECT_EQ(CurrentRecord, RecordAt(c.pickedRow));
        EXPECT_EQ(LowSpeedCount, 0);
    }
}

// A pass counts towards the alert only when it measured the watched record.
TEST_F(CycleTest, PassesThatMeasureNothingDoNotCount) {
    Form->PollInterfaces();
    EXPECT_EQ(LowSpeedCount, 0) << "the first pass only met its interfaces";
    Form->PollInterfaces();
    EXPECT_EQ(LowSpeedCount, 1);

    CurrentRecord->Pause();
    Form->PollInterfaces();
    Form->PollInterfaces();
    EXPECT_EQ(LowSpeedCount, 1) << "a paused record takes no samples";

    CurrentRecord->Resume();
    Tables.Rows[1].dwInOctets += 600'000'000; // what came in while paused
    Form->PollInterfaces();
    EXPECT_EQ(LowSpeedCount, 1) << "the first sample after Resume only starts an interval";
    EXPECT_EQ(F().Edit1->text(), "0.00 B");
    EXPECT_EQ(CurrentRecord->InPeak, 0u);
    Form->PollInterfaces();
    EXPECT_EQ(LowSpeedCount, 2);

    // A record made in the pass has no rate yet.
    CurrentRecord = nullptr;
    Tables.Rows.push_back(InterfaceRow(8));
    Form->PollInterfaces();
    EXPECT_EQ(CurrentRecord->IfIndex, 8u);
    EXPECT_EQ(LowSpeedCount, 2);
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
