// Suspending and hibernating (and powering off through the same calls), and
// which of them are offered, against python3-dbusmock's logind on a private
// system bus. Every test that can reach a power request first checks that
// DBUS_SYSTEM_BUS_ADDRESS names the fixture's own socket.

#include "PowerControl.h"
#include "PrivateLogind.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The order has to match the numeric values of TPowerAction, because Method uses the value as an
// index without a range check. The tests also walk this list to show that no other action was
// requested, so a new action needs its name here.
const char* const Methods[] = {"PowerOff", "Suspend", "Hibernate"};

const char* Method(TPowerAction action) {
    return Methods[static_cast<int>(action)];
}

// The mock is a client of the bus, so the bus starts first. Rows that need one odd answer call
// this and then put a single method over the mock's default one.
void WithLogind(PrivateLogind& logind) {
    logind.StartBus();
    logind.StartLogind();
}

// A login manager whose method raises the D-Bus error name with text.
void Raising(PrivateLogind& logind, const std::string& method, const std::string& in,
             const std::string& out, const std::string& name, const std::string& text) {
    WithLogind(logind);
    // The name and text are pasted into Python source between single quotes, so neither may
    // contain an apostrophe or a backslash. With Denied and "Access denied" the mock runs raise
    // dbus.exceptions.DBusException('Access denied',
    // name='org.freedesktop.DBus.Error.AccessDenied').
    logind.AddMethod(method, in, out,
                     "raise dbus.exceptions.DBusException('" + text + "', name='" + name + "')");
}

// The variable is set all the same, because the tests assert SystemBusIsOurs right after prepare.
// Connecting then fails on a socket file that does not exist, which is where the FileNotFound
// error comes from.
void NoBus(PrivateLogind& logind) {
    // Only the fixture's directory: no bus is started.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", logind.Address().c_str(), 1);
}

// One road from asking to acting, for one action.
struct Road {
    const char* name;
    TPowerAction action;
    // A plain function pointer, so the lambdas in the tables cannot capture anything; they can
    // still use the constants at namespace scope.
    void (*prepare)(PrivateLogind& logind);
    // "" when the action was carried out; else the whole message, or its
    // opening when the rest comes from libdbus.
    const char* message;
    // A row whose message is "" needs true here: StartsWith("") matches any text, so a failed
    // action would pass unnoticed.
    bool exact;
    // The action's requests the login manager received (-1: none can be
    // asked about). Nothing else may have been requested.
    int requests;
};

// GoogleTest finds this by argument type and prints the row's name in its output instead of the
// raw bytes of the struct.
void PrintTo(const Road& road, std::ostream* os) {
    *os << road.name;
}

class EveryAction : public testing::TestWithParam<Road> {};

// Asks, and acts when allowed, as the alert does: one line leads with the
// cause, only the chosen action is ever requested, and no request waits past
// its limit.
TEST_P(EveryAction, AsksThenActsOrSaysWhyNot) {
    const Road& road = GetParam();
    PrivateLogind logind;
    road.prepare(logind);
    ASSERT_TRUE(logind.SystemBusIsOurs());

    std::string message;
    // The first round asks and the second acts, and a message from the first ends the loop.
    // SuspendAnsweredNo therefore stops with 0 requests, while SuspendRequestFails passes the
    // question and gets its message in the second round, with 1 request.
    for (const bool act : {false, true}) {
        const auto start = Clock::now();
        try {
            if (act)
                RunPowerAction(road.action);
            else
                CheckPowerAction(road.action);
        } catch (const EPowerError& e) {
            message = e.what();
        }
        // The clock restarts in each round, so the question and the request are measured
        // separately. The hanging mock sleeps for 30 s, so a call without a time-out of its own
        // would fail here.
        EXPECT_LT(Clock::now() - start, PowerRequestLimit + 2s);
        if (!message.empty())
            break;
    }
    if (road.exact)
        EXPECT_EQ(message, road.message);
    else
        EXPECT_THAT(message, StartsWith(road.message));

    // In the rows with -1 there is no login manager or no bus, or the mock is still asleep in the
    // hung method, so its call log cannot be read.
    if (road.requests < 0)
        return;
    // The comparison below is between pointers, not text. It works because Method returns an
    // element of this same array. For Suspend with 1 request the expected counts are PowerOff 0,
    // Suspend 1 and Hibernate 0.
    for (const char* method : Methods)
        EXPECT_EQ(logind.MethodCalls(method).size(),
                  method == Method(road.action) ? size_t(road.requests) : 0u)
            << method;
    // The logged "false" is the one boolean argument of the request. ElementsAre also insists on
    // exactly one call, so a row expecting more than one request would need another check.
    if (road.requests > 0) {
        EXPECT_THAT(logind.MethodCalls(Method(road.action)), ElementsAre("false"))
            << "asked without interaction";
    }
}

