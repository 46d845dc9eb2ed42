// Powering off against python3-dbusmock's logind on a private system bus.
// Every test that can reach PowerOff first checks that DBUS_SYSTEM_BUS_ADDRESS
// names the fixture's own socket.

#include "PowerControl.h"
#include "PrivateLogind.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string Privilege = "SeShutdownPrivilege";

// Asks permission and, when it is given, powers off, as the window does.
// Returns the error's message ("" when the computer was powered off) and
// checks that no request waited past its limit.
std::string ShutDown() {
    for (const bool powerOff : {false, true}) {
        const auto start = Clock::now();
        try {
            if (powerOff)
                PowerOffSystem();
            else
                EXPECT_TRUE(EnablePrivilege(Privilege, true));
        } catch (const EPowerError& e) {
            EXPECT_LT(Clock::now() - start, PowerRequestLimit + 2s) << e.what();
            return e.what();
        }
        EXPECT_LT(Clock::now() - start, PowerRequestLimit + 2s);
    }
    return "";
}

TEST(PowerControl, GivingUpThePrivilegeAsksNobody) {
    PrivateLogind logind;
    logind.StartBus();
    logind.StartLogind("no");
    ASSERT_TRUE(logind.SystemBusIsOurs());

    EXPECT_TRUE(EnablePrivilege(Privilege, false));
    EXPECT_THAT(logind.MethodCalls("CanPowerOff"), IsEmpty());
}

// One road from the request to its end: what the login manager and its bus
// do, and the line the user reads.
struct Road {
    const char* name;
    // Starts what the case needs: bus, login manager, their misbehaviour.
    void (*prepare)(PrivateLogind& logind);
    // The whole message, or its opening when the rest comes from libdbus.
    const char* message;
    bool exact;
    // PowerOff calls the login manager received (-1: it has no bus to ask).
    int powerOffs;
};

void PrintTo(const Road& road, std::ostream* os) {
    *os << road.name;
}

void Answering(PrivateLogind& logind, const char* answer) {
    logind.StartBus();
    logind.StartLogind(answer);
}

const char* const HangFor30s = "import time; time.sleep(30)";

class EveryRoad : public testing::TestWithParam<Road> {};

