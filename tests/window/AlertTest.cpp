// The alert at its end: the sound played through ALSA to a file, and the
// power-off asked of a mocked login manager on a private system bus.

#include "WindowFixture.h"

#include "AlsaFile.h"
#include "ChildProcess.h"
#include "PrivateLogind.h"
#include "SpeedGraph.h"
#include "TempDir.h"
#include "TestFiles.h"
#include "UpDown.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTest>
#include <QTimer>

#include <filesystem>

namespace {

// An idle interface watched with "Active Alert After" at 10 and "Shutdown"
// ticked, in a working directory that holds alert.wav.
class AlertTest : public WindowTest {
protected:
    void SetUp() override {
        Expected = MakeTone(Dir.File("alert.wav"), Dir.File("expected.raw"), "440");
        ASSERT_FALSE(Expected.empty());

        Previous = std::filesystem::current_path();
        std::filesystem::current_path(Dir.Path());

        WindowTest::SetUp();
        Tables.Rows = {InterfaceRow(2, 0, 0, "veth0")};
        Watch().PollInterfaces();
        F().ud2->SetPosition(10);
        // The count runs from the first sample: the wait has tests of its own.
        F().cbWaitForDownload->setChecked(false);
        F().checkbox3->setChecked(true);
        Watch().LowSpeedCount = 0;
        // The action at once: the countdown before it is tested on its own.
        Watch().SetActionDelay(std::chrono::seconds(0));
        ClearLog();
    }
    void TearDown() override {
        WindowTest::TearDown();
        std::filesystem::current_path(Previous);
    }

    bool SoundPlayed() {
        const bool played = Alsa.Output() == Expected;
        std::filesystem::remove(Alsa.OutPath());
        return played;
    }

    TempDir Dir{"alert"};
    AlsaFile Alsa;
    PrivateLogind Logind;
    std::string Expected;
    std::filesystem::path Previous;
};

// The power-off is asked once a run: later low seconds only sound again, and a
// new run (the speed was back above the threshold in between) asks again.
TEST_F(AlertTest, TenthLowUpdatePlaysTheSoundAndPowersOffOnceARun) {
    Logind.StartBus();
    Logind.StartLogind("yes");
    ASSERT_TRUE(Logind.SystemBusIsOurs());

    for (int update = 1; update <= 9; ++update)
        Tick();
    EXPECT_EQ(Watch().LowSpeedCount, 9);
    EXPECT_FALSE(std::filesystem::exists(Alsa.OutPath())) << "no sound before the tenth update";
    EXPECT_TRUE(Logind.MethodCalls("PowerOff").empty());

    ClearLog();
    Tick();
    EXPECT_EQ(LogTexts(), QStringList({"Alert Count : 10", "current Speed is low : 0.00 B",
                                       "---------------", "Powering off the computer now"}));
    EXPECT_TRUE(SoundPlayed());
    EXPECT_EQ(Logind.MethodCalls("PowerOff"), std::vector<std::string>{"false"});

    for (int update = 11; update <= 13; ++update) {
        ClearLog();
        Tick();
        EXPECT_EQ(Watch().LowSpeedCount, update);
        EXPECT_EQ(LogTexts().size(), 3);
        EXPECT_TRUE(SoundPlayed()) << update;
    }
    EXPECT_EQ(Logind.MethodCalls("PowerOff"), std::vector<std::string>{"false"})
        << "accepted once, not asked again";

    Tables.Rows[0].dwInOctets += 5000;
    Tick();
    EXPECT_EQ(Watch().LowSpeedCount, 0);
    for (int update = 1; update <= 10; ++update)
        Tick();
    EXPECT_TRUE(SoundPlayed());
    EXPECT_EQ(Logind.MethodCalls("PowerOff"), std::vector<std::string>({"false", "false"}))
        << "a new run asks again";
}

// KB/s picked and stepped up with the keyboard: the threshold is 4 KB per
// second, a second of 4096 bytes is not low, ten of 4000 bytes are the alert.
TEST_F(AlertTest, AThresholdInKilobytesAlertsAtItsOwnValue) {
    Logind.StartBus();
    Logind.StartLogind("yes");
    ASSERT_TRUE(Logind.SystemBusIsOurs());
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));

    F().cbLowSpeedUnit->setFocus();
    QTest::keyClick(F().cbLowSpeedUnit, Qt::Key_Down);
    EXPECT_EQ(F().cbLowSpeedUnit->currentText(), "KB/s");
    EXPECT_EQ(F().LowSpeed->text(), "3") << "3000 B/s to the nearest KB/s";
    EXPECT_TRUE(LogTexts().contains(
        "Set Low Speed 3000.00 B/s is 2.93 KB/s: rounded to the nearest step, 3.00 KB/s"))
        << LogTexts().join('|').toStdString();
    F().LowSpeed->setFocus();
    QTest::keyClick(F().LowSpeed, Qt::Key_Up);
    EXPECT_EQ(F().LowSpeed->text(), "4") << "a step of 1 in KB/s";
    EXPECT_EQ(F().SpeedGraph->Threshold(), 4096u);
    EXPECT_EQ(F().SpeedGraph->ThresholdLabel(), "4.00 KB/s");

    Tables.Rows[0].dwInOctets += 4096;
    Tick();
    EXPECT_EQ(Watch().LowSpeedCount, 0) << "4096 bytes reach 4 KB/s";
    for (int update = 1; update <= 9; ++update) {
        Tables.Rows[0].dwInOctets += 4000;
        Tick();
    }
    EXPECT_EQ(Watch().LowSpeedCount, 9);
    EXPECT_TRUE(Logind.MethodCalls("PowerOff").empty());
    ClearLog();
    Tables.Rows[0].dwInOctets += 4000;
    Tick();
    EXPECT_EQ(LogTexts().mid(0, 2),
              QStringList({"Alert Count : 10", "current Speed is low : 3.91 KB"}));
    EXPECT_TRUE(SoundPlayed());
    EXPECT_EQ(Logind.MethodCalls("PowerOff"), std::vector<std::string>{"false"});
}

