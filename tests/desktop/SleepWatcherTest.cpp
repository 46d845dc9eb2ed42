// The sleep watcher against python3-dbusmock's logind on a private system bus,
// whose EmitSignal sends PrepareForSleep as the login manager does around a
// suspend. Nothing here asks for a power action.

#include "SleepWatcher.h"

#include "PrivateLogind.h"

#include <QCoreApplication>
#include <QObject>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;
using testing::StartsWith;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Retries come quickly here, so that the tests of a lost bus stay short.
constexpr auto QuickRetry = 100ms;

class SleepWatcherTest : public testing::Test {
protected:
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

    std::unique_ptr<TSleepWatcher> Watch(std::chrono::milliseconds retry = SleepWatchRetry) {
        return std::make_unique<TSleepWatcher>(
            &context_,
            [this](bool sleeping) {
                sleeps_.push_back(sleeping);
                threads_.push_back(std::this_thread::get_id());
            },
            [this](const std::string& failure) { failures_.push_back(failure); }, retry);
    }

    bool ListeningSoon(const TSleepWatcher& watcher) {
        return PumpUntil([&] { return watcher.Listening(); }, 10s);
    }

    // Waits for the bus daemon to notice connections that have closed.
    static int ClientsOnceSettled(const PrivateLogind& logind, int expected) {
        int clients = -1;
        for (int attempt = 0; attempt < 20 && clients != expected; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(100ms);
            clients = logind.ClientConnections();
        }
        return clients;
    }

    int argc_ = 1;
    char name_[24] = "sleep_watcher_test";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
    QObject context_;
    std::vector<bool> sleeps_;
    std::vector<std::thread::id> threads_;
    std::vector<std::string> failures_;
};

TEST_F(SleepWatcherTest, ReportsSleepAndWakeUpOnTheContextsThread) {
    PrivateLogind logind;
    logind.StartBus();
    logind.StartLogind();
    auto watcher = Watch();
    ASSERT_TRUE(ListeningSoon(*watcher));

    // Only PrepareForSleep with its one boolean counts.
    logind.EmitSignal("PrepareForShutdown", "b", "[True]");
    logind.EmitSignal("PrepareForSleep", "s", "['true']");
    logind.EmitSignal("PrepareForSleep", "b", "[True]");
    logind.EmitSignal("PrepareForSleep", "b", "[False]");
    EXPECT_TRUE(PumpUntil([this] { return sleeps_.size() >= 2; }, 10s));
    Pump(300ms);
    EXPECT_THAT(sleeps_, ElementsAre(true, false));
    EXPECT_THAT(threads_, Each(std::this_thread::get_id()));
    EXPECT_THAT(failures_, IsEmpty());
}

// Without a bus the watcher says so once, keeps trying quietly, and listens
// as soon as the bus is there.
TEST_F(SleepWatcherTest, WaitsQuietlyForAMissingBus) {
    PrivateLogind logind;
    // The address the bus will have, before there is one.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", logind.Address().c_str(), 1);
    auto watcher = Watch(QuickRetry);

    Pump(1s);
    ASSERT_THAT(failures_, SizeIs(1)) << "one line however often it tries";
    EXPECT_THAT(failures_[0], StartsWith("Cannot tell when the computer wakes up: the system bus "
                                         "is not available (org.freedesktop.DBus.Error."));
    EXPECT_FALSE(watcher->Listening());

    logind.StartBus();
    logind.StartLogind();
    ASSERT_TRUE(ListeningSoon(*watcher));
    logind.EmitSignal("PrepareForSleep", "b", "[False]");
    EXPECT_TRUE(PumpUntil([this] { return !sleeps_.empty(); }, 10s));
    EXPECT_THAT(sleeps_, ElementsAre(false));
    EXPECT_THAT(failures_, SizeIs(1));
}

// A bus daemon that goes (a restart) costs one line, and the watcher listens
// again once a new one is there.
TEST_F(SleepWatcherTest, ListensAgainAfterTheBusComesBack) {
    PrivateLogind logind;
    logind.StartBus();
    logind.StartLogind();
    auto watcher = Watch(QuickRetry);
    ASSERT_TRUE(ListeningSoon(*watcher));

    logind.StopLogind();
    logind.StopBus();
    EXPECT_TRUE(PumpUntil([&] { return !watcher->Listening() && !failures_.empty(); }, 10s));
    Pump(1s);
    EXPECT_THAT(failures_, ElementsAre("Cannot tell when the computer wakes up: the system bus "
                                       "closed the connection"));

    logind.StartBus();
    logind.StartLogind();
    ASSERT_TRUE(ListeningSoon(*watcher));
    logind.EmitSignal("PrepareForSleep", "b", "[False]");
    EXPECT_TRUE(PumpUntil([this] { return !sleeps_.empty(); }, 10s));
    EXPECT_THAT(sleeps_, ElementsAre(false));
    EXPECT_THAT(failures_, SizeIs(1));
}

// Where the watcher is when it goes.
struct Stage {
    const char* name;
    bool frozen;   // the bus daemon is stopped (SIGSTOP) when the watcher goes
    bool listened; // the watcher had its match rule in place by then
};

void PrintTo(const Stage& stage, std::ostream* os) {
    *os << stage.name;
}

class GoingAway : public SleepWatcherTest, public testing::WithParamInterface<Stage> {};

// The watcher goes at once, whatever the bus does, leaves no connection
// behind, and a signal already on its way to the context is not delivered.
TEST_P(GoingAway, IsPromptAndFinal) {
    const Stage& stage = GetParam();
    PrivateLogind logind;
    logind.StartBus();
    logind.StartLogind();
    if (stage.frozen && !stage.listened)
        logind.FreezeBus();
    auto watcher = Watch();
    if (stage.listened) {
        ASSERT_TRUE(ListeningSoon(*watcher));
        EXPECT_EQ(logind.ClientConnections(), 1);
        // Queued to the context, which does not run its loop before the end.
        logind.EmitSignal("PrepareForSleep", "b", "[False]");
        std::this_thread::sleep_for(500ms);
        if (stage.frozen)
            logind.FreezeBus();
    } else {
        // Connecting: the daemon does not let it in.
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(watcher->Listening());
    }

    const auto start = Clock::now();
    watcher.reset();
    EXPECT_LT(Clock::now() - start, 1s);

    Pump(300ms);
    EXPECT_THAT(sleeps_, IsEmpty());
    EXPECT_THAT(failures_, IsEmpty());
    logind.ThawBus();
    EXPECT_EQ(ClientsOnceSettled(logind, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Stages, GoingAway,
                         testing::Values(Stage{"Listening", false, true},
                                         Stage{"ListeningOnAFrozenBus", true, true},
                                         Stage{"ConnectingToAFrozenBus", true, false}),
                         [](const auto& info) { return info.param.name; });

} // namespace