TEST_P(EveryRoad, EndsInOneLineThatLeadsWithItsCause) {
    const Road& road = GetParam();
    PrivateLogind logind;
    road.prepare(logind);
    ASSERT_TRUE(logind.SystemBusIsOurs());

    const std::string message = ShutDown();
    if (road.exact)
        EXPECT_EQ(message, road.message);
    else
        EXPECT_THAT(message, StartsWith(road.message));
    EXPECT_THAT(message, Not(HasSubstr("\n")));

    if (road.powerOffs >= 0) {
        logind.ThawBus();
        EXPECT_EQ(logind.MethodCalls("PowerOff").size(), size_t(road.powerOffs));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, EveryRoad,
    testing::Values(
        Road{"Yes", [](PrivateLogind& l) { Answering(l, "yes"); }, "", true, 1},
        Road{"Challenge", [](PrivateLogind& l) { Answering(l, "challenge"); },
             "Power-off refused by the login manager: it answered \"challenge\" (another user is "
             "logged in, or this session is not local)",
             true, 0},
        Road{"No", [](PrivateLogind& l) { Answering(l, "no"); },
             "Power-off refused by the login manager: it answered \"no\" (this user may not power "
             "off the computer)",
             true, 0},
        Road{"Na", [](PrivateLogind& l) { Answering(l, "na"); },
             "Power-off refused by the login manager: it answered \"na\" (this system cannot be "
             "powered off through it)",
             true, 0},
        Road{"UnknownAnswer", [](PrivateLogind& l) { Answering(l, ""); },
             "Power-off refused by the login manager: it answered \"\"", true, 0},
        Road{"AnswerOfAnotherType",
             [](PrivateLogind& l) {
                 Answering(l, "yes");
                 l.AddMethod("CanPowerOff", "", "b", "ret = True");
             },
             "Power-off failed: the login manager gave an answer of an unexpected type", true, 0},
        Road{"NoLoginManager", [](PrivateLogind& l) { l.StartBus(); },
             "Power-off failed: no login manager (systemd-logind) runs on the system bus "
             "(org.freedesktop.DBus.Error.ServiceUnknown: ",
             false, -1},
        Road{"NoBus",
             [](PrivateLogind& l) {
                 // Only the fixture's directory: no bus is started.
                 const std::string dead = "unix:path=" + l.Dir().File("system_bus_socket");
                 ::setenv("DBUS_SYSTEM_BUS_ADDRESS", dead.c_str(), 1);
             },
             "Power-off failed: the system bus is not available "
             "(org.freedesktop.DBus.Error.FileNotFound: Failed to connect to socket ",
             false, -1},
        Road{"AccessDeniedOnPowerOff",
             [](PrivateLogind& l) {
                 Answering(l, "yes");
                 l.FailPowerOff("org.freedesktop.DBus.Error.AccessDenied", "Access denied");
             },
             "Power-off refused: this user may not power off the computer "
             "(org.freedesktop.DBus.Error.AccessDenied: Access denied)",
             true, 1},
        Road{"PasswordWanted",
             [](PrivateLogind& l) {
                 Answering(l, "yes");
                 l.FailPowerOff("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired",
                                "Interactive authentication required.");
             },
             "Power-off refused by the login manager: it wants a password, which dunvelo does not "
             "ask for (org.freedesktop.DBus.Error.InteractiveAuthorizationRequired: Interactive "
             "authentication required.)",
             true, 1},
        Road{"HungCanPowerOff",
             [](PrivateLogind& l) {
                 Answering(l, "yes");
                 l.AddMethod("CanPowerOff", "", "s", std::string(HangFor30s) + "; ret = 'yes'");
             },
             "Power-off failed: the login manager does not answer (time-out after 5 s)", true, -1},
        Road{"HungPowerOff",
             [](PrivateLogind& l) {
                 Answering(l, "yes");
                 l.AddMethod("PowerOff", "b", "", HangFor30s);
             },
             "Power-off failed: the login manager does not answer (time-out after 5 s)", true, -1},
        Road{"FrozenBusDaemon",
             [](PrivateLogind& l) {
                 Answering(l, "yes");
                 l.FreezeBus();
             },
             "Power-off failed: the system bus does not answer (time-out after 5 s)", true, 0}),
    [](const auto& info) { return info.param.name; });

// After a time-out on a frozen bus, nothing is left waiting on it: once the
// daemon goes on, the next request gets through, and the abandoned one never
// reaches the login manager.
TEST(PowerControl, WorksAgainOnceAFrozenBusGoesOn) {
    PrivateLogind logind;
    logind.StartBus();
    logind.StartLogind("yes");
    ASSERT_TRUE(logind.SystemBusIsOurs());

    ASSERT_TRUE(EnablePrivilege(Privilege, true));
    logind.FreezeBus();
    EXPECT_THAT([] { PowerOffSystem(); },
                testing::ThrowsMessage<EPowerError>(HasSubstr("the system bus does not answer")));
    logind.ThawBus();
    EXPECT_THAT(logind.MethodCalls("PowerOff"), IsEmpty());

    EXPECT_TRUE(EnablePrivilege(Privilege, true));
    PowerOffSystem();
    EXPECT_THAT(logind.MethodCalls("PowerOff"), ElementsAre("false"));
    EXPECT_THAT(logind.MethodCalls("Reboot"), IsEmpty());
}

TEST(PowerControl, FollowsAnAnswerThatChangesWhileRunning) {
    PrivateLogind logind;
    logind.StartBus();
    logind.StartLogind("yes");
    ASSERT_TRUE(logind.SystemBusIsOurs());

    EXPECT_TRUE(EnablePrivilege(Privilege, true));
    logind.SetCanPowerOff("challenge");
    EXPECT_THAT([] { EnablePrivilege(Privilege, true); },
                testing::ThrowsMessage<EPowerError>(HasSubstr("answered \"challenge\"")));
}

// The bus is looked up at every request, so a login manager that comes back
// on a new bus (a restarted bus daemon) is found again.
TEST(PowerControl, FollowsTheBusToANewDaemon) {
    {
        PrivateLogind first;
        first.StartBus();
        first.StartLogind("no");
        ASSERT_TRUE(first.SystemBusIsOurs());
        EXPECT_THAT(ShutDown(), HasSubstr("answered \"no\""));
    }
    PrivateLogind second;
    second.StartBus();
    second.StartLogind("yes");
    ASSERT_TRUE(second.SystemBusIsOurs());
    EXPECT_EQ(ShutDown(), "");
    EXPECT_THAT(second.MethodCalls("PowerOff"), ElementsAre("false"));
}

} // namespace
