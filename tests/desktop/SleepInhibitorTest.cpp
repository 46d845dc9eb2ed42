// The sleep lock against python3-dbusmock's logind on a private system bus,
// which lists the locks it holds and drops one when its descriptor is closed.
// Nothing here calls PowerOff.

#include "SleepInhibitor.h"

#include "ChildProcess.h"
#include "PrivateLogind.h"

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

// The four string arguments of Inhibit, joined by "|": what is blocked (sleep and idle), who asks,
// why, and the mode. "block" holds sleep off for as long as the lock exists, where logind's other
// mode, "delay", only postpones it. A change to any of these texts in the program has to be
// repeated here.
const std::string TheLock = "sleep:idle|dunvelo|Watching a download to raise the low-speed "
                            "alert|block";

// The mock notices a closed descriptor in its own time.
std::vector<std::string> InhibitorsOnceSettled(const PrivateLogind& logind, size_t expected) {
    std::vector<std::string> locks;
    // Polls up to 50 times with 100 ms between, so about 5 s plus the calls themselves. If the
    // count is never reached, the last list is returned as it is, and the caller's matcher then
    // shows what was left over.
    for (int attempt = 0; attempt < 50; ++attempt) {
        locks = logind.Inhibitors();
        if (locks.size() == expected)
            break;
        std::this_thread::sleep_for(100ms);
    }
    return locks;
}

TEST(SleepInhibitor, HoldsOneLockUntilReleasedEvenWithAChildRunning) {
    PrivateLogind logind;
    logind.StartBus();
    logind.StartLogind();
    ASSERT_TRUE(logind.SystemBusIsOurs());

    std::string failure;
    {
        // The inner block ends the inhibitor's life while the mock is still running, so the list
        // can be read after its destructor.
        TSleepInhibitor inhibitor;
        ASSERT_TRUE(inhibitor.Take(failure)) << failure;
        EXPECT_TRUE(inhibitor.Held());
        // A repeated Take reports success without asking for a second lock; the exact one-element
        // match below would catch a duplicate.
        EXPECT_TRUE(inhibitor.Take(failure)) << "taking it again keeps the one lock";
        EXPECT_THAT(logind.Inhibitors(), ElementsAre(TheLock));

        // A program started while the lock is held must not carry it on.
        ChildProcess child({"/bin/sleep", "30"});
        inhibitor.Release();
        EXPECT_FALSE(inhibitor.Held());
        // The child sleeps for 30 s, longer than the polling lasts. Had it inherited the
        // descriptor, the lock would stay open in the child and remain listed until the polling
        // gave up.
        EXPECT_THAT(InhibitorsOnceSettled(logind, 0), IsEmpty());

        // Release leaves the object usable. This second lock is not released by hand, so the check
        // after the block depends on the destructor alone.
        ASSERT_TRUE(inhibitor.Take(failure)) << failure;
        EXPECT_THAT(InhibitorsOnceSettled(logind, 1), ElementsAre(TheLock));
    }
    EXPECT_THAT(InhibitorsOnceSettled(logind, 0), IsEmpty()) << "released when it goes";
}

struct Refusal {
    const char* name;
    void (*prepare)(PrivateLogind& logind);
    // Matched as a prefix, so a row may give the whole message or stop where libdbus's own wording
    // begins.
    const char* opening;
};

void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

void WithLogind(PrivateLogind& logind) {
    logind.StartBus();
    logind.StartLogind();
}

class NoLock : public testing::TestWithParam<Refusal> {};

// The same inhibitor object is used for the failure and for the later success, which shows that a
// failed Take leaves no state behind that blocks the next one.
TEST_P(NoLock, IsOneLineAndALaterTakeStillWorks) {
    PrivateLogind logind;
    GetParam().prepare(logind);
    ASSERT_TRUE(logind.SystemBusIsOurs());

    TSleepInhibitor inhibitor;
    std::string failure;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(inhibitor.Take(failure));
    EXPECT_LT(std::chrono::steady_clock::now() - start, SleepLockLimit + 2s);
    EXPECT_FALSE(inhibitor.Held());
    EXPECT_THAT(failure, StartsWith(GetParam().opening));
    EXPECT_THAT(failure, Not(HasSubstr("\n")));

    // Whatever was wrong is put right; the next attempt gets the lock.
    logind.ThawBus();
    // The mock goes before its bus and comes back after it. Both stops also run in rows that
    // started neither, so they must accept having nothing to stop. The new mock no longer has the
    // Inhibit method that a row put in place.
    logind.StopLogind();
    logind.StopBus();
    logind.StartBus();
    logind.StartLogind();
    EXPECT_TRUE(inhibitor.Take(failure)) << failure;
    EXPECT_THAT(logind.Inhibitors(), ElementsAre(TheLock));
}

INSTANTIATE_TEST_SUITE_P(
    Causes, NoLock,
    testing::Values(
        Refusal{"NoBus",
                [](PrivateLogind& l) {
                    // The path lies in the fixture's directory, which lets the SystemBusIsOurs
                    // check pass, but no daemon has created the socket there.
                    const std::string dead = "unix:path=" + l.Dir().File("system_bus_socket");
                    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", dead.c_str(), 1);
                },
                "Cannot keep the computer awake: the system bus is not available "
                "(org.freedesktop.DBus.Error.FileNotFound: "},
        Refusal{"NoLoginManager", [](PrivateLogind& l) { l.StartBus(); },
                "Cannot keep the computer awake: no login manager (systemd-logind) runs on the "
                "system bus (org.freedesktop.DBus.Error.ServiceUnknown: "},
        Refusal{"Refused",
                [](PrivateLogind& l) {
                    WithLogind(l);
                    // Takes four strings and is declared to return "h", a file descriptor. The
                    // error is raised before one is handed over.
                    l.AddMethod("Inhibit", "ssss", "h",
                                "raise dbus.exceptions.DBusException('Permission denied', "
                                "name='org.freedesktop.DBus.Error.AccessDenied')");
                },
                "Cannot keep the computer awake: the login manager answered with an error "
                "(org.freedesktop.DBus.Error.AccessDenied: Permission denied)"},
        Refusal{"AnswerWithoutLock",
                [](PrivateLogind& l) {
                    WithLogind(l);
                    // The call itself succeeds but returns a string, so a reply without an error
                    // is not enough: Take must find a descriptor in it.
                    l.AddMethod("Inhibit", "ssss", "s", "ret = 'no descriptor'");
                },
                "Cannot keep the computer awake: the login manager's answer holds no lock"},
        Refusal{"HungLoginManager",
                [](PrivateLogind& l) {
                    WithLogind(l);
                    // Here the bus works and the method sleeps, so the message blames the login
                    // manager. In FrozenBus below, the daemon itself is stopped and the message
                    // names the bus instead.
                    l.AddMethod("Inhibit", "ssss", "h", "import time; time.sleep(30)");
                },
                "Cannot keep the computer awake: the login manager does not answer (time-out "
                "after 5 s)"},
        Refusal{"FrozenBus",
                [](PrivateLogind& l) {
                    WithLogind(l);
                    l.FreezeBus();
                },
                "Cannot keep the computer awake: the system bus does not answer (time-out after "
                "5 s)"}),
    [](const auto& info) { return info.param.name; });

} // namespace
