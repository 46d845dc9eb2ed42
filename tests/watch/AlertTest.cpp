// The alert at the end of the count: the notification, the sound and the
// power-off, each asked of the desktop as often as its rule says.

#include "WatchFixture.h"

namespace {

using Strings = std::vector<std::string>;

// An idle interface watched with "Active Alert After" at 10 and "Shutdown"
// ticked, sampling running.
class AlertTest : public WatchTest {
protected:
    void SetUp() override {
        WatchTest::SetUp();
        Tables.Rows = {InterfaceRow(2, 0, 0, "veth0")};
        Tables.AddAddress(2, Ipv4(10, 9, 8, 7));
        View.AlertAfter = "10";
        View.Shutdown = true;
        // The action at once; the countdown before it has tests of its own.
        Watch->SetActionDelay(std::chrono::seconds(0));
        Watch->Start();
        Tick();
        View.Log.clear();
        Desktop.Calls.clear();
    }
};

// The power-off is asked once a run: later low seconds only sound again, and a
// new run (the speed was back above the threshold in between) asks again.
TEST_F(AlertTest, TenthLowUpdateSoundsAndPowersOffOnceARun) {
    for (int update = 1; update <= 9; ++update)
        Tick();
    EXPECT_EQ(Count(), 9);
    EXPECT_EQ(Desktop.SoundsPlayed, 0);
    EXPECT_TRUE(Desktop.Calls.empty());
    EXPECT_TRUE(Desktop.Notices.empty());

    View.Log.clear();
    Tick();
    EXPECT_EQ(View.LogTexts(), Strings({"Alert Count : 10", "current Speed is low : 0.00 B",
                                        "---------------", "Powering off the computer now"}));
    EXPECT_EQ(Desktop.SoundsPlayed, 1);
    EXPECT_EQ(Desktop.Calls, Strings({"may poweroff", "poweroff"}));
    ASSERT_EQ(Desktop.Notices.size(), 1u);
    EXPECT_EQ(Desktop.Notices[0].Summary, "Low download speed on veth0 (10.9.8.7)");
    EXPECT_EQ(Desktop.Notices[0].Body, "The download speed stayed below 3000.00 B/s "
                                       "for 10 s. The computer is powering off.");

    for (int update = 11; update <= 13; ++update)
        Tick();
    EXPECT_EQ(Count(), 13);
    EXPECT_EQ(Desktop.SoundsPlayed, 4) << "every low update past the alert sounds";
    EXPECT_EQ(Desktop.Count("poweroff"), 1) << "accepted once, not asked again";
    EXPECT_EQ(Desktop.Notices.size(), 1u) << "one notification a run";

    Tables.Rows[0].dwInOctets += 5000;
    Tick();
    EXPECT_EQ(Count(), 0);
    for (int update = 1; update <= 10; ++update)
        Tick();
    EXPECT_EQ(Desktop.Count("poweroff"), 2) << "a new run asks again";
    EXPECT_EQ(Desktop.Notices.size(), 2u);
}

TEST_F(AlertTest, WithoutShutdownOnlyTheSoundPlaysAndTheNotificationSaysSo) {
    View.Shutdown = false;
    Watch->ShutdownChanged();
    Desktop.Calls.clear();
    for (int update = 1; update <= 10; ++update)
        Tick();
    EXPECT_EQ(Desktop.SoundsPlayed, 1);
    EXPECT_TRUE(Desktop.Calls.empty());
    ASSERT_EQ(Desktop.Notices.size(), 1u);
    EXPECT_EQ(Desktop.Notices[0].Body, "The download speed stayed below 3000.00 B/s for 10 s.");
    // A notification that could not be shown comes back as one line.
    View.Log.clear();
    Desktop.Notices[0].OnFailure("No desktop notification shown: nobody listens");
    EXPECT_EQ(View.LogTexts(), Strings({"No desktop notification shown: nobody listens"}));
}

// A refused power-off ends the update where it failed and stops sampling; the
// reason reaches the event log.
TEST_F(AlertTest, RefusedPowerOffIsLoggedAndStopsSampling) {
    struct Case {
        const char* name;
        const char* privilegeRefusal;
        const char* powerOffFailure;
        Strings calls;
    };
    const Case cases[] = {
        {"permission refused", "Power-off refused: no", "", {"may poweroff", "unlock"}},
        {"power-off refused",
         "",
         "Power-off refused: access denied",
         {"may poweroff", "poweroff", "unlock"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // A refused permission is known before the notification goes out: it
        // does not say the computer is powering off.
        Desktop.PrivilegeRefusal = c.privilegeRefusal;
        Desktop.PowerOffFailure = c.powerOffFailure;
        for (int update = 1; update <= 9; ++update)
            Tick();
        const std::string peakBefore = View.Text(TField::InPeak);
        Current()->InPeak = 123456; // would show after the alert step
        View.Log.clear();

        Tick();

        EXPECT_EQ(Desktop.SoundsPlayed, 1) << "the sound comes before the power-off";
        Strings lines = {"Alert Count : 10", "current Speed is low : 0.00 B", "---------------"};
        if (*c.powerOffFailure != '\0')
            lines.push_back("Powering off the computer now");
        lines.push_back(*c.privilegeRefusal != '\0' ? c.privilegeRefusal : c.powerOffFailure);
        EXPECT_EQ(View.LogTexts(), lines);
        EXPECT_EQ(View.Text(TField::InPeak), peakBefore) << "fields after the alert step stay";
        EXPECT_FALSE(Watch->Sampling()) << "sampling stops";
        // Sampling has stopped, and the sleep lock with it.
        EXPECT_EQ(Desktop.Calls, c.calls);
        Desktop = TFakeDesktop();
    }
}

TEST_F(AlertTest, AMissingSoundIsLoggedOnceUntilOneTurnsUp) {
    Desktop.Sound = "";
    for (int update = 1; update <= 12; ++update)
        Tick();
    const Strings missing = {"No alert sound: no alert.wav in /work, /usr/share/dunvelo"};
    Strings others;
    int said = 0;
    for (const std::string& text : View.LogTexts())
        said += text == missing[0];
    EXPECT_EQ(said, 1);
    EXPECT_EQ(Desktop.SoundsPlayed, 0);
    EXPECT_EQ(Desktop.Count("poweroff"), 1) << "the power-off does not wait for a sound";

    Desktop.Sound = "alert.wav";
    Tick();
    EXPECT_EQ(Desktop.SoundsPlayed, 1);
    Desktop.Sound = "";
    View.Log.clear();
    Tick();
    EXPECT_EQ(View.LogTexts().back(), missing[0]) << "gone again, said again";
}

// The lock is held exactly while sampling runs with "Shutdown" ticked, and a
// lock that cannot be taken costs one line.
TEST_F(AlertTest, SleepLockFollowsSamplingAndShutdown) {
    EXPECT_TRUE(Desktop.LockHeld);
    View.Shutdown = false;
    Watch->ShutdownChanged();
    EXPECT_FALSE(Desktop.LockHeld);
    View.Shutdown = true;
    Watch->ShutdownChanged();
    EXPECT_TRUE(Desktop.LockHeld);
    Watch->ShutdownChanged();
    EXPECT_EQ(Desktop.Count("lock"), 1) << "asked only when wanted anew";

    View.Shutdown = false;
    Watch->ShutdownChanged();
    Desktop.LockFailure = "Cannot keep the computer awake: no login manager";
    View.Log.clear();
    View.Shutdown = true;
    Watch->ShutdownChanged();
    Tick();
    Tick();
    Strings lines = View.LogTexts();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), Desktop.LockFailure), 1);
    EXPECT_TRUE(Watch->Sampling()) << "the watch goes on";
}

} // namespace
