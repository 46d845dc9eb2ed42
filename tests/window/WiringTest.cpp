// What only the window shows of the watch: each figure in its box, the list's
// items, the tab strip, the buttons and keys that reach the watch, the real
// timer, and the error hook. The rules themselves are the watch's tests.

#include "WindowFixture.h"

#include "UpDown.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QLocale>
#include <QPushButton>
#include <QWindow>
#include <QtTest/QTest>

#include <functional>

namespace {

// Runs the real form on scripted tables and checks that the watch's state reaches the widgets and
// that clicks, keys and timer ticks reach the watch. SetUp only fills the tables with two
// interfaces and does not poll, so a test can add rows before the first pass creates the records.
// That first pass leaves the last row watched, which is eth0 unless rows were added. Tests then
// change a row or a record, poll or operate a control, and compare both sides. Seeded counts must
// follow any action that restarts them.
class WiringTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        Tables.Rows = {InterfaceRow(1, 1000, 500, "lo"), InterfaceRow(2, 7000, 900, "eth0")};
        Tables.AddAddress(1, Ipv4(127, 0, 0, 1));
        Tables.AddAddress(2, Ipv4(10, 0, 0, 138));
    }
    void Poll() { Watch().PollInterfaces(); }
};

// Every figure the watch decides lands in its own box.
TEST_F(WiringTest, EveryFigureReachesItsBox) {
    Poll();
    TTraffic& r = *Watch().CurrentRecord;
    r.InRate = 1536;
    r.InPeak = 1048576;
    r.InAverage = 1000;
    r.InSum = 6'000'000'000ull;
    r.OutRate = 3;
    r.OutPeak = 1024;
    r.OutAverage = 512;
    r.OutSum = 1'099'511'627'776ull;
    r.LinkSpeed = 10'000'000;
    r.SampleTicks = 3725;
    // Shows the record without polling, as a pass would measure again and overwrite the figures
    // set by hand.
    Watch().ShowCurrent();

    const std::pair<QLineEdit*, const char*> expected[] = {
        {F().ledAdapterDescription, "eth0"},
        {F().ledMACAddress, "02-00-00-00-00-02"},
        {F().ledSpeed, "10.00 Mbps"},
        {F().ledOctInSec, "1.50 KB"},
        {F().Edit1, "1.50 KB"},
        {F().ledPeakINSec, "1.00 MB"},
        {F().ledAvgINSec, "1000.00 B"},
        {F().ledTotalIN, "5.59 GB"},
        {F().ledOctOUTSec, "3.00 B"},
        {F().ledPeakOUTSec, "1.00 KB"},
        {F().ledAvgOUTSec, "512.00 B"},
        {F().ledTotalOUT, "1.00 TB"},
        {F().ledActiveFor, "01:02:05"},
    };
    for (const auto& [edit, text] : expected)
        EXPECT_EQ(edit->text(), text) << edit->objectName().toStdString();
    // The test does not set StartTime, so the expected text is worked out from the record, in the
    // milliseconds that QDateTime takes.
    const auto startedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(r.StartTime.time_since_epoch());
    EXPECT_EQ(F().ledStartedAt->text(),
              DateTimeText(QDateTime::fromMSecsSinceEpoch(startedMs.count())));
    EXPECT_EQ(F().StatusText->text(), "Connected, Running");
    EXPECT_TRUE(F().FreezeButton->isEnabled());
    EXPECT_FALSE(F().UnFreezeButton->isEnabled());

    // Takes away eth0, the watched interface. Its record outlives the row, so the status can still
    // report it, and the button for removing inactive records takes the place of Freeze.
    Tables.Rows.pop_back();
    Poll();
    // The form has not been shown here, so isVisible would be false for both buttons; isVisibleTo
    // asks whether they would show along with their panel.
    EXPECT_TRUE(F().RemoveInactiveButton->isVisibleTo(F().pnlBottom));
    EXPECT_FALSE(F().FreezeButton->isVisibleTo(F().pnlBottom));
    EXPECT_EQ(F().StatusText->text(), "NOT connected, NOT running");
}