TEST_F(AlertTest, WithoutShutdownOnlyTheSoundPlays) {
    Logind.StartBus();
    Logind.StartLogind("yes");
    ASSERT_TRUE(Logind.SystemBusIsOurs());
    F().checkbox3->setChecked(false);

    for (int update = 1; update <= 10; ++update)
        Tick();
    EXPECT_TRUE(SoundPlayed());
    EXPECT_TRUE(Logind.MethodCalls("PowerOff").empty());
    EXPECT_TRUE(Logind.MethodCalls("CanPowerOff").empty());
}

// A refused power-off ends the update where it failed and stops sampling; the
// reason reaches the event log.
TEST_F(AlertTest, RefusedPowerOffIsLoggedAndStopsSampling) {
    struct Case {
        const char* name;
        const char* canPowerOff;
        bool powerOffFails;
        const char* logged; // the login manager's answer or error, quoted in the message
        const char* why;
    };
    const Case cases[] = {
        {"challenge", "challenge", false, "\"challenge\"", "Power-off refused"},
        {"no", "no", false, "\"no\"", "Power-off refused"},
        {"access denied", "yes", true, "Access denied", "Power-off refused"},
    };
    Logind.StartBus();
    Logind.StartLogind("yes");
    ASSERT_TRUE(Logind.SystemBusIsOurs());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Form.reset();
        Form = std::make_unique<TMainForm>();
        Watch().PollInterfaces();
        Watch().SetActionDelay(std::chrono::seconds(0));
        F().ud2->SetPosition(10);
        // The count runs from the first sample: the wait has tests of its own.
        F().cbWaitForDownload->setChecked(false);
        F().checkbox3->setChecked(true);
        Logind.SetCanPowerOff(c.canPowerOff);
        if (c.powerOffFails)
            Logind.FailPowerOff();
        Logind.ClearCalls();
        Form->Button1Click();
        Watch().LowSpeedCount = 0;
        for (int update = 1; update <= 9; ++update)
            Tick();
        const QString peakBefore = F().ledPeakINSec->text();
        Watch().CurrentRecord->InPeak = 123456; // would show after the alert step
        ClearLog();

        Tick();

        EXPECT_TRUE(SoundPlayed()) << "the sound comes before the power-off";
        const QStringList texts = LogTexts();
        // A refused permission ends the update after the sound; a refused
        // power-off comes after the line that announces it.
        ASSERT_EQ(texts.size(), c.powerOffFails ? 5 : 4) << texts.join('\n').toStdString();
        EXPECT_TRUE(texts.last().contains(c.logged)) << texts.last().toStdString();
        EXPECT_TRUE(texts.last().contains(c.why)) << texts.last().toStdString();
        EXPECT_EQ(F().ledPeakINSec->text(), peakBefore) << "fields after the alert step stay";
        EXPECT_FALSE(Form->Timer()->isActive()) << "sampling stops";
        const auto powerOffs = Logind.MethodCalls("PowerOff");
        EXPECT_EQ(powerOffs.size(), c.powerOffFails ? 1u : 0u)
            << ::testing::PrintToString(powerOffs);
    }
}

} // namespace