const std::string Denied = "org.freedesktop.DBus.Error.AccessDenied";
// Raised by the request itself, after the question was answered favourably, so the row that uses
// it expects 1 request and not 0.
const std::string Password = "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired";

// Rows that fail at the question expect 0 requests. Rows that fail at the request expect 1,
// because the mock logs the call before its code raises the error. The row's name becomes part of
// the test's name, so it must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Roads, EveryAction,
    testing::Values(
        Road{"PowerOff", TPowerAction::PowerOff, WithLogind, "", true, 1},
        Road{"Suspend", TPowerAction::Suspend, WithLogind, "", true, 1},
        Road{"Hibernate", TPowerAction::Hibernate, WithLogind, "", true, 1},
        Road{"SuspendAnsweredNo", TPowerAction::Suspend,
             [](PrivateLogind& l) {
                 WithLogind(l);
                 // The change has to follow WithLogind, since it is sent to the running mock. The
                 // signatures say that the method takes nothing and returns one string.
                 l.AddMethod("CanSuspend", "", "s", "ret = 'no'");
             },
             "Suspend refused by the login manager: it answered \"no\" (this user may not "
             "suspend the computer)",
             true, 0},
        Road{"HibernateChallenged", TPowerAction::Hibernate,
             [](PrivateLogind& l) {
                 WithLogind(l);
                 l.AddMethod("CanHibernate", "", "s", "ret = 'challenge'");
             },
             "Hibernate refused by the login manager: it answered \"challenge\" (another user is "
             "logged in, or this session is not local)",
             true, 0},
        Road{"HibernateNotAvailable", TPowerAction::Hibernate,
             [](PrivateLogind& l) {
                 WithLogind(l);
                 l.AddMethod("CanHibernate", "", "s", "ret = 'na'");
             },
             "Hibernate refused by the login manager: it answered \"na\" (this system cannot be "
             "hibernated through it)",
             true, 0},
        Road{"SuspendQuestionDenied", TPowerAction::Suspend,
             [](PrivateLogind& l) { Raising(l, "CanSuspend", "", "s", Denied, "Access denied"); },
             "Suspend refused: this user may not suspend the computer "
             "(org.freedesktop.DBus.Error.AccessDenied: Access denied)",
             true, 0},
        Road{"SuspendRequestFails", TPowerAction::Suspend,
             [](PrivateLogind& l) {
                 // CanSuspend keeps its default answer, so the first round passes and the error
                 // comes from Suspend, which takes one boolean and returns nothing.
                 Raising(l, "Suspend", "b", "", "org.freedesktop.login1.SleepVerbNotSupported",
                         "Sleep verb not supported");
             },
             "Suspend failed: the login manager answered with an error "
             "(org.freedesktop.login1.SleepVerbNotSupported: Sleep verb not supported)",
             true, 1},
        Road{"HibernateWantsAPassword", TPowerAction::Hibernate,
             [](PrivateLogind& l) {
                 Raising(l, "Hibernate", "b", "", Password, "Interactive authentication required.");
             },
             "Hibernate refused by the login manager: it wants a password, which dunvelo does "
             "not ask for (org.freedesktop.DBus.Error.InteractiveAuthorizationRequired: "
             "Interactive authentication required.)",
             true, 1},
        Road{"SuspendWithoutLoginManager", TPowerAction::Suspend,
             [](PrivateLogind& l) { l.StartBus(); },
             "Suspend failed: no login manager (systemd-logind) runs on the system bus "
             "(org.freedesktop.DBus.Error.ServiceUnknown: ",
             false, -1},
        Road{"HibernateWithoutBus", TPowerAction::Hibernate, NoBus,
             "Hibernate failed: the system bus is not available "
             "(org.freedesktop.DBus.Error.FileNotFound: ",
             false, -1},
        Road{"HibernateHangs", TPowerAction::Hibernate,
             [](PrivateLogind& l) {
                 WithLogind(l);
                 // The 30 s are far beyond the 5 s named in the message. The mock is still
                 // sleeping when the test checks its result, hence -1.
                 l.AddMethod("Hibernate", "b", "", "import time; time.sleep(30)");
             },
             "Hibernate failed: the login manager does not answer (time-out after 5 s)", true, -1}),
    [](const auto& info) { return info.param.name; });

