// "Wait for download": the count begins only once the watched interface has
// received at or above the threshold for three samples in a row, so a Start
// pressed before the download runs cannot end in a power-off.

#include "WatchFixture.h"

#include "TempDir.h"
#include "TestFiles.h"

#include <algorithm>

namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

const std::string Waiting =
    "Waiting for the download to start: the count begins once Current Speed reaches "
    "3000.00 B/s";

// An idle interface watched with "Active Alert After" at 10, "Shutdown" ticked
// with the action at once, and "Wait for download" ticked; Start pressed.
class WaitTest : public WatchTest {
protected:
    void SetUp() override {
        WatchTest::SetUp();
        Tables.Rows = {InterfaceRow(1, 0, 0, "lo"), InterfaceRow(2, 0, 0, "veth0")};
        View.AlertAfter = "10";
        View.Shutdown = true;
        View.WaitForDownload = true;
        Watch->SetActionDelay(0s);
        Watch->Start();
        Second(); // the pass that meets the interfaces measures none of them
    }
    // One second: the clock moves on, then the pass runs.
    void Second(DWORD inBytes = 0) {
        Tables.Rows[1].dwInOctets += inBytes;
        Clock.Advance(1s);
        Tick();
    }
    int Lines(const std::string& text) const {
        const Strings texts = View.LogTexts();
        return static_cast<int>(std::count(texts.begin(), texts.end(), text));
    }
    int LinesStartingWith(const std::string& start) const {
        int count = 0;
        for (const std::string& text : View.LogTexts())
            count += text.rfind(start, 0) == 0 ? 1 : 0;
        return count;
    }
    bool AnySecondCounted() const {
        const TSpeedHistory& history = Watch->History();
        for (std::size_t i = 0; i < history.Count(); ++i)
            if (history[i].Counted)
                return true;
        return false;
    }
};

