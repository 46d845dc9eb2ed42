// The settings that stay, on the real window: what a run starts with (the
// stored ones, the command line's over them), what is saved when the user
// changes a control, and what never is; and the watch after the computer woke.

#include "WindowFixture.h"

#include "PrivateLogind.h"
#include "TempDir.h"
#include "TestFiles.h"
#include "UpDown.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fstream>

namespace {

class KeptSettingsTest : public WindowTest {
protected:
    void Store(const std::string& text) { std::ofstream(File) << text; }
    std::string Stored() { return ReadFile(File); }
    // The window as the program starts it with these arguments.
    void Start(const std::vector<std::string>& arguments) {
        const TCommandLine parsed = ParseCommandLine(arguments);
        ASSERT_TRUE(std::holds_alternative<TOptions>(parsed));
        const TOptions options = std::get<TOptions>(parsed);
        Form->UseSettings(LoadStartSettings(options, File), options);
    }

    TempDir Dir{"kept"};
    std::string File = Dir.File("dunvelo.conf");
};

TEST_F(KeptSettingsTest, ARunStartsWithTheStoredSettingsAndTheOptionsOverThem) {
    Store("[dunvelo]\nLowSpeed=5000\nAlertAfter=20\nLogCurrentSpeed=true\nStayOnTop=true\n"
          "PowerOffDelay=30\nInterface=eth0\nShowDetails=true\nWaitForDownload=false\n");
    Start({"--below", "1000", "--shutdown"});
    EXPECT_FALSE(F().cbWaitForDownload->isChecked());
    EXPECT_FALSE(Watch().WaitingForDownload());

    EXPECT_EQ(F().ud1->Position(), 1000) << "the option wins for this run";
    EXPECT_EQ(F().LowSpeed->text(), "1000");
    EXPECT_EQ(F().ud2->Position(), 20);
    EXPECT_TRUE(F().checkbox2->isChecked());
    EXPECT_TRUE(F().cbOnTop->isChecked());
    EXPECT_TRUE(F().Details->isChecked());
    EXPECT_EQ(Form->size(), QSize(1152, 417));
    EXPECT_TRUE(F().checkbox3->isChecked()) << "--shutdown";
    EXPECT_EQ(Watch().ActionDelay(), std::chrono::seconds(30));
    EXPECT_EQ(Stored().find("LowSpeed=1000"), std::string::npos) << "options are not saved";

    Tables.Rows = {InterfaceRow(1, 0, 0, "lo"), InterfaceRow(2, 0, 0, "eth0"),
                   InterfaceRow(3, 0, 0, "wlan0")};
    Watch().PollInterfaces();
    ASSERT_NE(Watch().CurrentRecord, nullptr);
    EXPECT_EQ(Watch().CurrentRecord->Name, "eth0") << "the interface watched last";
    EXPECT_EQ(F().ListBox1->currentRow(), 1);
}

TEST_F(KeptSettingsTest, WithoutStoredSettingsNorOptionsTheFormsDefaultsHold) {
    Start({});
    EXPECT_EQ(F().ud1->Position(), 3000);
    EXPECT_EQ(F().ud2->Position(), 100);
    EXPECT_FALSE(F().checkbox3->isChecked());
    EXPECT_TRUE(F().cbWaitForDownload->isChecked());
    EXPECT_TRUE(Watch().WaitingForDownload());
    EXPECT_FALSE(F().Details->isChecked());
    EXPECT_EQ(Form->size(), QSize(527, 402));
    EXPECT_EQ(Watch().ActionDelay(), std::chrono::seconds(60));
    EXPECT_TRUE(LogTexts().isEmpty()) << LogTexts().join('|').toStdString();
}

// A change is saved a moment after the last of a run of them, and when the
// window closes; a value from the command line only once its control changes;
// "Shutdown" never.
TEST_F(KeptSettingsTest, ChangesAreSavedAndTheOptionsOnlyOnceChanged) {
    Store("[dunvelo]\nLowSpeed=5000\nAlertAfter=20\n");
    Start({"--below", "1000", "--after", "30", "--shutdown"});
    for (int step = 0; step < 5; ++step)
        F().ud2->Step(+1);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Stored().find("AlertAfter=35") != std::string::npos; }, 3000))
        << Stored();
    EXPECT_NE(Stored().find("LowSpeed=5000"), std::string::npos)
        << "the threshold from the command line is not saved: " << Stored();

    F().ud1->Step(+1);
    F().checkbox3->setChecked(false);
    F().checkbox3->setChecked(true);
    F().cbWaitForDownload->setChecked(false);
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    Form->move(40, 30);
    QApplication::processEvents();
    Form->close();
    const std::string saved = Stored();
    EXPECT_NE(saved.find("LowSpeed=1100"), std::string::npos) << saved;
    EXPECT_NE(saved.find("WaitForDownload=false"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("hutdown"), std::string::npos) << "never kept: " << saved;
    EXPECT_NE(saved.find("WindowX="), std::string::npos) << saved;
}

