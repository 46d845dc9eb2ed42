// The settings' one way through every window: what a run starts with reaches
// each control and the watch, the user's changes are kept and saved, the
// command line's values only once changed, "Shutdown" never, and what cannot
// be done or saved is one line in the log.

#include "SettingsFlow.h"
#include "TempDir.h"
#include "TestFiles.h"
#include "WatchFixture.h"

#include <gmock/gmock.h>

namespace {

using ::testing::HasSubstr;
using Strings = std::vector<std::string>;

// The settings controls of a window: what each was last told to show, and the
// flow's requests to save soon. Like a real window, it hands a shown value
// back to the flow as a change.
class TFakeSettingsView : public ISettingsView {
public:
    TSettingsFlow* Flow = nullptr;
    std::vector<std::string> Shown;
    bool ActionOffered = true;
    int SavesAsked = 0;

    void ShowLowSpeed(int shown, TSpeedUnit unit) override {
        Shown.push_back("LowSpeed " + std::to_string(shown) + " " +
                        std::string(SpeedUnitName(unit)));
        Flow->LowSpeedChanged(shown);
    }
    void ShowAlertAfter(int updates) override {
        Shown.push_back("AlertAfter " + std::to_string(updates));
        Flow->AlertAfterChanged(updates);
    }
    void ShowOption(TOption option, bool checked) override {
        const char* const names[] = {"LogSpeed", "Shutdown", "WaitForDownload"};
        Shown.push_back(std::string(names[int(option)]) + (checked ? " on" : " off"));
        Flow->OptionChanged(option, checked);
    }
    void ShowStayOnTop(bool onTop) override {
        Shown.push_back(std::string("StayOnTop ") + (onTop ? "on" : "off"));
    }
    void ShowDetails(bool shown) override {
        Shown.push_back(std::string("Details ") + (shown ? "on" : "off"));
    }
    bool ShowAction(TAlertAction action) override {
        Shown.push_back("Action " + std::string(AlertActionName(action)));
        return ActionOffered;
    }
    void PlaceWindow(int x, int y) override {
        Shown.push_back("Place " + std::to_string(x) + "," + std::to_string(y));
    }
    void SaveSoon() override { ++SavesAsked; }
};

class SettingsFlowTest : public WatchTest {
protected:
    void SetUp() override {
        WatchTest::SetUp();
        FlowOwner = std::make_unique<TSettingsFlow>(SettingsView, *Watch);
        SettingsView.Flow = FlowOwner.get();
    }
    TStartSettings Start(const TSettings& stored, const TSettings& effective) {
        TStartSettings start;
        start.Settings = {stored, effective, {}};
        start.File = File;
        return start;
    }
    std::string Saved() const { return ReadFile(File); }