// Nothing flows for 30 s: no count, no alert, the waiting said once and the
// missing download said once, when an alert would have come. Then a stream:
// two seconds and a slow one do not arm it, three in a row do, and the alert
// comes ten seconds after the stream stops.
TEST_F(WaitTest, TheCountBeginsOnlyOnceTheDownloadHasStarted) {
    for (int second = 1; second <= 30; ++second)
        Second();
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(LinesStartingWith("Alert Count"), 0);
    EXPECT_EQ(Desktop.SoundsPlayed, 0);
    EXPECT_EQ(Desktop.Count("poweroff"), 0);
    EXPECT_TRUE(Desktop.Notices.empty());
    EXPECT_FALSE(AnySecondCounted()) << "the graph shows no second as counted";
    ASSERT_GE(View.LogTexts().size(), 2u);
    EXPECT_EQ(View.LogTexts()[0], Waiting);
    EXPECT_EQ(Lines(Waiting), 1);
    EXPECT_EQ(View.LogTexts()[1],
              "No download has started in 10 s: no alert comes until Current Speed reaches "
              "3000.00 B/s (untick \"Wait for download\" to count from now)");
    EXPECT_EQ(View.LogTexts().size(), 2u) << "both said once";

    View.Log.clear();
    Second(5000);
    Second(5000);
    Second(2999);
    Second(3000);
    Second(8000);
    EXPECT_TRUE(View.Log.empty()) << "two in a row, then a slow second: not yet";
    Second(6144);
    EXPECT_EQ(View.LogTexts(), Strings({"Download started (6.00 KB): the low-speed count begins"}));
    for (int second = 0; second < 6; ++second)
        Second(20'000);
    EXPECT_EQ(Count(), 0);

    for (int second = 1; second <= 9; ++second)
        Second();
    EXPECT_EQ(Count(), 9);
    EXPECT_EQ(Desktop.Count("poweroff"), 0);
    Second();
    EXPECT_EQ(Desktop.Count("poweroff"), 1) << "ten seconds after the stream stopped";
    EXPECT_EQ(Desktop.SoundsPlayed, 1);
}

// A download already running at Start arms at the third measured second.
TEST_F(WaitTest, ADownloadRunningAtStartArmsAtOnce) {
    Second(50'000);
    Second(50'000);
    EXPECT_EQ(Lines("Download started (48.83 KB): the low-speed count begins"), 0);
    Second(50'000);
    EXPECT_EQ(View.LogTexts(),
              Strings({Waiting, "Download started (48.83 KB): the low-speed count begins"}));
    Second();
    EXPECT_EQ(Count(), 1);
}

// Another pick, Resume and a changed setting each wait again, with the same
// line once at the next sample however many changes come before it; a pick
// of the record already watched, and a reset, do not.
TEST_F(WaitTest, APickResumeOrChangedSettingWaitsAgain) {
    const auto arm = [this] {
        for (int second = 0; second < 3; ++second)
            Second(10'000);
        Second();
        ASSERT_EQ(Count(), 1);
        View.Log.clear();
    };
    const struct {
        const char* Name;
        std::function<void()> Change;
        bool WaitsAgain;
    } cases[] = {
        {"another pick",
         [this] {
             Watch->PickListItem(0);
             Watch->PickListItem(1);
         },
         true},
        {"Resume",
         [this] {
             Watch->Pause();
             Watch->Resume();
         },
         true},
        {"changed settings",
         [this] {
             for (int step = 0; step < 5; ++step)
                 Watch->SettingChanging();
         },
         true},
        {"ticked again",
         [this] {
             View.WaitForDownload = false;
             Watch->WaitForDownloadChanged();
             View.WaitForDownload = true;
             Watch->WaitForDownloadChanged();
         },
         true},
        {"the same pick", [this] { Watch->PickListItem(1); }, false},
        {"Reset", [this] { Watch->ResetCounters(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        arm();
        c.Change();
        Second();
        Second();
        if (c.WaitsAgain) {
            EXPECT_EQ(View.LogTexts(), Strings({Waiting})) << "no count, the line once";
            EXPECT_EQ(Count(), 0);
            // Armed again for the next case.
        } else {
            EXPECT_EQ(Lines(Waiting), 0);
            EXPECT_EQ(Count(), 2);
        }
    }
}

// Unticked while it waits, the count runs from the next sample, as without the
// option; ticked during a countdown, the countdown ends.
TEST_F(WaitTest, UntickedItCountsAndTickedItStopsACountdown) {
    Second();
    View.WaitForDownload = false;
    Watch->WaitForDownloadChanged();
    View.Log.clear();
    Watch->SetActionDelay(60s);
    for (int second = 1; second <= 10; ++second)
        Second();
    EXPECT_EQ(Count(), 10);
    EXPECT_EQ(Lines(Waiting), 0);
    ASSERT_TRUE(Watch->CountdownRunning());

    View.WaitForDownload = true;
    Watch->WaitForDownloadChanged();
    Second();
    EXPECT_FALSE(Watch->CountdownRunning());
    EXPECT_EQ(Lines("Power-off cancelled: the count started again"), 1);
    EXPECT_EQ(Count(), 0);
    Clock.Advance(120s);
    Second();
    EXPECT_EQ(Desktop.Count("poweroff"), 0);
}

// The events file's opening line names the option.
TEST_F(WaitTest, TheEventsFileSaysWhetherTheCountWaits) {
    TempDir dir("wait");
    const std::string path = dir.File("events.log");
    for (const bool wait : {true, false}) {
        MakeWatch();
        View.WaitForDownload = wait;
        Watch->RecordEventsTo(path);
        Watch->Start();
        Watch->Close();
        EXPECT_NE(ReadFile(path).find(std::string(", Wait for download ") +
                                      (wait ? "ticked" : "unticked") + ", Log Current speed"),
                  std::string::npos)
            << ReadFile(path);
    }
}

} // namespace
