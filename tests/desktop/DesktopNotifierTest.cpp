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
#include <memory>
#include <thread>

using testing::Each;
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

    void Pump(std::chrono::milliseconds time) {
        PumpUntil([] { return false; }, time);
    }

    // A notification with a Cancel button, as under the alert's countdown;
    // the keys reported come to pressed.
    TDesktopNotifier::THandle SendWithCancel(TDesktopNotifier& notifier,
                                             std::vector<std::string>& pressed,
                                             std::chrono::milliseconds lifetime = 30s) {
        return notifier.Send(
            "Low speed on eth0", "Powering off in 30 s.", {{"cancel", "Cancel"}}, lifetime,
            [this](const std::string& failure) { failures_.push_back(failure); },
            [this, &pressed](const std::string& key) {
                pressed.push_back(key);
                threads_.push_back(std::this_thread::get_id());
            });
    }

    // Until the service has been asked for n notifications.
    bool ShownSoon(const PrivateNotifications& desktop, size_t n) {
        return PumpUntil([&] { return desktop.Buttons().size() >= n; }, 10s);
    }

    // Waits for the bus daemon to notice connections that have closed.
    static int ClientsOnceSettled(const PrivateNotifications& desktop, int expected) {
        int clients = -1;
        for (int attempt = 0; attempt < 30 && clients != expected; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(100ms);
            clients = desktop.ClientConnections();
        }
        return clients;
    }

    int argc_ = 1;
    char name_[16] = "notifier_test";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
    QObject context_;
    std::vector<std::string> failures_;
    std::vector<std::thread::id> threads_;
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

