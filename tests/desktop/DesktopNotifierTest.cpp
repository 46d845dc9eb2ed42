// Desktop notifications against python3-dbusmock's notification daemon on a
// private session bus.

#include "DesktopNotifier.h"

#include "PrivateNotifications.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QObject>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Queued callbacks need an application object and its event loop.
class DesktopNotifierTest : public testing::Test {
protected:
    void SetUp() override { QGuiApplication::setDesktopFileName("org.dunvelo.dunvelo"); }

    // Runs the event loop until done() or the time is up.
    template <class Done> bool PumpUntil(Done done, std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > deadline)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    int argc_ = 1;
    char name_[16] = "notifier_test";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
    QObject context_;
    std::vector<std::string> failures_;
};

TEST_F(DesktopNotifierTest, ShowsTheNotificationAndReportsNothing) {
    PrivateNotifications desktop;
    desktop.StartBus();
    desktop.StartService();

    {
        TDesktopNotifier notifier(&context_);
        // An interface name need not be UTF-8; the bus accepts only UTF-8.
        notifier.Send("Low speed on \xff"
                      "eth0",
                      "Below 3000 bytes per second for 10 s.",
                      [this](const std::string& failure) { failures_.push_back(failure); });
    }
    std::vector<std::string> shown;
    EXPECT_TRUE(PumpUntil([&] { return !(shown = desktop.Notifications()).empty(); }, 10s));
    EXPECT_THAT(shown, ElementsAre("dunvelo|Low speed on \xef\xbf\xbd"
                                   "eth0|Below 3000 bytes per second for 10 s.|"
                                   "desktop-entry=org.dunvelo.dunvelo"));
    QCoreApplication::processEvents();
    EXPECT_THAT(failures_, IsEmpty());
}

struct Missing {
    const char* name;
    void (*prepare)(PrivateNotifications& desktop);
    const char* opening;
};

void PrintTo(const Missing& m, std::ostream* os) {
    *os << m.name;
}

class NotShown : public DesktopNotifierTest, public testing::WithParamInterface<Missing> {};

// The caller goes on at once, whatever the bus does; one line says why nothing
// was shown, once.
TEST_P(NotShown, ReportsOneLineLaterWithoutHoldingTheCaller) {
    PrivateNotifications desktop;
    GetParam().prepare(desktop);

    TDesktopNotifier notifier(&context_);
    const auto start = Clock::now();
    notifier.Send("Low speed on eth0", "Below 3000 bytes per second for 10 s.",
                  [this](const std::string& failure) { failures_.push_back(failure); });
    EXPECT_LT(Clock::now() - start, NotifyLimit) << "Send waited for the bus";

    EXPECT_TRUE(PumpUntil([this] { return !failures_.empty(); }, NotifyLimit + 5s));
    PumpUntil([] { return false; }, 300ms);
    ASSERT_EQ(failures_.size(), 1u);
    EXPECT_THAT(failures_[0], StartsWith(GetParam().opening));
    EXPECT_THAT(failures_[0], Not(HasSubstr("\n")));
    desktop.ThawBus();
}

INSTANTIATE_TEST_SUITE_P(
    Causes, NotShown,
    testing::Values(
        Missing{"NoSessionBus",
                [](PrivateNotifications& d) {
                    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
                    ::setenv("XDG_RUNTIME_DIR", d.Dir().Path().c_str(), 1);
                },
                "No desktop notification shown: the session bus is not available "
                "(org.freedesktop.DBus.Error.BadAddress: no session bus"},
        Missing{"DeadBus",
                [](PrivateNotifications& d) {
                    ::setenv("DBUS_SESSION_BUS_ADDRESS", d.Address().c_str(), 1);
                },
                "No desktop notification shown: the session bus is not available "
                "(org.freedesktop.DBus.Error.FileNotFound: "},
        Missing{"NoService", [](PrivateNotifications& d) { d.StartBus(); },
                "No desktop notification shown: no notification service runs on the session bus "
                "(org.freedesktop.DBus.Error.ServiceUnknown: "},
        Missing{"ErrorAnswer",
                [](PrivateNotifications& d) {
                    d.StartBus();
                    d.StartService();
                    d.ReplaceNotify("raise dbus.exceptions.DBusException('Too many', "
                                    "name='org.freedesktop.Notifications.Error.ExcessNotification"
                                    "Generation')");
                },
                "No desktop notification shown: the notification service answered with an error "
                "(org.freedesktop.Notifications.Error.ExcessNotificationGeneration: Too many)"},
        Missing{"HungService",
                [](PrivateNotifications& d) {
                    d.StartBus();
                    d.StartService();
                    d.ReplaceNotify("import time; time.sleep(30); ret = 1");
                },
                "No desktop notification shown: the notification service does not answer "
                "(time-out after 3 s)"},
        Missing{"FrozenBus",
                [](PrivateNotifications& d) {
                    d.StartBus();
                    d.StartService();
                    d.FreezeBus();
                },
                "No desktop notification shown: the session bus does not answer (time-out after "
                "3 s)"}),
    [](const auto& info) { return info.param.name; });

// A window that closes while its notification is still on the way waits for
// it no longer than the limit, and no report reaches it afterwards.
TEST_F(DesktopNotifierTest, GoingAwayWaitsAtMostTheLimit) {
    PrivateNotifications desktop;
    desktop.StartBus();
    desktop.FreezeBus();

    const auto start = Clock::now();
    {
        TDesktopNotifier notifier(&context_);
        notifier.Send("s", "b",
                      [this](const std::string& failure) { failures_.push_back(failure); });
    }
    EXPECT_LT(Clock::now() - start, NotifyLimit + 2s);
    desktop.ThawBus();
}

} // namespace
