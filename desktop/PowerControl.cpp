// Powering off, suspending and hibernating through logind
// (org.freedesktop.login1) on the system bus.
//
// Every failure becomes one line that leads with its cause in the user's
// terms: a refusal quotes the login manager's answer and what it usually
// means; a missing bus, a missing login manager and a silent one each say so.
// The D-Bus error follows in parentheses for whoever needs to dig further.

#include "PowerControl.h"

#include "BusConnection.h"
#include "Logind.h"

namespace {

// How one action is named to the login manager and to the user.
struct TActionWords {
    const char* Can;    // the login manager's question: "CanSuspend"
    const char* Method; // and its request: "Suspend"
    const char* Title;  // "Suspend", which opens every message
    const char* Verb;   // "suspend the computer"
    const char* Done;   // "suspended"
};

const TActionWords& Words(TPowerAction action) {
    static const TActionWords powerOff{"CanPowerOff", "PowerOff", "Power-off",
                                       "power off the computer", "powered off"};
    static const TActionWords suspend{"CanSuspend", "Suspend", "Suspend", "suspend the computer",
                                      "suspended"};
    static const TActionWords hibernate{"CanHibernate", "Hibernate", "Hibernate",
                                        "hibernate the computer", "hibernated"};
    switch (action) {
    case TPowerAction::Suspend:
        return suspend;
    case TPowerAction::Hibernate:
        return hibernate;
    case TPowerAction::PowerOff:
        break;
    }
    return powerOff;
}

// Why a request that got no usable answer failed. Refusals are told as such;
// everything else is a failure to get through.
[[noreturn]] void RaiseBusFailure(const TActionWords& words, const TBusReply& reply) {
    const std::string title = words.Title;
    const std::string detail = reply.ErrorName.empty() ? "" : " (" + reply.ErrorText() + ")";
    if (reply.Outcome == TBusOutcome::Failed) {
        if (reply.ErrorName == "org.freedesktop.DBus.Error.AccessDenied")
            throw EPowerError(title + " refused: this user may not " + words.Verb + detail);
        if (reply.ErrorName == "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired")
            throw EPowerError(title +
                              " refused by the login manager: it wants a password, "
                              "which dunvelo does not ask for" +
                              detail);
    }
    throw EPowerError(title + " failed: " + DescribeFailure(reply, LogindPeer, PowerRequestLimit));
}

// What the login manager's answers to Can... usually mean for the user at the
// machine.
std::string Meaning(const TActionWords& words, const std::string& answer) {
    if (answer == "challenge")
        return " (another user is logged in, or this session is not local)";
    if (answer == "no")
        return std::string(" (this user may not ") + words.Verb + ")";
    if (answer == "na")
        return std::string(" (this system cannot be ") + words.Done + " through it)";
    return "";
}

TBusReply Call(const TBusMethod& method) {
    return CallMethod(TBus::System, method, PowerRequestLimit);
}

} // namespace

void CheckPowerAction(TPowerAction action) {
    const TActionWords& words = Words(action);
    const TBusReply reply = Call(LogindCall(words.Can));
    if (reply.Outcome != TBusOutcome::Answered)
        RaiseBusFailure(words, reply);
    std::string answer;
    if (!reply.ReadString(answer))
        throw EPowerError(std::string(words.Title) +
                          " failed: the login manager gave an answer of an unexpected type");
    if (answer != "yes")
        throw EPowerError(std::string(words.Title) +
                          " refused by the login manager: it answered \"" + answer + "\"" +
                          Meaning(words, answer));
}

void RunPowerAction(TPowerAction action) {
    const TActionWords& words = Words(action);
    // interactive = false: logind neither asks the user nor waits for an
    // authentication agent.
    const TBusReply reply = Call(LogindCall(words.Method).AddBool(false));
    if (reply.Outcome != TBusOutcome::Answered)
        RaiseBusFailure(words, reply);
}

std::vector<TPowerAction> AvailablePowerActions() {
    std::vector<TPowerAction> available{TPowerAction::PowerOff};
    try {
        const auto deadline = TBusClock::now() + PowerRequestLimit;
        TBusConnection connection;
        if (connection.Open(TBus::System, deadline).Outcome != TBusOutcome::Answered)
            return available;
        for (const TPowerAction action : {TPowerAction::Suspend, TPowerAction::Hibernate}) {
            const TBusReply reply = connection.Call(LogindCall(Words(action).Can), deadline);
            std::string answer;
            if (reply.Outcome == TBusOutcome::Answered && reply.ReadString(answer) &&
                answer != "na")
                available.push_back(action);
        }
    } catch (const std::exception&) {
        // Out of memory or descriptors: only what is known to work is offered.
    }
    return available;
}

bool EnablePrivilege(const std::string& privilegeName, bool enable) {
    (void)privilegeName;
    // Giving up a right needs nobody's permission.
    if (!enable)
        return true;
    CheckPowerAction(TPowerAction::PowerOff);
    return true;
}

void PowerOffSystem() {
    RunPowerAction(TPowerAction::PowerOff);
}
