// The commands of the detail view.

#include "WindowFixture.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QWindow>

namespace {

// Presses the detail view's buttons against scripted interface tables and checks what becomes of
// the records, tabs, list, fields and log. A test sets Tables.Rows, then runs
// Form->PollInterfaces() so that the form takes the rows in; a click afterwards acts on
// CurrentRecord. An interface dropped from the rows counts as gone only after a further pass, so
// every removal of a record here is preceded by two passes.
class CommandsTest : public WindowTest {
protected:
    // Three interfaces, the record of index `vanishing` gone on the second pass.
    void ThreeRecordsOneGone(DWORD vanishing) {
        Tables.Rows = {InterfaceRow(1), InterfaceRow(2), InterfaceRow(3)};
        for (DWORD i = 1; i <= 3; ++i)
            Tables.AddAddress(i, Ipv4(10, 0, 0, int(i)));
        Form->PollInterfaces();
        // Only the row goes, its address stays in the tables. The record keeps its tab after the
        // second pass, until Remove takes it out.
        std::erase_if(Tables.Rows, [&](const MIB_IFROW& row) { return row.dwIndex == vanishing; });
        Form->PollInterfaces();
    }
    // In tab order, so a comparison checks the order of the records as well as which are left.
    QList<DWORD> RosterIndexes() {
        QList<DWORD> indexes;
        for (int i = 0; i < Tabs().Count(); ++i)
            indexes << Tabs().Record(i)->IfIndex;
        return indexes;
    }
};

TEST_F(CommandsTest, PauseAndResumeSwitchSamplingAndTheButtons) {
    Tables.Rows = {InterfaceRow(1, 100, 100)};
    Form->PollInterfaces();
    TTraffic* r = CurrentRecord;

    F().FreezeButton->click();
    EXPECT_FALSE(r->IsRunning);
    EXPECT_FALSE(F().FreezeButton->isEnabled());
    EXPECT_TRUE(F().UnFreezeButton->isEnabled());

    // Were the paused pass to read the counter, InLast would go from 100 to 5100.
    Tables.Rows[0].dwInOctets += 5000;
    Form->PollInterfaces();
    EXPECT_EQ(r->SampleTicks, 1u);
    EXPECT_EQ(r->InRate, 0u) << "a paused record only counts ticks";
    EXPECT_EQ(r->InLast, 100u);

    F().UnFreezeButton->click();
    EXPECT_TRUE(r->IsRunning);
    EXPECT_TRUE(F().FreezeButton->isEnabled());
    EXPECT_FALSE(F().UnFreezeButton->isEnabled());
}

TEST_F(CommandsTest, ResetRestartsTheStatisticsAndTheCountWithoutCountingItself) {
    Tables.Rows = {InterfaceRow(1, 0, 0)};
    Form->PollInterfaces();
    TTraffic* r = CurrentRecord;
    // The first pass only met the interface, so these three are the measured ones: 8000 bytes
    // each, average 8000.
    for (int i = 0; i < 3; ++i) {
        Tables.Rows[0].dwInOctets += 8000;
        Form->PollInterfaces();
    }
    ASSERT_EQ(r->InAverage, 8000u);
    ClearLog();
    LowSpeedCount = 42;

    F().ClearCountersButton->click();

    EXPECT_EQ(r->InSum, 0u);
    EXPECT_EQ(r->InPeak, 0u);
    EXPECT_EQ(r->SampleTicks, 0u);
    EXPECT_EQ(r->InAverage, 8000u) << "averages keep their value until the next sample";
    EXPECT_EQ(F().ledTotalIN->text(), "0.00 B");
    EXPECT_EQ(F().ledActiveFor->text(), "00:00:00");
    // The reset's own update took no sample: it restarts the count and leaves
    // counting to the next pass.
    EXPECT_EQ(LowSpeedCount, 0);
    EXPECT_TRUE(LogTexts().isEmpty()) << LogTexts().join('\n').toStdString();

    // No bytes were added since the reset, so this pass measures 0 B, the first low second of the
    // new count.
    Form->PollInterfaces();
    EXPECT_EQ(LowSpeedCount, 1);
    EXPECT_EQ(LogTexts(),
              QStringList({"Alert Count : 1", "current Speed is low : 0.00 B", "---------------"}));
}

TEST_F(CommandsTest, WithoutCurrentRecordTheCommandsChangeNothing) {
    LowSpeedCount = 5;
    for (QPushButton* button : {F().FreezeButton, F().UnFreezeButton, F().RemoveInactiveButton})
        button->click();
    EXPECT_EQ(LowSpeedCount, 5);
    // Clicked apart from the others because it zeroes the count even with no record.
    F().ClearCountersButton->click();
    EXPECT_EQ(LowSpeedCount, 0);
    EXPECT_EQ(CurrentRecord, nullptr);
    EXPECT_TRUE(LogLines().isEmpty());
}

TEST_F(CommandsTest, RemoveTakesOutTheGoneRecordAndSelectsTheOneBefore) {
    struct Case {
        DWORD removed;
        QList<DWORD> left;
        DWORD current;
    };
    // The selection keeps its number, limited to the new last tab, then moves
    // one tab back, wrapping to the last.
    const Case cases[] = {{1, {2, 3}, 3}, {2, {1, 3}, 1}, {3, {1, 2}, 1}};
    // Removing 1 leaves the selection on tab 0, and one back wraps to tab 1, index 3. Removing 3
    // limits tab 2 to tab 1, and one back is tab 0, index 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        // The old form is destroyed before the next is built, so two never exist together and each
        // case starts with an empty roster.
        Form.reset();
        Form = std::make_unique<TMainForm>();
        // The helper replaces the rows but adds to the addresses, which would pile up from case to
        // case.
        Tables.Addresses.clear();
        ThreeRecordsOneGone(c.removed);
        // Remove acts on the current record, so the gone one is selected first; index 1 sits on
        // tab 0.
        Tabs().SetTabIndex(int(c.removed) - 1);
        ASSERT_EQ(CurrentRecord->IfIndex, c.removed);

        F().RemoveInactiveButton->click();

        EXPECT_EQ(RosterIndexes(), c.left);
        EXPECT_EQ(ListCaptions().size(), 2);
        EXPECT_FALSE(ListCaptions().contains(QString(" 10.  0.  0.  %1").arg(c.removed)));
        ASSERT_NE(CurrentRecord, nullptr);
        EXPECT_EQ(CurrentRecord->IfIndex, c.current);
        EXPECT_EQ(Tabs().Record(Tabs().TabIndex()), CurrentRecord);
    }
}

