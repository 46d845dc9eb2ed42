// The countdown before the power-off, on the real window: its Cancel control,
// the notification's Cancel action, and the power-off at zero, against the
// login manager and the notification service mocked on private buses.

#include "WindowFixture.h"

#include "PrivateLogind.h"
#include "PrivateNotifications.h"
#include "TempDir.h"
#include "TestFiles.h"
#include "UpDown.h"

#include <QAccessible>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <functional>

namespace {

using namespace std::chrono;

// An idle interface watched with "Active Alert After" at 10 and "Shutdown"
// ticked, the login manager saying yes, a notification service listening, and
// no alert sound anywhere (so that no second waits for one).
class CountdownWindowTest : public WindowTest {
protected:
    void SetUp() override {
        Previous = std::filesystem::current_path();
        std::filesystem::current_path(Dir.Path());
        Logind.StartBus();
        Logind.StartLogind("yes");
        ASSERT_TRUE(Logind.SystemBusIsOurs());
        Desktop.StartBus();
        Desktop.StartService();
        WindowTest::SetUp();
        Tables.Rows = {InterfaceRow(2, 0, 0, "veth0")};
        Watch().PollInterfaces();
        F().ud2->SetPosition(10);
        // The count runs from the first sample: the wait has tests of its own.
        F().cbWaitForDownload->setChecked(false);
        F().checkbox3->setChecked(true);
    }
    void TearDown() override {
        WindowTest::TearDown();
        std::filesystem::current_path(Previous);
    }
    void Ticks(int count) {
        for (int i = 0; i < count; ++i)
            Tick();
    }
    bool LogHas(const QString& text) { return LogTexts().contains(text); }
    QString CancelName() {
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(F().CancelButton);
        return button != nullptr ? button->text(QAccessible::Name) : QString();
    }

    TempDir Dir{"countdown"};
    ScopedEnv DataHome{"XDG_DATA_HOME", Dir.File("home")};
    ScopedEnv DataDirs{"XDG_DATA_DIRS", Dir.File("share")};
    PrivateLogind Logind;
    PrivateNotifications Desktop;
    std::filesystem::path Previous;
};

TEST_F(CountdownWindowTest, EachWayOfStoppingItKeepsTheComputerOn) {
    struct Case {
        const char* why;
        std::function<void()> stop;
    };
    const Case cases[] = {
        {"Cancel pressed in the window",
         [this] { QTest::mouseClick(F().CancelButton, Qt::LeftButton); }},
        {"Cancel pressed in the notification",
         [this] { Desktop.EmitSignal("ActionInvoked", "us", "[1, 'cancel']"); }},
        {"Shutdown unticked", [this] { F().checkbox3->setChecked(false); }},
        {"the download came back (4.88 KB)",
         [this] {
             Tables.Rows[0].dwInOctets += 5000;
             Tick();
         }},
    };
    Form->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh notification service numbers its first notification 1.
        Desktop.StopService();
        Desktop.StartService();
        F().checkbox3->setChecked(true);
        Tables.Rows[0].dwInOctets += 5000; // a fast second ends the earlier run
        Tick();
        Watch().SetActionDelay(seconds(3));
        Logind.ClearCalls();
        ClearLog();

        Ticks(10);
        EXPECT_TRUE(LogHas("Power-off in 3 s: untick Shutdown or press Cancel to keep the "
                           "computer on"));
        EXPECT_TRUE(F().CancelButton->isVisible()) << "seen at once, without scrolling";
        EXPECT_FALSE(F().Button1->isVisible());
        EXPECT_TRUE(F().CancelButton->text().contains("3 s"))
            << F().CancelButton->text().toStdString();
        EXPECT_TRUE(CancelName().startsWith("Cancel")) << CancelName().toStdString();
        EXPECT_EQ(Logind.MethodCalls("CanPowerOff").size(), 1u) << "the permission, at once";
        std::vector<std::string> buttons;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !(buttons = Desktop.Buttons()).empty(); }, 10000));
        EXPECT_EQ(buttons.back(), "cancel,Cancel|3000");
        EXPECT_NE(Desktop.Notifications().back().find("Powering off in 3 s."), std::string::npos)
            << Desktop.Notifications().back();

        c.stop();
        const QString line = QString("Power-off cancelled: ") + c.why;
        EXPECT_TRUE(QTest::qWaitFor([&] { return LogHas(line); }, 10000))
            << LogTexts().join('\n').toStdString();
        EXPECT_FALSE(F().CancelButton->isVisible());
        EXPECT_TRUE(F().Button1->isVisible());

        // Past the time it had left, the computer stays on.
        QTest::qWait(3500);
        Ticks(2);
        EXPECT_TRUE(Logind.MethodCalls("PowerOff").empty());
        EXPECT_EQ(LogTexts().count(line), 1);
    }
}

// The window's timer drives the passes as in use: the power-off is asked for
// once, sixty seconds after the alert, within a tick.
TEST_F(CountdownWindowTest, PowersOffOnceSixtySecondsAfterTheAlert) {
    Form->show();
    Form->Button1Click();
    const QString started =
        "Power-off in 60 s: untick Shutdown or press Cancel to keep the computer on";
    ASSERT_TRUE(QTest::qWaitFor([&] { return LogHas(started); }, 30000))
        << LogTexts().join('\n').toStdString();
    const auto alert = steady_clock::now();
    EXPECT_TRUE(F().CancelButton->isVisible());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !Logind.MethodCalls("PowerOff").empty(); }, 75000));
    const double after = duration<double>(steady_clock::now() - alert).count();
    EXPECT_GE(after, 59.0);
    EXPECT_LE(after, 62.0);
    EXPECT_TRUE(LogHas("Powering off the computer now"));
    EXPECT_FALSE(F().CancelButton->isVisible());

    QTest::qWait(3000);
    EXPECT_EQ(Logind.MethodCalls("PowerOff"), std::vector<std::string>{"false"}) << "once";
    EXPECT_EQ(Logind.MethodCalls("CanPowerOff").size(), 1u);
}

} // namespace