// The same for a notification with buttons, whose thread then ends.
TEST_P(NotShown, WithButtonsAlike) {
    PrivateNotifications desktop;
    GetParam().prepare(desktop);

    std::vector<std::string> pressed;
    {
        TDesktopNotifier notifier(&context_);
        const auto start = Clock::now();
        EXPECT_NE(SendWithCancel(notifier, pressed), 0u);
        EXPECT_LT(Clock::now() - start, NotifyLimit) << "Send waited for the bus";

        EXPECT_TRUE(PumpUntil([this] { return !failures_.empty(); }, NotifyLimit + 5s));
        Pump(300ms);
        ASSERT_EQ(failures_.size(), 1u);
        EXPECT_THAT(failures_[0], StartsWith(GetParam().opening));
        EXPECT_THAT(failures_[0], Not(HasSubstr("\n")));
    }
    desktop.ThawBus();
    EXPECT_THAT(pressed, IsEmpty());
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

TEST_F(DesktopNotifierTest, ShowsTheButtonsAndReportsThePressedOne) {
    PrivateNotifications desktop;
    desktop.StartBus();
    desktop.StartService();

    TDesktopNotifier notifier(&context_);
    std::vector<std::string> pressed;
    EXPECT_NE(SendWithCancel(notifier, pressed), 0u);
    ASSERT_TRUE(ShownSoon(desktop, 1));
    EXPECT_THAT(desktop.Buttons(), ElementsAre("cancel,Cancel|30000"));
    EXPECT_THAT(desktop.Notifications(),
                ElementsAre("dunvelo|Low speed on eth0|Powering off in 30 s.|"
                            "desktop-entry=org.dunvelo.dunvelo"));

    // The mock numbers its notifications from 1.
    desktop.EmitSignal("ActionInvoked", "us", "[1, 'cancel']");
    EXPECT_TRUE(PumpUntil([&] { return !pressed.empty(); }, 10s));
    EXPECT_THAT(pressed, ElementsAre("cancel"));
    EXPECT_THAT(threads_, Each(std::this_thread::get_id()));
    EXPECT_THAT(failures_, IsEmpty());
}

// The service reports every notification's buttons to every listener; each
// notification takes only its own.
TEST_F(DesktopNotifierTest, EachNotificationHearsOnlyItsOwnButtons) {
    PrivateNotifications desktop;
    desktop.StartBus();
    desktop.StartService();

    TDesktopNotifier notifier(&context_);
    std::vector<std::string> first;
    std::vector<std::string> second;
    SendWithCancel(notifier, first);
    ASSERT_TRUE(ShownSoon(desktop, 1));
    SendWithCancel(notifier, second);
    ASSERT_TRUE(ShownSoon(desktop, 2));

    for (const char* args :
         {"[7, 'cancel']", "[2, 'cancel']", "[1, 'later']", "[1, 'end']", "[2, 'end']"})
        desktop.EmitSignal("ActionInvoked", "us", args);
    // Each listener gets the signals in order: once "end" is in, it has seen
    // the others.
    EXPECT_TRUE(PumpUntil(
        [&] {
            return !first.empty() && first.back() == "end" && !second.empty() &&
                   second.back() == "end";
        },
        10s));
    EXPECT_THAT(first, ElementsAre("later", "end"));
    EXPECT_THAT(second, ElementsAre("cancel", "end"));
}

// How the listening for a notification's buttons ends.
struct Ending {
    const char* name;
    std::chrono::milliseconds lifetime;
    // Ends it, given the notifier (which it may destroy), the desktop and the
    // notification's handle.
    void (*end)(std::unique_ptr<TDesktopNotifier>& notifier, PrivateNotifications& desktop,
                TDesktopNotifier::THandle handle);
    bool withdrawn;    // the service is asked to close it
    bool callerLetsGo; // a report already on its way is dropped
};

void PrintTo(const Ending& ending, std::ostream* os) {
    *os << ending.name;
}

class Endings : public DesktopNotifierTest, public testing::WithParamInterface<Ending> {};

// Every ending closes the listener's connection; the caller's calls return
// at once; the notification is withdrawn unless the caller lets it stay or
// the desktop has closed it; and once the caller lets go, nothing more comes.
TEST_P(Endings, CloseTheConnectionAndWithdrawWhenTheyShould) {
    const Ending& ending = GetParam();
    PrivateNotifications desktop;
    desktop.StartBus();
    desktop.StartService();

    auto notifier = std::make_unique<TDesktopNotifier>(&context_);
    std::vector<std::string> pressed;
    const TDesktopNotifier::THandle handle = SendWithCancel(*notifier, pressed, ending.lifetime);
    ASSERT_TRUE(ShownSoon(desktop, 1));
    EXPECT_EQ(desktop.ClientConnections(), 1);

    // Pressed just before the end: the report is queued to the context,
    // whose loop does not run until after the end.
    desktop.EmitSignal("ActionInvoked", "us", "[1, 'cancel']");
    std::this_thread::sleep_for(500ms);
    const auto start = Clock::now();
    ending.end(notifier, desktop, handle);
    EXPECT_LT(Clock::now() - start, 1s);

    EXPECT_EQ(ClientsOnceSettled(desktop, 0), 0);
    if (ending.withdrawn)
        EXPECT_THAT(desktop.MethodCalls("CloseNotification"), ElementsAre("1"));
    else
        EXPECT_THAT(desktop.MethodCalls("CloseNotification"), IsEmpty());
    Pump(300ms);
    if (ending.callerLetsGo)
        EXPECT_THAT(pressed, IsEmpty());
    else
        EXPECT_THAT(pressed, ElementsAre("cancel"));
    EXPECT_THAT(failures_, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, Endings,
    testing::Values(
        Ending{"Closed", 30s,
               [](auto& notifier, auto&, auto handle) { notifier->CloseNotification(handle); },
               true, true},
        Ending{"LetGo", 30s,
               [](auto& notifier, auto&, auto handle) { notifier->StopListening(handle); }, false,
               true},
        Ending{"NotifierGoes", 30s, [](auto& notifier, auto&, auto) { notifier.reset(); }, true,
               true},
        Ending{"ClosedByTheDesktop", 30s,
               [](auto&, auto& desktop, auto) {
                   desktop.EmitSignal("NotificationClosed", "uu", "[1, 2]");
               },
               false, false},
        // The lifetime runs out while the test waits for the connection to go.
        Ending{"LifetimeOver", 3s, [](auto&, auto&, auto) {}, true, false}),
    [](const auto& info) { return info.param.name; });

// Withdrawn as soon as it is shown when the countdown ends before the service
// has answered.
TEST_F(DesktopNotifierTest, WithdrawsANotificationStillOnItsWay) {
    PrivateNotifications desktop;
    desktop.StartBus();
    desktop.StartService();
    desktop.ReplaceNotify("import time; time.sleep(1); ret = 1");

    TDesktopNotifier notifier(&context_);
    std::vector<std::string> pressed;
    notifier.CloseNotification(SendWithCancel(notifier, pressed));
    EXPECT_TRUE(PumpUntil([&] { return !desktop.MethodCalls("CloseNotification").empty(); }, 10s));
    EXPECT_THAT(desktop.MethodCalls("CloseNotification"), ElementsAre("1"));
    EXPECT_EQ(ClientsOnceSettled(desktop, 0), 0);
}

// A notifier that goes while its bus daemon is stopped does not wait for it;
// a withdrawal it had to leave in the socket reaches the service once the
// daemon goes on.
TEST_F(DesktopNotifierTest, GoesAtOnceFromAFrozenBus) {
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "frozen while listening" : "frozen before it was shown");
        PrivateNotifications desktop;
        desktop.StartBus();
        desktop.StartService();
        if (!shown)
            desktop.FreezeBus();

        auto notifier = std::make_unique<TDesktopNotifier>(&context_);
        std::vector<std::string> pressed;
        SendWithCancel(*notifier, pressed);
        if (shown) {
            ASSERT_TRUE(ShownSoon(desktop, 1));
            desktop.FreezeBus();
        } else {
            std::this_thread::sleep_for(300ms);
        }
        const auto start = Clock::now();
        notifier.reset();
        EXPECT_LT(Clock::now() - start, 1s);

        desktop.ThawBus();
        EXPECT_EQ(ClientsOnceSettled(desktop, 0), 0);
        if (shown)
            EXPECT_THAT(desktop.MethodCalls("CloseNotification"), ElementsAre("1"));
        else
            EXPECT_THAT(desktop.Buttons(), IsEmpty());
        Pump(100ms);
        EXPECT_THAT(failures_, IsEmpty());
    }
}

} // namespace