    TempDir Dir{"flow"};
    std::filesystem::path File = Dir.File("dunvelo.conf");
    TFakeSettingsView SettingsView;
    std::unique_ptr<TSettingsFlow> FlowOwner;
    TSettingsFlow& Flow() { return *FlowOwner; }
};

TEST_F(SettingsFlowTest, ARunsSettingsReachEachControlAndTheWatch) {
    TSettings s;
    s.LowSpeed = 700;
    s.AlertAfter = 40;
    s.LogCurrentSpeed = true;
    s.WaitForDownload = false;
    s.StayOnTop = true;
    s.ShowDetails = true;
    s.Action = TAlertAction::Suspend;
    s.PowerOffDelay = 30;
    s.Interface = "eth1";
    s.WindowX = 5;
    s.WindowY = 6;
    TStartSettings start = Start(s, s);
    start.LogLines = {"Settings: ignored Colour (unknown)"};
    View.Shutdown = true; // what the window's "Shutdown" box shows once told
    Flow().Use(std::move(start), true);

    EXPECT_EQ(SettingsView.Shown, Strings({"LowSpeed 700 B/s", "AlertAfter 40", "LogSpeed on",
                                           "WaitForDownload off", "StayOnTop on", "Details on",
                                           "Action suspend", "Shutdown on", "Place 5,6"}));
    EXPECT_EQ(Watch->Action(), TAlertAction::Suspend);
    EXPECT_EQ(Watch->ActionDelay(), std::chrono::seconds(30));
    EXPECT_EQ(View.LogTexts(), Strings({"Settings: ignored Colour (unknown)"}));
    // The controls' own notifications while the settings went in are no changes.
    EXPECT_EQ(SettingsView.SavesAsked, 0);
    Flow().SaveNow();
    EXPECT_FALSE(std::filesystem::exists(File));

    // The interface watched last takes the watch when it appears.
    Tables.Rows = {InterfaceRow(1, 0, 0, "eth0"), InterfaceRow(2, 0, 0, "eth1"),
                   InterfaceRow(3, 0, 0, "eth2")};
    Poll();
    ASSERT_NE(Current(), nullptr);
    EXPECT_EQ(Current()->Name, "eth1");
    // Without a place kept, the window is left where the desktop puts it.
    SettingsView.Shown.clear();
    Flow().Use(Start({}, {}), false);
    EXPECT_THAT(SettingsView.Shown, ::testing::Not(::testing::Contains(HasSubstr("Place"))));
}

// The user's changes are kept and saved once asked; a value from the command
// line only once its control changes; "Shutdown" never, though the watch hears
// of it at once.
TEST_F(SettingsFlowTest, ChangesAreKeptTheCommandLinesOnlyOnceChangedShutdownNever) {
    Flow().LowSpeedChanged(100); // before Use: reaches nothing
    TSettings stored;
    stored.AlertAfter = 20;
    TSettings effective = stored;
    effective.LowSpeed = 1000; // --below 1000
    Flow().Use(Start(stored, effective), false);
    EXPECT_EQ(Flow().Effective().LowSpeed, 1000);

    Flow().AlertAfterChanged(35);
    Flow().OptionChanged(TOption::LogSpeed, true);
    Flow().StayOnTopChanged(true);
    EXPECT_EQ(SettingsView.SavesAsked, 3);
    Flow().SaveNow();
    std::string saved = Saved();
    EXPECT_THAT(saved, HasSubstr("AlertAfter=35\n"));
    EXPECT_THAT(saved, HasSubstr("LowSpeed=3000\n")) << "the command line's value is not saved";
    EXPECT_THAT(saved, HasSubstr("LogCurrentSpeed=true\n"));
    EXPECT_THAT(saved, HasSubstr("StayOnTop=true\n"));

    View.Shutdown = true;
    Desktop.Calls.clear();
    Watch->Start();
    Flow().OptionChanged(TOption::Shutdown, true);
    EXPECT_EQ(Desktop.Calls, Strings({"lock"})) << "the watch heard of it";
    View.WaitForDownload = false;
    Flow().OptionChanged(TOption::WaitForDownload, false);
    Flow().ActionChanged(TAlertAction::Hibernate);
    EXPECT_EQ(Watch->Action(), TAlertAction::Hibernate);
    Flow().DetailsChanged(true);
    Flow().LowSpeedChanged(1100);
    Flow().Closing(TWindowPlace{40, 30});
    saved = Saved();
    EXPECT_THAT(saved, HasSubstr("LowSpeed=1100\n"));
    EXPECT_THAT(saved, HasSubstr("WaitForDownload=false\n"));
    EXPECT_THAT(saved, HasSubstr("Action=hibernate\n"));
    EXPECT_THAT(saved, HasSubstr("ShowDetails=true\n"));
    EXPECT_THAT(saved, HasSubstr("WindowX=40\nWindowY=30\n"));
    EXPECT_EQ(saved.find("hutdown"), std::string::npos) << saved;
}

// Another unit converts the number shown, exactly where the unit has a step
// for it, else to the nearest step with a line in the log; the kept threshold
// follows, and a threshold that changed starts the count again.
TEST_F(SettingsFlowTest, AnotherUnitConvertsTheThresholdAndSaysWhenItRounds) {
    Flow().Use(Start({}, {}), false);
    const struct {
        TSpeedUnit To;
        int Shown;       // one after the other, from 3000 B/s
        const char* Log; // "" when the threshold stays as it was
    } steps[] = {
        {TSpeedUnit::Kilobytes, 3,
         "Set Low Speed 3000.00 B/s is 2.93 KB/s: rounded to the nearest step, 3.00 KB/s"},
        // Never to 0, which would switch the alert off.
        {TSpeedUnit::Megabytes, 1,
         "Set Low Speed 3.00 KB/s is 0.00 MB/s: rounded to the nearest step, 1.00 MB/s"},
        {TSpeedUnit::Kilobytes, 1024, ""},
        {TSpeedUnit::Bytes, 10000,
         "Set Low Speed 1024.00 KB/s is 1048576.00 B/s: rounded to the nearest step, "
         "10000.00 B/s"},
        {TSpeedUnit::Kilobytes, 10,
         "Set Low Speed 10000.00 B/s is 9.77 KB/s: rounded to the nearest step, 10.00 KB/s"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(SpeedUnitName(step.To));
        View.Log.clear();
        SettingsView.Shown.clear();
        Watch->LowSpeedCount = 5;
        Flow().UnitChanged(step.To);
        EXPECT_EQ(SettingsView.Shown, Strings({"LowSpeed " + std::to_string(step.Shown) + " " +
                                               std::string(SpeedUnitName(step.To))}));
        EXPECT_EQ(View.LogTexts(), std::string(step.Log).empty() ? Strings() : Strings({step.Log}));
        EXPECT_EQ(Watch->LowSpeedCount, std::string(step.Log).empty() ? 5 : 0);
    }
    SettingsView.Shown.clear();
    Flow().UnitChanged(TSpeedUnit::Kilobytes);
    EXPECT_TRUE(SettingsView.Shown.empty()) << "the same unit changes nothing";
    Flow().LowSpeedChanged(50);
    Flow().SaveNow();
    EXPECT_THAT(Saved(), HasSubstr("LowSpeed=51200\nLowSpeedUnit=KB\n"));
}

// An action this computer does not offer: the alert powers off, the log says
// so, and the choice stays in the file for a computer that offers it.
TEST_F(SettingsFlowTest, AnActionNotOfferedPowersOffAndIsSaidOnce) {
    TSettings s;
    s.Action = TAlertAction::Hibernate;
    SettingsView.ActionOffered = false;
    Flow().Use(Start(s, s), false);
    EXPECT_EQ(Watch->Action(), TAlertAction::PowerOff);
    EXPECT_EQ(View.LogTexts(),
              Strings({"Hibernation is not offered by this computer: \"Shutdown\" powers it off"}));
    Flow().StayOnTopChanged(true);
    Flow().SaveNow();
    EXPECT_THAT(Saved(), HasSubstr("Action=hibernate\n"));
}

// A file that cannot be written costs one line until a save works again.
TEST_F(SettingsFlowTest, AnUnwritableFileIsOneLine) {
    std::ofstream(Dir.File("blocker")) << "a file where the directory should be";
    File = Dir.File("blocker/dunvelo.conf");
    Flow().Use(Start({}, {}), false);
    for (int updates = 11; updates <= 13; ++updates) {
        Flow().AlertAfterChanged(updates);
        Flow().SaveNow();
    }
    ASSERT_EQ(View.LogTexts().size(), 1u);
    EXPECT_THAT(View.LogTexts()[0], HasSubstr("Settings not saved: cannot save the settings to"));
    EXPECT_EQ(Flow().Effective().AlertAfter, 13) << "what the user set stays";
}

} // namespace