TEST_F(CommandsTest, RemoveLeavingOneRecordMakesItCurrentWithoutDuplicates) {
    Tables.Rows = {InterfaceRow(1), InterfaceRow(2)};
    Tables.AddAddress(1, Ipv4(10, 0, 0, 1));
    Tables.AddAddress(2, Ipv4(10, 0, 0, 2));
    Form->PollInterfaces();
    Tables.Rows.pop_back();
    Form->PollInterfaces();
    ASSERT_EQ(CurrentRecord->IfIndex, 2u);

    F().RemoveInactiveButton->click();

    ASSERT_EQ(RosterIndexes(), QList<DWORD>({1}));
    EXPECT_EQ(CurrentRecord, Tabs().Record(0));
    EXPECT_EQ(F().StatusText->text(), "Connected, Running");
    // A further pass meets interface 1 again and must match it to the record that stayed; a second
    // record would show as {1, 1}.
    Form->PollInterfaces();
    EXPECT_EQ(RosterIndexes(), QList<DWORD>({1}));
    EXPECT_EQ(ListCaptions(), QStringList({" 10.  0.  0.  1"}));
    // Three passes give two ticks: the one that met the interface counts none, nor does the
    // removal.
    EXPECT_EQ(Tabs().Record(0)->SampleTicks, 2u) << "the remaining record is still sampled";
}

TEST_F(CommandsTest, RemoveOfTheLastRecordBlanksTheDetails) {
    Tables.Rows = {InterfaceRow(1)};
    Form->PollInterfaces();
    Tables.Rows.clear();
    Form->PollInterfaces();

    F().RemoveInactiveButton->click();

    EXPECT_EQ(Tabs().Count(), 0);
    EXPECT_EQ(F().ListBox1->count(), 0);
    EXPECT_EQ(CurrentRecord, nullptr);
    EXPECT_TRUE(F().StatusText->text().isEmpty());
}

TEST_F(CommandsTest, RemoveKeepsAConnectedRecord) {
    Tables.Rows = {InterfaceRow(1), InterfaceRow(2)};
    Form->PollInterfaces();
    // Called directly because click() does nothing on a disabled button: the handler itself has to
    // spare a connected record.
    Form->RemoveInactiveButtonClick();
    EXPECT_EQ(RosterIndexes(), QList<DWORD>({1, 2}));
    EXPECT_EQ(CurrentRecord->IfIndex, 2u);
}

TEST_F(CommandsTest, StayOnTopTogglesTheSameWindow) {
    Form->show();
    // Kept for the comparison at the end: the flag must change on this window, not on one created
    // in its place.
    QWindow* window = Form->windowHandle();
    ASSERT_NE(window, nullptr);
    F().cbOnTop->setChecked(true);
    EXPECT_TRUE(window->flags() & Qt::WindowStaysOnTopHint);
    F().cbOnTop->setChecked(false);
    EXPECT_FALSE(window->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(Form->windowHandle(), window);
}

TEST_F(CommandsTest, DescriptionHintOnlyWhenTheTextIsClipped) {
    F().ledAdapterDescription->setText("eth0");
    EXPECT_TRUE(F().ledAdapterDescription->toolTip().isEmpty());
    // 120 characters. The hint is read straight after setText, with no events run in between, so
    // it must be settled when setText returns.
    const QString longText = QString("Very long adapter description ").repeated(4);
    F().ledAdapterDescription->setText(longText);
    EXPECT_EQ(F().ledAdapterDescription->toolTip(), longText);
}

} // namespace
