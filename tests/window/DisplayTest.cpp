// The display update and the low-speed step.

#include "WindowFixture.h"

#include "UpDown.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLocale>
#include <QPushButton>

namespace {

// Drives a window through scripted interface tables and compares the text in its boxes, the
// low-speed count and the log with fixed expectations. SetUp polls once so that a current record
// exists, then empties the log of what that poll wrote. Most tests then write figures straight
// into that record and call ShowCurrent, so no measuring comes between the input and the text.
// CurrentRecord and LowSpeedCount are shared with the form, so a test must seed them before the
// call it checks.
class DisplayTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        Tables.Rows = {InterfaceRow(3, 0, 0, "  enp0s3 ")};
        Tables.AddAddress(3, Ipv4(192, 168, 1, 5));
        Form->PollInterfaces();
        ClearLog();
    }
};

// Only a rate strictly below the threshold counts: 2999 against 3000 raises the count from 0 to 1,
// while 3000 against 3000 puts it back to 0. With threshold 0 no unsigned rate can be lower, so a
// count of 5 falls to 0.
TEST_F(DisplayTest, LowSpeedStepCountsUpdatesBelowTheThreshold) {
    struct Case {
        const char* name;
        int threshold;
        DWORD inRate;
        bool logCurrentSpeed;
        bool disconnected;
        std::int32_t countBefore;
        std::int32_t countAfter;
        QStringList lines;
    };
    // 2999 / 1024 is 2.929, shown as 2.93 KB.
    const QStringList alert2999 = {"Alert Count : 1", "current Speed is low : 2.93 KB",
                                   "---------------"};
    const Case cases[] = {
        {"just below", 3000, 2999, false, false, 0, 1, alert2999},
        {"at the threshold", 3000, 3000, false, false, 0, 0, {}},
        {"at the threshold resets", 3000, 3000, false, false, 9, 0, {}},
        {"threshold 0 never alerts", 0, 0, false, false, 5, 0, {}},
        {"count keeps growing",
         10000,
         5000,
         false,
         false,
         4,
         5,
         {"Alert Count : 5", "current Speed is low : 4.88 KB", "---------------"}},
        {"current speed logged first",
         3000,
         0,
         true,
         false,
         0,
         1,
         {"current Speed is  : 0.00 B", "Alert Count : 1", "current Speed is low : 0.00 B",
          "---------------"}},
        {"disconnected record still checked", 3000, 2999, false, true, 0, 1, alert2999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLog();
        F().ud1->SetPosition(c.threshold);
        F().checkbox2->setChecked(c.logCurrentSpeed);
        // No later step reconnects the record, which the cases share, so the disconnected case has
        // to stay last.
        if (c.disconnected)
            CurrentRecord->MarkDisconnected();
        // The rate and the count are written after the controls and the marking, because a changed
        // setting can restart the count and a lost interface can read 0.
        CurrentRecord->InRate = c.inRate;
        LowSpeedCount = c.countBefore;

        Form->ShowCurrent(TMainForm::TUpdate::Sample);

        EXPECT_EQ(LowSpeedCount, c.countAfter);
        EXPECT_EQ(LogTexts(), c.lines);

        // A refresh shows the same figures and neither counts nor logs.
        ClearLog();
        Form->ShowCurrent();
        EXPECT_EQ(LowSpeedCount, c.countAfter);
        EXPECT_TRUE(LogTexts().isEmpty());
    }
}

// Sizes are divided by 1024 and the link speed by 1000: 6,000,000,000 bytes are 5.59 GB, but
// 10,000,000 bits are 10.00 Mbps. An average of 1000 is below 1024 and so stays in bytes.
TEST_F(DisplayTest, ShowsEveryFigureOfTheCurrentRecord) {
    TTraffic& r = *CurrentRecord;
    r.InRate = 1536;
    r.InPeak = 1048576;
    r.InAverage = 1000; // the tests run in C.UTF-8: no thousands separator
    r.InSum = 6'000'000'000ull;
    r.OutRate = 0;
    r.OutPeak = 1024;
    r.OutAverage = 512;
    r.OutSum = 1'099'511'627'776ull;
    r.LinkSpeed = 10'000'000;
    // 3725 ticks are 3600 + 120 + 5 seconds, shown as 01:02:05.
    r.SampleTicks = 3725;
    F().ud1->SetPosition(0);

    Form->ShowCurrent();

    const std::pair<QLineEdit*, const char*> expected[] = {
        {F().ledAdapterDescription, "enp0s3"},
        {F().ledMACAddress, "02-00-00-00-00-03"},
        {F().ledSpeed, "10.00 Mbps"},
        {F().ledOctInSec, "1.50 KB"},
        {F().Edit1, "1.50 KB"},
        {F().ledPeakINSec, "1.00 MB"},
        {F().ledAvgINSec, "1000.00 B"},
        {F().ledTotalIN, "5.59 GB"},
        {F().ledOctOUTSec, "0.00 B"},
        {F().ledPeakOUTSec, "1.00 KB"},
        {F().ledAvgOUTSec, "512.00 B"},
        {F().ledTotalOUT, "1.00 TB"},
        {F().ledActiveFor, "01:02:05"},
    };
    for (const auto& [edit, text] : expected)
        EXPECT_EQ(edit->text(), text) << edit->objectName().toStdString();
    const auto startedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(r.StartTime.time_since_epoch());
    EXPECT_EQ(F().ledStartedAt->text(),
              DateTimeText(QDateTime::fromMSecsSinceEpoch(startedMs.count())));
    // Without this check, two empty texts would also pass the comparison above.
    EXPECT_FALSE(F().ledStartedAt->text().isEmpty());
    EXPECT_EQ(F().StatusText->text(), "Connected, Running");
    EXPECT_TRUE(F().FreezeButton->isEnabled());
    EXPECT_FALSE(F().UnFreezeButton->isEnabled());
}

TEST_F(DisplayTest, WithoutCurrentRecordOnlyTheDetailsAreBlanked) {
    CurrentRecord = nullptr;
    LowSpeedCount = 3;
    Form->ShowCurrent();
    // With no record there is no rate to judge, so the count is neither raised nor reset.
    EXPECT_EQ(LowSpeedCount, 3);
    EXPECT_TRUE(F().ledAdapterDescription->text().isEmpty());
    EXPECT_TRUE(F().ledMACAddress->text().isEmpty());
    EXPECT_TRUE(F().ledSpeed->text().isEmpty());
    EXPECT_TRUE(F().StatusText->text().isEmpty());
    EXPECT_TRUE(LogLines().isEmpty());
}

TEST_F(DisplayTest, ChangingASettingRestartsTheCount) {
    for (TUpDown* arrows : {F().ud1, F().ud2}) {
        // Seeded again for the second arrows, since the first step has already brought the count
        // to 0.
        LowSpeedCount = 6;
        arrows->Step(+1);
        EXPECT_EQ(LowSpeedCount, 0) << arrows->objectName().toStdString();
    }
}

// One second decides the form: 00:00:00 gives the date alone, 00:00:01 gives the same date, a
// space and the time with its seconds.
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