// What the login manager says about each action, and what is offered then.
struct Offer {
    const char* name;
    void (*prepare)(PrivateLogind& logind);
    // Compared as a whole vector, so the order counts as well: power-off, suspend, hibernate.
    std::vector<TPowerAction> offered;
    // Whether the login manager can be asked afterwards what it was asked.
    bool answersAfterwards = true;
};

void PrintTo(const Offer& offer, std::ostream* os) {
    *os << offer.name;
}

class Offers : public testing::TestWithParam<Offer> {};

// Failures do not surface as exceptions here, unlike in EveryAction: an action that cannot be
// confirmed is missing from the list, and power-off is expected in every row.
TEST_P(Offers, LeaveOutOnlyWhatCannotBeDone) {
    PrivateLogind logind;
    GetParam().prepare(logind);
    ASSERT_TRUE(logind.SystemBusIsOurs());

    const auto start = Clock::now();
    EXPECT_EQ(AvailablePowerActions(), GetParam().offered);
    EXPECT_LT(Clock::now() - start, PowerRequestLimit + 2s) << "one limit for the whole question";

    // Asking what can be done does nothing.
    logind.ThawBus();
    // FrozenBus can be asked because the bus was thawed just above. The rows with false have no
    // login manager to ask, or one that is still asleep.
    if (GetParam().answersAfterwards) {
        for (const char* method : Methods)
            EXPECT_THAT(logind.MethodCalls(method), IsEmpty()) << method;
    }
}

const std::vector<TPowerAction> All{TPowerAction::PowerOff, TPowerAction::Suspend,
                                    TPowerAction::Hibernate};
const std::vector<TPowerAction> PowerOffOnly{TPowerAction::PowerOff};

INSTANTIATE_TEST_SUITE_P(
    Answers, Offers,
    testing::Values(
        Offer{"AllYes", WithLogind, All},
        // A refusal now may be a permission later: only "na" hides an action.
        Offer{"RefusalsStayOffered",
              [](PrivateLogind& l) {
                  WithLogind(l);
                  l.AddMethod("CanSuspend", "", "s", "ret = 'no'");
                  l.AddMethod("CanHibernate", "", "s", "ret = 'challenge'");
              },
              All},
        Offer{"SuspendNotAvailable",
              [](PrivateLogind& l) {
                  WithLogind(l);
                  l.AddMethod("CanSuspend", "", "s", "ret = 'na'");
              },
              {TPowerAction::PowerOff, TPowerAction::Hibernate}},
        Offer{"PowerOffIsAlwaysOffered",
              [](PrivateLogind& l) {
                  l.StartBus();
                  // The argument sets the answer to CanPowerOff. Power-off is expected in the list
                  // despite "na", while the same answer removes hibernating.
                  l.StartLogind("na");
                  l.AddMethod("CanHibernate", "", "s", "ret = 'na'");
              },
              {TPowerAction::PowerOff, TPowerAction::Suspend}},
        Offer{"QuestionFails",
              [](PrivateLogind& l) { Raising(l, "CanSuspend", "", "s", Denied, "Access denied"); },
              {TPowerAction::PowerOff, TPowerAction::Hibernate}},
        Offer{"AnswerOfAnotherType",
              [](PrivateLogind& l) {
                  WithLogind(l);
                  // The reply is a D-Bus boolean instead of a string. Even though it is True, it
                  // does not count as a yes, and Hibernate is left out.
                  l.AddMethod("CanHibernate", "", "b", "ret = True");
              },
              {TPowerAction::PowerOff, TPowerAction::Suspend}},
        Offer{"HungQuestion",
              [](PrivateLogind& l) {
                  WithLogind(l);
                  // Hibernate is missing from the expected list too, although its own answer was
                  // not changed: the questions share one limit, and this one outlasts it.
                  l.AddMethod("CanSuspend", "", "s", "import time; time.sleep(30); ret = 'yes'");
              },
              PowerOffOnly, false},
        Offer{"NoLoginManager", [](PrivateLogind& l) { l.StartBus(); }, PowerOffOnly, false},
        Offer{"NoBus", NoBus, PowerOffOnly, false},
        Offer{"FrozenBus",
              [](PrivateLogind& l) {
                  WithLogind(l);
                  // Frozen last, because the mock needs a working bus to start on. The
                  // answersAfterwards default stays true, as the test thaws the bus before it
                  // reads the log.
                  l.FreezeBus();
              },
              PowerOffOnly}),
    [](const auto& info) { return info.param.name; });

} // namespace
