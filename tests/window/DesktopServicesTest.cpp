// The desktop services around the alert, seen from the window: the sleep lock
// against python3-dbusmock's logind (which lists the locks it holds), the
// notification against its notification daemon on a private session bus, and
// the sound that is played when the working directory has none.

#include "WindowFixture.h"

#include "AlsaFile.h"
#include "ChildProcess.h"
#include "DesktopNotifier.h"
#include "PrivateLogind.h"
#include "PrivateNotifications.h"
#include "TempDir.h"
#include "TestFiles.h"
#include "UpDown.h"

#include <QCheckBox>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

const std::string TheLock =
    "sleep:idle|dunvelo|Watching a download to raise the low-speed alert|block";

// An idle interface "veth0" at 10.1.0.2 watched with "Active Alert After" at
// 10, from an empty working directory, with data directories of the test's
// own (so a dunvelo installed on this machine is not found).
class DesktopServicesTest : public WindowTest {
protected:
    void SetUp() override {
        Previous = std::filesystem::current_path();
        std::filesystem::create_directories(Dir.File("cwd"));
        std::filesystem::current_path(Dir.File("cwd"));
        WindowTest::SetUp();
        Tables.Rows = {InterfaceRow(2, 0, 0, "veth0")};
        Tables.AddAddress(2, Ipv4(10, 1, 0, 2));
        Watch().PollInterfaces();
        F().ud2->SetPosition(10);
        // The count runs from the first sample: the wait has tests of its own.
        F().cbWaitForDownload->setChecked(false);
        Watch().LowSpeedCount = 0;
        // The action at once: the countdown before it is tested on its own.
        Watch().SetActionDelay(std::chrono::seconds(0));
        ClearLog();
    }
    void TearDown() override {
        WindowTest::TearDown();
        std::filesystem::current_path(Previous);
    }

    void Ticks(int count) {
        for (int i = 0; i < count; ++i)
            Tick();
    }
    // Lets queued reports (a notification that failed) reach the log.
    void Settle() { QTest::qWait(300); }
    int LinesStartingWith(const QString& opening) {
        int count = 0;
        for (const QString& text : LogTexts())
            count += text.startsWith(opening) ? 1 : 0;
        return count;
    }
    // A short tone as the file path; returns the samples the device should get.
    std::string MakeSound(const std::string& path) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        return MakeTone(path, Dir.File("expected.raw"), "660");
    }

    TempDir Dir{"desktop"};
    ScopedEnv DataHome{"XDG_DATA_HOME", Dir.File("home")};
    ScopedEnv DataDirs{"XDG_DATA_DIRS", Dir.File("share")};
    AlsaFile Alsa;
    std::filesystem::path Previous;
};

// The mock notices a closed descriptor in its own time.
std::vector<std::string> LocksOnceSettled(const PrivateLogind& logind, size_t expected) {
    std::vector<std::string> locks;
    for (int attempt = 0; attempt < 50; ++attempt) {
        locks = logind.Inhibitors();
        if (locks.size() == expected)
            break;
        QTest::qWait(100);
    }
    return locks;
}

TEST_F(DesktopServicesTest, SleepLockIsHeldExactlyWhileSamplingRunsWithShutdownTicked) {
    PrivateLogind logind;
    logind.StartBus();
    logind.StartLogind("yes");
    ASSERT_TRUE(logind.SystemBusIsOurs());

    F().checkbox3->setChecked(true);
    EXPECT_THAT(logind.Inhibitors(), IsEmpty()) << "ticked, but not sampling yet";

    Form->Button1Click();
    EXPECT_THAT(logind.Inhibitors(), ElementsAre(TheLock)) << "Start with Shutdown ticked";
    Ticks(2);
    EXPECT_THAT(logind.Inhibitors(), ElementsAre(TheLock)) << "one lock, however many ticks";

    F().checkbox3->setChecked(false);
    EXPECT_THAT(LocksOnceSettled(logind, 0), IsEmpty()) << "unticked";
    F().checkbox3->setChecked(true);
    EXPECT_THAT(LocksOnceSettled(logind, 1), ElementsAre(TheLock)) << "ticked while sampling";

    // The alert's refused power-off is an error that stops sampling.
    logind.SetCanPowerOff("no");
    for (int update = 0; update < 20 && Form->Timer()->isActive(); ++update)
        Tick();
    ASSERT_FALSE(Form->Timer()->isActive());
    EXPECT_THAT(LocksOnceSettled(logind, 0), IsEmpty()) << "an error stopped sampling";

    Form->Button1Click();
    EXPECT_THAT(LocksOnceSettled(logind, 1), ElementsAre(TheLock)) << "started again";
    Form->close();
    EXPECT_THAT(LocksOnceSettled(logind, 0), IsEmpty()) << "the window closed";
    EXPECT_EQ(LinesStartingWith("Cannot keep the computer awake"), 0);
}

TEST_F(DesktopServicesTest, ALockThatCannotBeTakenIsOneLineAndTheWatchGoesOn) {
    PrivateLogind logind;
    logind.StartBus(); // no login manager on it
    ASSERT_TRUE(logind.SystemBusIsOurs());

    F().checkbox3->setChecked(true);
    Form->Button1Click();
    Ticks(3);
    F().ud1->SetPosition(1000); // a click elsewhere changes nothing for the lock
    Settle();
    EXPECT_TRUE(Form->Timer()->isActive());
    EXPECT_EQ(LinesStartingWith("Cannot keep the computer awake: no login manager "
                                "(systemd-logind) runs on the system bus"),
              1)
        << LogTexts().join('\n').toStdString();
}