// The list shows each record's item with its description and physical address,
// highlights the watched one, and the tab strip mirrors the roster.
TEST_F(WiringTest, ListAndTabsShowTheRoster) {
    // These two rows get no address, so their captions read "!not_found!". In the others each part
    // of the address is padded to three characters, as in " 10.  0.  0.138".
    Tables.Rows.push_back(InterfaceRow(3, 0, 0, "wlan0"));
    Tables.Rows.push_back(InterfaceRow(4, 0, 0, "tun0"));
    Poll();
    EXPECT_EQ(ListCaptions(),
              QStringList({"127.  0.  0.  1", " 10.  0.  0.138", "!not_found!", "!not_found!"}));
    EXPECT_EQ(F().ListBox1->currentRow(), 3);
    EXPECT_EQ(F().ListBox1->selectedItems().size(), 1);
    ASSERT_EQ(Tabs().Count(), 4);
    EXPECT_EQ(Tabs().Caption(1), " 10.  0.  0.138");
    EXPECT_EQ(Tabs().TabIndex(), 3);

    // The accessible description is what a screen reader gets, so it has to carry the same text as
    // the tool tip. Qt owns these interfaces, and the test must not delete them.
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

    // A click on a tab picks its record, as the list does.
    F().pnlMain->show();
    // The strip's page has to be in front and the window exposed before the click, because the
    // tab's rectangle is only dependable once the strip is laid out.
    F().pc->setCurrentWidget(F().tsTraffic);
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    QTest::mouseClick(&Tabs(), Qt::LeftButton, {}, Tabs().tabRect(1).center());
    EXPECT_EQ(Watch().CurrentRecord, Watch().Roster().Record(1));
    // The strip's own index and Qt's current index are checked separately, since both have to
    // follow the click.
    EXPECT_EQ(Tabs().TabIndex(), 1);
    EXPECT_EQ(Tabs().currentIndex(), 1);
    EXPECT_EQ(F().ListBox1->currentRow(), 1);
}

// Every way the keyboard moves the list's current item picks that record and
// restarts the count, as a click does.
TEST_F(WiringTest, KeyboardPicksAsTheMouseDoes) {
    // The address gives row 2 a caption that begins with "192", which typing "19" finds from row
    // 0. Typing "12" from row 3 wraps round to "127" in row 0. Row 1 begins with a space, so
    // neither search stops there.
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
    Poll();
    F().ListBox1->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Moves the list and then runs the click handler, so the watch also starts on this row.
        // Keys that moved the list but not the watch would then leave the wrong record current.
        F().ListBox1->setCurrentRow(c.startRow);
        Form->ListBox1Click();
        Watch().LowSpeedCount = 5;
        // Qt joins keys typed within this interval into one search text; without the pause "12"
        // would extend the "19" of the case before.
        QTest::qWait(QApplication::keyboardInputInterval() + 50); // a new search

        c.keys(F().ListBox1);
        // Lets the event loop run, so that work queued by the keys is done before the checks.
        QTest::qWait(10);

        EXPECT_EQ(F().ListBox1->currentRow(), c.pickedRow);
        EXPECT_EQ(Watch().CurrentRecord, Watch().Roster().ListRecord(c.pickedRow));
        EXPECT_EQ(Watch().LowSpeedCount, 0);
    }
}

TEST_F(WiringTest, ListClickWithoutSelectionIsLoggedAndChangesNothing) {
    Poll();
    F().ListBox1->setCurrentRow(-1);
    // Read after the selection is cleared, so that the comparison covers the click alone.
    TTraffic* before = Watch().CurrentRecord;
    Watch().LowSpeedCount = 4;
    ClearLog();

    // Through the guarded connection, as a real click arrives.
    Form->Guarded(F().ListBox1, [this] { Form->ListBox1Click(); })();

    EXPECT_EQ(Watch().CurrentRecord, before);
    // The count restarts even though the click picks nothing; only the watched record stays as it
    // was.
    EXPECT_EQ(Watch().LowSpeedCount, 0);
    EXPECT_EQ(LogTexts(), QStringList({"List index out of bounds (-1)"}));
}

// Follows the timer from the start button through several good passes to one that fails. The
// failure must stop the sampling, leave a single log line and not bring the start button back.
TEST_F(WiringTest, StartRunsTheTimerUntilAPassFails) {
    Form->Button1Click();
    EXPECT_TRUE(Form->Timer()->isActive());
    EXPECT_FALSE(F().Button1->isEnabled());
    EXPECT_EQ(Form->Timer()->interval(), 1000);

    // The real timer drives the passes, only faster.
    Form->Timer()->setInterval(5);
    // qWaitFor runs the event loop, which lets the timer fire. Two ticks on a record show that the
    // timer has repeated and not merely fired once.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Watch().Roster().Count() == 2 && Watch().Roster().Record(0)->SampleTicks >= 2;
        },
        5000));
    EXPECT_TRUE(Form->Timer()->isActive());

    // A settings text that is no number makes the display update fail.
    F().LowSpeed->setText("3,000");
    // No event runs between the bad text and this call, so the failure's line cannot be cleared by
    // mistake.
    ClearLog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->Timer()->isActive(); }, 5000));
    const DWORD ticks = Watch().Roster().Record(0)->SampleTicks;
    // Ten times the 5 ms interval: a timer still running would have moved the tick count by now.
    QTest::qWait(50);
    EXPECT_FALSE(Form->Timer()->isActive()) << "sampling stops for good";
    EXPECT_FALSE(Watch().Sampling());
    EXPECT_EQ(Watch().Roster().Record(0)->SampleTicks, ticks);
    EXPECT_FALSE(F().Button1->isEnabled());
    EXPECT_EQ(LogTexts(), QStringList({"'3,000' is not a valid integer value"}));
}

