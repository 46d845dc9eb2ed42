// The display update and the low-speed step.

#include "WatchFixture.h"

namespace {

using Strings = std::vector<std::string>;

// Starts each test with one polled interface, index 3 with an IPv4 address, so that Current() has
// a record whose figures a test can overwrite before it calls ShowCurrent.
class DisplayTest : public WatchTest {
protected:
    void SetUp() override {
        WatchTest::SetUp();
        // The blanks around the name matter: ShowsEveryFigureOfTheCurrentRecord expects the bare
        // "enp0s3".
        Tables.Rows = {InterfaceRow(3, 0, 0, "  enp0s3 ")};
        Tables.AddAddress(3, Ipv4(192, 168, 1, 5));
        Poll();
        // Drops what the first poll logged, as the tests compare the whole log or expect it to be
        // empty.
        View.Log.clear();
    }
};

// Each case sets threshold, rate and count, runs one Sample update and compares count and log. The
// comparison is strict: 2999 against 3000 adds one, while 3000 sets a count of 9 back to 0. With
// threshold 0 no rate can be lower, so a count of 5 is reset too.
TEST_F(DisplayTest, LowSpeedStepCountsUpdatesBelowTheThreshold) {
    struct Case {
        const char* name;
        const char* threshold;
        DWORD inRate;
        bool logCurrentSpeed;
        bool disconnected;
        std::int32_t countBefore;
        std::int32_t countAfter;
        Strings lines;
    };
    // The threshold is in bytes, the logged rate in steps of 1024: 2999 / 1024 = 2.93 KB.
    const Strings alert2999 = {"Alert Count : 1", "current Speed is low : 2.93 KB",
                               "---------------"};
    const Case cases[] = {
        {"just below", "3000", 2999, false, false, 0, 1, alert2999},
        {"at the threshold", "3000", 3000, false, false, 0, 0, {}},
        {"at the threshold resets", "3000", 3000, false, false, 9, 0, {}},
        {"threshold 0 never alerts", "0", 0, false, false, 5, 0, {}},
        {"count keeps growing",
         "10000",
         5000,
         false,
         false,
         4,
         5,
         {"Alert Count : 5", "current Speed is low : 4.88 KB", "---------------"}},
        {"current speed logged first",
         "3000",
         0,
         true,
         false,
         0,
         1,
         {"current Speed is  : 0.00 B", "Alert Count : 1", "current Speed is low : 0.00 B",
          "---------------"}},
        {"disconnected record still checked", "3000", 2999, false, true, 0, 1, alert2999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View.Log.clear();
        View.LowSpeed = c.threshold;
        View.LogSpeed = c.logCurrentSpeed;
        // Nothing reconnects the record, which all cases share, so the disconnected case has to
        // stay last.
        if (c.disconnected)
            Current()->MarkDisconnected();
        Current()->InRate = c.inRate;
        Watch->LowSpeedCount = c.countBefore;

        Watch->ShowCurrent(TWatch::TUpdate::Sample);

        EXPECT_EQ(Count(), c.countAfter);
        EXPECT_EQ(View.LogTexts(), c.lines);
        // The lines of one update share one stamp.
        for (const std::string& line : View.Log)
            EXPECT_EQ(line.substr(0, line.find(" : ")),
                      View.Log.front().substr(0, line.find(" : ")));

        // A refresh shows the same figures and neither counts nor logs.
        View.Log.clear();
        // Without the Sample argument the rate may still be below the threshold, yet the count
        // must stay: 5 remains 5.
        Watch->ShowCurrent();
        EXPECT_EQ(Count(), c.countAfter);
        EXPECT_TRUE(View.Log.empty());
    }
}

TEST_F(DisplayTest, SettingsThatAreNoIntegersAreReported) {
    // The last text is all digits but exceeds the 32-bit range, which ends at 2147483647.
    for (const char* text : {"3,000", "", "abc", "12x", "99999999999"}) {
        SCOPED_TRACE(text);
        View.LowSpeed = text;
        try {
            Watch->ShowCurrent(TWatch::TUpdate::Sample);
            // Reached only when nothing was thrown; it records the failure and lets the loop go on
            // to the next text.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      std::string("'") + text + "' is not a valid integer value");
        }
    }
    // Blanks around the number are accepted, unlike the separator or trailing letter above.
    View.LowSpeed = " 3000 ";
    EXPECT_NO_THROW(Watch->ShowCurrent(TWatch::TUpdate::Sample));
}

TEST_F(DisplayTest, ShowsEveryFigureOfTheCurrentRecord) {
    TTraffic& r = *Current();
    r.InRate = 1536;
    r.InPeak = 1048576;
    r.InAverage = 1000; // the tests run in C.UTF-8: no thousands separator
    // More than 32 bits can hold, so a truncated sum would show: 6000000000 / 1024^3 = 5.59 GB.
    r.InSum = 6'000'000'000ull;
    r.OutRate = 0;
    r.OutPeak = 1024;
    r.OutAverage = 512;
    r.OutSum = 1'099'511'627'776ull;
    // Link speed is scaled by 1000, not 1024, hence 10.00 Mbps.
    r.LinkSpeed = 10'000'000;
    // 3725 = 1 * 3600 + 2 * 60 + 5, shown as 01:02:05.
    r.SampleTicks = 3725;

    Watch->ShowCurrent();

    const std::pair<TField, const char*> expected[] = {
        {TField::AdapterDescription, "enp0s3"},
        {TField::MacAddress, "02-00-00-00-00-03"},
        {TField::LinkSpeed, "10.00 Mbps"},
        {TField::InRate, "1.50 KB"},
        {TField::CurrentSpeed, "1.50 KB"},
        {TField::InPeak, "1.00 MB"},
        {TField::InAverage, "1000.00 B"},
        {TField::InTotal, "5.59 GB"},
        {TField::OutRate, "0.00 B"},
        {TField::OutPeak, "1.00 KB"},
        {TField::OutAverage, "512.00 B"},
        {TField::OutTotal, "1.00 TB"},
        {TField::ActiveFor, "01:02:05"},
        {TField::Status, "Connected, Running"},
    };
    for (const auto& [field, text] : expected)
        EXPECT_EQ(View.Text(field), text) << int(field);
    EXPECT_EQ(View.Text(TField::StartedAt), Clock.DateTimeText(r.StartTime));
    EXPECT_TRUE(View.Enabled[TButton::Pause]);
    EXPECT_FALSE(View.Enabled[TButton::Resume]);
    EXPECT_TRUE(View.Visible[TButton::Pause]);
    EXPECT_FALSE(View.Visible[TButton::RemoveInactive]);
}

TEST_F(DisplayTest, WithoutCurrentRecordOnlyTheDetailsAreBlanked) {
    Watch->CurrentRecord = nullptr;
    // A count other than 0 shows that the update neither raises nor resets it when there is no
    // record.
    Watch->LowSpeedCount = 3;
    Watch->ShowCurrent(TWatch::TUpdate::Sample);
    EXPECT_EQ(Count(), 3);
    for (TField field :
         {TField::AdapterDescription, TField::MacAddress, TField::LinkSpeed, TField::Status})
        EXPECT_TRUE(View.Text(field).empty()) << int(field);
    EXPECT_TRUE(View.Tabs.empty()) << "the roster's strip is emptied";
    EXPECT_EQ(View.Items.size(), 1u) << "the list keeps its item";
    EXPECT_TRUE(View.Log.empty());
}

TEST_F(DisplayTest, ChangingASettingRestartsTheCount) {
    Watch->LowSpeedCount = 6;
    Watch->SettingChanging();
    EXPECT_EQ(Count(), 0);
}

} // namespace