// The alert's notification with and without "Shutdown".
class AlertNotification : public DesktopServicesTest, public testing::WithParamInterface<bool> {};

TEST_P(AlertNotification, GoesOutOnceARunNamingTheInterfaceThresholdAndTime) {
    const bool shutdown = GetParam();
    PrivateLogind logind;
    logind.StartBus();
    logind.StartLogind("yes");
    ASSERT_TRUE(logind.SystemBusIsOurs());
    PrivateNotifications desktop;
    desktop.StartBus();
    desktop.StartService();
    F().checkbox3->setChecked(shutdown);

    Ticks(9);
    Settle();
    EXPECT_THAT(desktop.Notifications(), IsEmpty()) << "nothing before the alert";

    Tick();
    std::vector<std::string> shown;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !(shown = desktop.Notifications()).empty(); }, 10000));
    const std::string expected =
        "dunvelo|Low download speed on veth0 (10.1.0.2)|The download speed stayed below "
        "3000.00 B/s for 10 s." +
        std::string(shutdown ? " The computer is powering off." : "") + "|";
    EXPECT_THAT(shown, ElementsAre(expected));

    Ticks(3);
    Settle();
    EXPECT_EQ(desktop.Notifications().size(), 1u) << "later low updates of the run send none";

    Tables.Rows[0].dwInOctets += 5000; // a second at full speed ends the run
    Tick();
    Ticks(10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return desktop.Notifications().size() == 2; }, 10000))
        << "a new run notifies again";
    EXPECT_EQ(LinesStartingWith("No desktop notification shown"), 0);
}

INSTANTIATE_TEST_SUITE_P(Shutdown, AlertNotification, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Ticked" : "Unticked"; });

struct Unshown {
    const char* name;
    void (*prepare)(PrivateNotifications& desktop);
    const char* line;
};

void PrintTo(const Unshown& u, std::ostream* os) {
    *os << u.name;
}

class WithoutNotifications : public DesktopServicesTest,
                             public testing::WithParamInterface<Unshown> {};

// Neither the sound nor the power-off waits for the notification; only one
// log line tells that none was shown, and later low updates add none.
TEST_P(WithoutNotifications, OnlyOneLogLineAndTheAlertGoesOnUndelayed) {
    PrivateLogind logind;
    logind.StartBus();
    logind.StartLogind("yes");
    ASSERT_TRUE(logind.SystemBusIsOurs());
    PrivateNotifications desktop;
    GetParam().prepare(desktop);
    const std::string expected = MakeSound(Dir.File("cwd/alert.wav"));
    F().checkbox3->setChecked(true);

    Ticks(9);
    const auto start = std::chrono::steady_clock::now();
    Tick();
    EXPECT_LT(std::chrono::steady_clock::now() - start, NotifyLimit)
        << "the alert waited for the notification";
    EXPECT_EQ(Alsa.Output(), expected) << "the sound played";
    EXPECT_THAT(logind.MethodCalls("PowerOff"), ElementsAre("false"));

    const QString line = QString::fromUtf8(GetParam().line);
    EXPECT_TRUE(QTest::qWaitFor([&] { return LinesStartingWith(line) == 1; }, 10000))
        << LogTexts().join('\n').toStdString();
    Ticks(3);
    Settle();
    EXPECT_EQ(LinesStartingWith("No desktop notification shown"), 1);
    desktop.ThawBus();
}

INSTANTIATE_TEST_SUITE_P(
    Services, WithoutNotifications,
    testing::Values(Unshown{"NoService", [](PrivateNotifications& d) { d.StartBus(); },
                            "No desktop notification shown: no notification service runs on the "
                            "session bus"},
                    Unshown{"FrozenBus",
                            [](PrivateNotifications& d) {
                                d.StartBus();
                                d.StartService();
                                d.FreezeBus();
                            },
                            "No desktop notification shown: the session bus does not answer "
                            "(time-out after 3 s)"}),
    [](const auto& info) { return info.param.name; });

TEST_F(DesktopServicesTest, PlaysTheInstalledSoundWhenTheWorkingDirectoryHasNone) {
    const std::string expected = MakeSound(Dir.File("share/dunvelo/alert.wav"));
    ASSERT_FALSE(expected.empty());

    Ticks(10);
    EXPECT_EQ(Alsa.Output(), expected);
    EXPECT_EQ(LinesStartingWith("No alert sound"), 0);
}

TEST_F(DesktopServicesTest, WithoutAnySoundTheLogSaysWhereItLookedOnce) {
    Ticks(12);
    EXPECT_FALSE(std::filesystem::exists(Alsa.OutPath()));
    const QString line = QStringLiteral("No alert sound: no alert.wav in %1, %2, %3")
                             .arg(QString::fromStdString(Dir.File("cwd")),
                                  QString::fromStdString(Dir.File("home/dunvelo")),
                                  QString::fromStdString(Dir.File("share/dunvelo")));
    EXPECT_EQ(LinesStartingWith(line), 1) << LogTexts().join('\n').toStdString();
    EXPECT_EQ(LinesStartingWith("No alert sound"), 1);

    // A sound put in place later is played, and its loss is told again.
    const std::string expected = MakeSound(Dir.File("cwd/alert.wav"));
    Tick();
    EXPECT_EQ(Alsa.Output(), expected);
    std::filesystem::remove(Dir.File("cwd/alert.wav"));
    Tick();
    EXPECT_EQ(LinesStartingWith("No alert sound"), 2);
}

} // namespace