TEST_F(WiringTest, SettingsArrowsAndCommandButtonsReachTheWatch) {
    Poll();
    for (TUpDown* arrows : {F().ud1, F().ud2}) {
        // Seeded for each pair of arrows, or the second would find the 0 left by the first.
        Watch().LowSpeedCount = 6;
        arrows->Step(+1);
        EXPECT_EQ(Watch().LowSpeedCount, 0) << arrows->objectName().toStdString();
    }
    TTraffic* r = Watch().CurrentRecord;
    F().FreezeButton->click();
    EXPECT_FALSE(r->IsRunning);
    EXPECT_FALSE(F().FreezeButton->isEnabled());
    EXPECT_TRUE(F().UnFreezeButton->isEnabled());
    F().UnFreezeButton->click();
    EXPECT_TRUE(r->IsRunning);

    // Gives eth0 new traffic before the clear, so that the zeros below are the button's work.
    Tables.Rows[1].dwInOctets += 8000;
    Poll();
    F().ClearCountersButton->click();
    EXPECT_EQ(r->InSum, 0u);
    EXPECT_EQ(F().ledTotalIN->text(), "0.00 B");

    Tables.Rows.pop_back();
    Poll();
    // Removes eth0's record, the one r points to, so r must not be used from here on. The watch
    // passes to lo, which is still connected and running.
    F().RemoveInactiveButton->click();
    EXPECT_EQ(Watch().Roster().Count(), 1);
    EXPECT_EQ(ListCaptions(), QStringList({"127.  0.  0.  1"}));
    EXPECT_EQ(F().StatusText->text(), "Connected, Running");
}

// "Wait for download", ticked from the start, holds the count until the
// download has started; unticked, the idle seconds count, and ticked again
// they wait again.
TEST_F(WiringTest, WaitForDownloadHoldsTheCountUntilTheDownloadStarts) {
    ASSERT_TRUE(F().cbWaitForDownload->isChecked());
    // Four idle passes would count to 3 without the wait, the first one measuring nothing. The
    // notice is logged once, not on each pass.
    for (int pass = 0; pass < 4; ++pass)
        Poll();
    EXPECT_EQ(Watch().LowSpeedCount, 0);
    EXPECT_EQ(LogTexts().filter("Waiting for the download to start").size(), 1)
        << LogTexts().join('|').toStdString();
    F().cbWaitForDownload->click();
    Poll();
    Poll();
    // Both passes count, because the record was already measured during the wait. Ticking the box
    // again drops the 2 and logs the notice a second time.
    EXPECT_EQ(Watch().LowSpeedCount, 2);
    F().cbWaitForDownload->click();
    Poll();
    EXPECT_EQ(Watch().LowSpeedCount, 0);
    EXPECT_EQ(LogTexts().filter("Waiting for the download to start").size(), 2);
}

TEST_F(WiringTest, StayOnTopTogglesTheSameWindow) {
    Form->show();
    // The native window exists only once the form has been shown. The same pointer at the end
    // proves that neither toggle replaced it.
    QWindow* window = Form->windowHandle();
    ASSERT_NE(window, nullptr);
    F().cbOnTop->setChecked(true);
    EXPECT_TRUE(window->flags() & Qt::WindowStaysOnTopHint);
    F().cbOnTop->setChecked(false);
    EXPECT_FALSE(window->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(Form->windowHandle(), window);
}

TEST_F(WiringTest, DescriptionHintOnlyWhenTheTextIsClipped) {
    F().ledAdapterDescription->setText("eth0");
    EXPECT_TRUE(F().ledAdapterDescription->toolTip().isEmpty());
    // Four times 30 characters make 120, too wide for the box, so the whole text moves into the
    // tool tip as soon as it is set.
    const QString longText = QString("Very long adapter description ").repeated(4);
    F().ledAdapterDescription->setText(longText);
    EXPECT_EQ(F().ledAdapterDescription->toolTip(), longText);
}

// The expected date comes from the system locale's short format and not from a fixed string. The
// later time must begin with exactly that date and add the seconds, without naming a time zone.
TEST(DateTimeTextTest, LeavesOutTheTimeAtMidnightAndNoZone) {
    const QDateTime midnight(QDate(2026, 3, 1), QTime(0, 0));
    const QDateTime later(QDate(2026, 3, 1), QTime(0, 0, 1));
    EXPECT_EQ(DateTimeText(midnight),
              QLocale::system().toString(midnight.date(), QLocale::ShortFormat));
    EXPECT_TRUE(DateTimeText(later).startsWith(DateTimeText(midnight) + u' '));
    EXPECT_TRUE(DateTimeText(later).contains("00:00:01")) << DateTimeText(later).toStdString();
    EXPECT_FALSE(DateTimeText(later).contains("UTC")) << DateTimeText(later).toStdString();
}

} // namespace