// The threshold comes back in the unit it was kept in, with that unit's
// steps; a unit from the command line holds for the run; another unit picked
// is kept with the threshold converted to it.
TEST_F(KeptSettingsTest, TheThresholdIsKeptInItsUnit) {
    Store("[dunvelo]\nLowSpeed=51200\nLowSpeedUnit=KB\n");
    Start({});
    EXPECT_EQ(F().cbLowSpeedUnit->currentText(), "KB/s");
    EXPECT_EQ(F().LowSpeed->text(), "50");
    EXPECT_EQ(F().ud1->Max(), 10000);
    EXPECT_EQ(F().ud1->Increment(), 1);

    F().cbLowSpeedUnit->setCurrentIndex(2);
    EXPECT_EQ(F().LowSpeed->text(), "1") << "50 KB/s is 0.05 MB/s, never 0";
    EXPECT_EQ(F().ud1->Max(), 1000);
    Form->close();
    EXPECT_NE(Stored().find("LowSpeed=1048576\nLowSpeedUnit=MB\n"), std::string::npos) << Stored();

    Form = std::make_unique<TMainForm>();
    Start({"--below", "300"});
    EXPECT_EQ(F().cbLowSpeedUnit->currentText(), "B/s");
    EXPECT_EQ(F().LowSpeed->text(), "300");
    EXPECT_EQ(F().ud1->Increment(), 100);
    Form->close();
    EXPECT_NE(Stored().find("LowSpeed=1048576\nLowSpeedUnit=MB\n"), std::string::npos)
        << "options are not saved: " << Stored();
}

// What the reading of the stored settings ignored reaches the event log.
TEST_F(KeptSettingsTest, AnIgnoredStoredValueIsReportedInTheLog) {
    Store("[dunvelo]\nLowSpeed=12345\n");
    Start({});
    EXPECT_TRUE(LogTexts().contains(
        "Settings: ignored LowSpeed=12345 (must be 0 to 10000 in steps of 100)"))
        << LogTexts().join('|').toStdString();
    EXPECT_EQ(F().ud1->Position(), 3000);
}

// A settings file that cannot be written costs one line, and the window keeps
// what the user set.
TEST_F(KeptSettingsTest, AnUnwritableFileIsOneLine) {
    std::ofstream(Dir.File("blocker")) << "a file where the directory should be";
    File = Dir.File("blocker/dunvelo.conf");
    Start({});
    for (int step = 0; step < 3; ++step) {
        F().ud2->Step(+1);
        QTest::qWait(700);
    }
    int lines = 0;
    for (const QString& text : LogTexts())
        lines += text.startsWith("Settings not saved:") ? 1 : 0;
    EXPECT_EQ(lines, 1) << LogTexts().join('|').toStdString();
    EXPECT_EQ(F().ud2->Position(), 103);
}

// After the computer slept and woke, the watch goes on and the count starts
// again, the first pass measuring nothing.
TEST_F(KeptSettingsTest, AfterAWakeTheCountStartsAgain) {
    PrivateLogind logind;
    logind.StartBus();
    logind.StartLogind("yes");
    ASSERT_TRUE(logind.SystemBusIsOurs());
    Tables.Rows = {InterfaceRow(2, 0, 0, "eth0")};
    F().cbWaitForDownload->setChecked(false);
    Form->Button1Click();
    Form->Timer()->stop(); // the test runs the passes
    for (int pass = 0; pass < 4; ++pass)
        Tick();
    ASSERT_EQ(Watch().LowSpeedCount, 3);
    // The wake watcher connects on a thread of its own; the signal is sent
    // again until it has been heard.
    for (int attempt = 0; attempt < 50 && Watch().LowSpeedCount != 0; ++attempt) {
        logind.EmitSignal("PrepareForSleep", "b", "[False]");
        QTest::qWait(100);
    }
    EXPECT_EQ(Watch().LowSpeedCount, 0);
    Tables.Rows[0].dwInOctets += 900'000'000;
    Tick();
    EXPECT_EQ(Watch().LowSpeedCount, 0) << "the time asleep is no second's traffic";
    EXPECT_EQ(Watch().CurrentRecord->InPeak, 0u);
    Tick();
    EXPECT_EQ(Watch().LowSpeedCount, 1);
}

} // namespace
