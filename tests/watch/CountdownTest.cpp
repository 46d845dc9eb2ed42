// The countdown before the alert's action: what starts it, what the user sees
// and hears of it, every way of stopping it, and the action at zero, once,
// with the events file on disk first.

#include "TempDir.h"
#include "TestFiles.h"
#include "WatchFixture.h"

#include <algorithm>
#include <chrono>

namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

bool Has(const Strings& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// An idle interface watched with "Active Alert After" at 10, "Shutdown" ticked
// and the countdown at its default, sampling running, one pass a second.
class CountdownTest : public WatchTest {
protected:
    void SetUp() override {
        WatchTest::SetUp();
        Tables.Rows = {InterfaceRow(2, 0, 0, "veth0")};
        View.AlertAfter = "10";
        View.Shutdown = true;
        Watch->Start();
        Tick();
        Desktop.Calls.clear();
    }
    // One pass a second later.
    void Second() {
        Clock.Advance(1000ms);
        Tick();
    }
    // Passes up to the alert.
    void ToTheAlert() {
        for (int update = 1; update <= 10; ++update)
            Second();
    }
};

TEST_F(CountdownTest, TheAlertAsksAtOnceThenCountsDownSixtySecondsToOneAction) {
    ToTheAlert();
    EXPECT_EQ(Desktop.Calls, Strings({"may poweroff"})) << "the permission step at once";
    EXPECT_TRUE(Watch->CountdownRunning());
    const std::string line =
        "Power-off in 60 s: untick Shutdown or press Cancel to keep the computer on";
    EXPECT_TRUE(Has(View.LogTexts(), line));
    EXPECT_EQ(View.CountdownSeconds, 60);
    EXPECT_EQ(View.CountdownCaption, "Cancel\npower-off\nin 60 s");
    EXPECT_EQ(View.CountdownName, "Cancel power-off, 60 s left");
    ASSERT_EQ(Desktop.Notices.size(), 1u);
    EXPECT_EQ(Desktop.Notices[0].Body, "The download speed stayed below 3000.00 B/s "
                                       "for 10 s. Powering off in 60 s.");
    EXPECT_TRUE(Desktop.Notices[0].OnCancel) << "the notification carries Cancel";
    EXPECT_EQ(Desktop.Notices[0].Lifetime, 60s);
    EXPECT_TRUE(Has(Desktop.JournalLines, line));
    EXPECT_EQ(Desktop.JournalLines.front(),
              "Alert: the download speed stayed below 3000.00 B/s for 10 updates");

    // The low seconds go on as before: the sound, the lines, the count.
    const int sounds = Desktop.SoundsPlayed;
    for (int second = 1; second <= 59; ++second) {
        Second();
        ASSERT_EQ(View.CountdownSeconds, 60 - second) << second;
    }
    EXPECT_EQ(Desktop.SoundsPlayed, sounds + 59);
    EXPECT_EQ(Count(), 69);
    EXPECT_EQ(Desktop.Count("poweroff"), 0) << "not before 60 s";
    EXPECT_TRUE(Desktop.LockHeld) << "the computer is kept awake through the countdown";

    Second();
    EXPECT_EQ(Desktop.Count("poweroff"), 1) << "at zero, within a tick";
    EXPECT_FALSE(Watch->CountdownRunning());
    EXPECT_EQ(View.CountdownSeconds, -1);
    EXPECT_TRUE(Has(View.LogTexts(), "Powering off the computer now"));
    EXPECT_TRUE(Has(Desktop.JournalLines, "Powering off the computer now"));
    for (int second = 1; second <= 70; ++second)
        Second();
    EXPECT_EQ(Desktop.Count("poweroff"), 1) << "once";
    EXPECT_EQ(Desktop.Count("may poweroff"), 1);
}

// A pass that comes late still acts at the deadline, not a whole second later.
TEST_F(CountdownTest, ActsAtTheFirstPassAtOrPastZero) {
    ToTheAlert();
    Clock.Advance(59'500ms);
    Tick();
    EXPECT_EQ(View.CountdownSeconds, 1) << "half a second left reads 1 s";
    EXPECT_EQ(Desktop.Count("poweroff"), 0);
    Clock.Advance(500ms);
    Tick();
    EXPECT_EQ(Desktop.Count("poweroff"), 1);
}

TEST_F(CountdownTest, EveryWayOfStoppingItKeepsTheComputerOnForTheRun) {
    struct Case {
        const char* why;
        std::function<void()> stop;
        bool runGoesOn; // the low seconds go on after it
    };
    const Case cases[] = {
        {"Cancel pressed in the window", [this] { Watch->CancelCountdown(); }, true},
        {"Cancel pressed in the notification", [this] { Desktop.Notices.back().OnCancel(); }, true},
        {"Shutdown unticked",
         [this] {
             View.Shutdown = false;
             Watch->ShutdownChanged();
         },
         true},
        {"the download came back (4.88 KB)",
         [this] {
             Tables.Rows[0].dwInOctets += 5000;
             Second();
         },
         false},
        {"the count started again",
         [this] {
             Watch->PickListItem(0);
             Second();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        ToTheAlert();
        for (int second = 1; second <= 20; ++second)
            Second();
        ASSERT_TRUE(Watch->CountdownRunning());
        const int withdrawn = Desktop.Withdrawn;

        c.stop();

        EXPECT_FALSE(Watch->CountdownRunning());
        EXPECT_EQ(View.CountdownSeconds, -1);
        const std::string line = std::string("Power-off cancelled: ") + c.why;
        const Strings texts = View.LogTexts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), line), 1);
        EXPECT_TRUE(Has(Desktop.JournalLines, line));
        EXPECT_GT(Desktop.Withdrawn, withdrawn) << "the notification's Cancel no longer applies";

        // Nothing more in this run, however long the low seconds go on.
        if (c.runGoesOn) {
            View.Shutdown = true;
            Watch->ShutdownChanged();
        }
        for (int second = 1; second <= 70 && c.runGoesOn; ++second)
            Second();
        EXPECT_EQ(Desktop.Count("poweroff"), 0);
        EXPECT_EQ(Desktop.Count("may poweroff"), 1);
        Desktop = TFakeDesktop();
    }
}

// A new run after a stop counts down again.
TEST_F(CountdownTest, ANewRunCountsDownAgain) {
    ToTheAlert();
    Tables.Rows[0].dwInOctets += 5000;
    Second();
    ASSERT_FALSE(Watch->CountdownRunning());
    ToTheAlert();
    EXPECT_TRUE(Watch->CountdownRunning());
    EXPECT_EQ(Desktop.Count("may poweroff"), 2);
}

TEST_F(CountdownTest, ARefusalIsOneLineAndNoCountdown) {
    Desktop.PrivilegeRefusal = "Power-off refused by the login manager: it answered \"no\"";
    ToTheAlert();
    EXPECT_FALSE(Watch->CountdownRunning());
    EXPECT_EQ(View.CountdownSeconds, -1);
    EXPECT_EQ(View.LogTexts().back(), Desktop.PrivilegeRefusal);
    EXPECT_FALSE(Watch->Sampling());
    ASSERT_EQ(Desktop.Notices.size(), 1u);
    EXPECT_EQ(Desktop.Notices[0].Body, "The download speed stayed below 3000.00 B/s for 10 s.");
    EXPECT_FALSE(Desktop.Notices[0].OnCancel);
}

// "Shutdown" ticked after the alert: the countdown starts with the next low
// second, and a notification announces it with its Cancel.
TEST_F(CountdownTest, ShutdownTickedLateStartsTheCountdownThen) {
    View.Shutdown = false;
    Watch->ShutdownChanged();
    ToTheAlert();
    Second();
    EXPECT_FALSE(Watch->CountdownRunning());
    ASSERT_EQ(Desktop.Notices.size(), 1u);
    View.Shutdown = true;
    Watch->ShutdownChanged();
    Second();
    EXPECT_TRUE(Watch->CountdownRunning());
    ASSERT_EQ(Desktop.Notices.size(), 2u);
    EXPECT_TRUE(Desktop.Notices[1].OnCancel);
}

TEST_F(CountdownTest, TheActionChosenIsNamedAndTaken) {
    struct Case {
        TAlertAction action;
        const char* name;
        const char* line;
        const char* body;
        const char* caption;
        const char* now;
    };
    const Case cases[] = {
        {TAlertAction::Suspend, "suspend",
         "Suspend in 120 s: untick Shutdown or press Cancel to keep the computer on",
         "Suspending in 120 s.", "Cancel\nsuspend\nin 120 s", "Suspending the computer now"},
        {TAlertAction::Hibernate, "hibernate",
         "Hibernation in 120 s: untick Shutdown or press Cancel to keep the computer on",
         "Hibernating in 120 s.", "Cancel\nhibernation\nin 120 s", "Hibernating the computer now"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Watch->SetAction(c.action);
        Watch->SetActionDelay(120s);
        ToTheAlert();
        EXPECT_EQ(Desktop.Calls, Strings({std::string("may ") + c.name}));
        EXPECT_TRUE(Has(View.LogTexts(), c.line));
        EXPECT_NE(Desktop.Notices.back().Body.find(c.body), std::string::npos)
            << Desktop.Notices.back().Body;
        EXPECT_EQ(View.CountdownCaption, c.caption);
        Clock.Advance(120s);
        Tick();
        EXPECT_EQ(Desktop.Calls, Strings({std::string("may ") + c.name, c.name}));
        EXPECT_TRUE(Has(View.LogTexts(), c.now));
        Desktop = TFakeDesktop();
    }
}

// The line that says the computer is going is on disk when the action is asked
// for; a countdown the window takes along is in the file too.
TEST_F(CountdownTest, TheEventsFileHoldsTheLastLineBeforeTheAction) {
    TempDir dir("countdown");
    const std::string path = dir.File("events.log");
    Watch->RecordEventsTo(path);
    Watch->Start(); // the file's opening line
    std::string atAction;
    Desktop.OnAction = [&] { atAction = ReadFile(path); };
    ToTheAlert();
    Clock.Advance(60s);
    Tick();
    ASSERT_EQ(Desktop.Count("poweroff"), 1);
    EXPECT_NE(atAction.find("dunvelo 1.0.0.0 started watching: Set Low Speed 3000.00 B/s, Active "
                            "Alert After 10, Shutdown ticked (poweroff after 60 s)"),
              std::string::npos)
        << atAction;
    EXPECT_NE(atAction.find(" : Alert Count : 10\n"), std::string::npos);
    EXPECT_NE(atAction.find(" : Power-off in 60 s: untick Shutdown"), std::string::npos);
    EXPECT_NE(atAction.find(" : Powering off the computer now\n"), std::string::npos) << atAction;

    // Another run, closed during its countdown.
    Tables.Rows[0].dwInOctets += 5000;
    Second();
    ToTheAlert();
    ASSERT_TRUE(Watch->CountdownRunning());
    Watch->Close();
    EXPECT_NE(ReadFile(path).find(" : Power-off cancelled: the window was closed\n"),
              std::string::npos);
}

// Sampling that stops ends a countdown that could never reach its end.
TEST_F(CountdownTest, SamplingThatStopsEndsTheCountdown) {
    ToTheAlert();
    View.AlertAfter = "x";
    Second();
    EXPECT_FALSE(Watch->Sampling());
    EXPECT_FALSE(Watch->CountdownRunning());
    EXPECT_TRUE(Has(View.LogTexts(), "Power-off cancelled: sampling stopped"));
    EXPECT_EQ(View.LogTexts().back(), "'x' is not a valid integer value");
}

} // namespace
