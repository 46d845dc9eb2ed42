// Powering off against python3-dbusmock's logind on a private system bus.
// Every test that can reach PowerOff first checks that DBUS_SYSTEM_BUS_ADDRESS
// names the fixture's own socket.

#include "PowerControl.h"
#include "PrivateLogind.h"

#include <QCoreApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

namespace {

const std::string Privilege = "SeShutdownPrivilege";

// QtDBus wants an application object in the process.
class PowerControlTest : public testing::Test {
protected:
    int argc_ = 1;
    char name_[16] = "power_test";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
};

std::string PrivilegeError() {
    try {
        EnablePrivilege(Privilege, true);
    } catch (const EPowerError& e) {
        return e.what();
    }
    return "(no error raised)";
}

TEST_F(PowerControlTest, PowersOffOnceWithoutAskingWhenTheUserMay) {
    PrivateLogind logind;
    logind.StartBus();
    logind.StartLogind("yes");
    ASSERT_TRUE(logind.SystemBusIsOurs());

    EXPECT_TRUE(EnablePrivilege(Privilege, true));
    EXPECT_THAT(logind.MethodCalls("CanPowerOff"), ElementsAre(""));
    EXPECT_THAT(logind.MethodCalls("PowerOff"), IsEmpty());

    PowerOffSystem();
    EXPECT_THAT(logind.MethodCalls("PowerOff"), ElementsAre("false"));
    EXPECT_THAT(logind.MethodCalls("Reboot"), IsEmpty());
}

TEST_F(PowerControlTest, GivingUpThePrivilegeAsksNobody) {
    PrivateLogind logind;
    logind.StartBus();
    logind.StartLogind("no");
    ASSERT_TRUE(logind.SystemBusIsOurs());

    EXPECT_TRUE(EnablePrivilege(Privilege, false));
    EXPECT_THAT(logind.MethodCalls("CanPowerOff"), IsEmpty());
}

class RefusedAnswer : public PowerControlTest, public testing::WithParamInterface<std::string> {};

TEST_P(RefusedAnswer, RaisesAPlainErrorWithTheAnswer) {
    PrivateLogind logind;
    logind.StartBus();
    logind.StartLogind(GetParam());
    ASSERT_TRUE(logind.SystemBusIsOurs());

    EXPECT_EQ(PrivilegeError(), "This user may not power off the computer (the login manager "
                                "answered \"" +
                                    GetParam() + "\").");
    EXPECT_THAT(logind.MethodCalls("PowerOff"), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Answers, RefusedAnswer, testing::Values("challenge", "no", "na", ""));

TEST_F(PowerControlTest, FollowsAnAnswerThatChangesWhileRunning) {
    PrivateLogind logind;
    logind.StartBus();
    logind.StartLogind("yes");
    ASSERT_TRUE(logind.SystemBusIsOurs());

    EXPECT_TRUE(EnablePrivilege(Privilege, true));
    logind.SetCanPowerOff("challenge");
    EXPECT_THAT(PrivilegeError(), HasSubstr("answered \"challenge\""));
}

TEST_F(PowerControlTest, NoLoginManagerOnTheBusIsAnError) {
    PrivateLogind logind;
    logind.StartBus();
    ASSERT_TRUE(logind.SystemBusIsOurs());

    EXPECT_THAT(PrivilegeError(),
                StartsWith("This user may not power off the computer (the login manager could not "
                           "be reached: org.freedesktop.DBus.Error.ServiceUnknown: "));
    try {
        PowerOffSystem();
        ADD_FAILURE() << "PowerOffSystem raised nothing";
    } catch (const EPowerError& e) {
        EXPECT_THAT(e.what(), HasSubstr("org.freedesktop.DBus.Error.ServiceUnknown"));
    }
}

TEST_F(PowerControlTest, NoSystemBusIsAnError) {
    PrivateLogind logind; // only for its directory: no bus is started
    const std::string dead = "unix:path=" + logind.Dir().File("no_bus_socket");
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", dead.c_str(), 1);

    EXPECT_THAT(PrivilegeError(),
                StartsWith("This user may not power off the computer (the login "
                           "manager could not be reached: org.freedesktop.DBus."));
    EXPECT_THROW(PowerOffSystem(), EPowerError);
}

TEST_F(PowerControlTest, ARefusedPowerOffIsAnError) {
    PrivateLogind logind;
    logind.StartBus();
    logind.StartLogind("yes");
    logind.FailPowerOff("org.freedesktop.DBus.Error.AccessDenied", "Access denied");
    ASSERT_TRUE(logind.SystemBusIsOurs());

    ASSERT_TRUE(EnablePrivilege(Privilege, true));
    try {
        PowerOffSystem();
        ADD_FAILURE() << "PowerOffSystem raised nothing";
    } catch (const EPowerError& e) {
        EXPECT_THAT(e.what(), HasSubstr("org.freedesktop.DBus.Error.AccessDenied: Access denied"));
    }
    EXPECT_THAT(logind.MethodCalls("PowerOff"), ElementsAre("false"));
}

// The bus is looked up at every request, so a login manager that comes back
// on a new bus (a restarted bus daemon) is found again.
TEST_F(PowerControlTest, FollowsTheBusToANewDaemon) {
    {
        PrivateLogind first;
        first.StartBus();
        first.StartLogind("no");
        ASSERT_TRUE(first.SystemBusIsOurs());
        EXPECT_THAT(PrivilegeError(), HasSubstr("answered \"no\""));
    }
    PrivateLogind second;
    second.StartBus();
    second.StartLogind("yes");
    ASSERT_TRUE(second.SystemBusIsOurs());
    EXPECT_TRUE(EnablePrivilege(Privilege, true));
    PowerOffSystem();
    EXPECT_THAT(second.MethodCalls("PowerOff"), ElementsAre("false"));
}

} // namespace
