// Powering off through logind (org.freedesktop.login1) on the system bus.
//
// Every failure becomes one line that leads with its cause in the user's
// terms: a refusal quotes the login manager's answer and what it usually
// means; a missing bus, a missing login manager and a silent one each say so.
// The D-Bus error follows in parentheses for whoever needs to dig further.

#include "PowerControl.h"

#include "MessageBus.h"

namespace {

const char* const Service = "org.freedesktop.login1";
const char* const Path = "/org/freedesktop/login1";
const char* const Manager = "org.freedesktop.login1.Manager";

std::string Seconds() {
    return std::to_string(PowerRequestLimit.count()) + " s";
}

std::string InParentheses(const TBusReply& reply) {
    const std::string text = reply.ErrorText();
    return text.empty() ? "" : " (" + text + ")";
}

// Why a request that got no usable answer failed.
[[noreturn]] void RaiseBusFailure(const TBusReply& reply) {
    const std::string& name = reply.ErrorName;
    switch (reply.Outcome) {
    case TBusOutcome::NoBus:
        throw EPowerError("Power-off failed: the system bus is not available" +
                          InParentheses(reply));
    case TBusOutcome::BusTimedOut:
        throw EPowerError("Power-off failed: the system bus does not answer (time-out after " +
                          Seconds() + ")");
    case TBusOutcome::CallTimedOut:
        throw EPowerError("Power-off failed: the login manager does not answer (time-out after " +
                          Seconds() + ")");
    case TBusOutcome::Disconnected:
        throw EPowerError("Power-off failed: the system bus closed the connection");
    case TBusOutcome::Failed:
    case TBusOutcome::Answered:
        break;
    }
    if (name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        name == "org.freedesktop.DBus.Error.NameHasNoOwner")
        throw EPowerError("Power-off failed: no login manager (systemd-logind) runs on the "
                          "system bus" +
                          InParentheses(reply));
    if (name == "org.freedesktop.DBus.Error.AccessDenied")
        throw EPowerError("Power-off refused: this user may not power off the computer" +
                          InParentheses(reply));
    if (name == "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired")
        throw EPowerError("Power-off refused by the login manager: it wants a password, which "
                          "dunvelo does not ask for" +
                          InParentheses(reply));
    if (name == "org.freedesktop.DBus.Error.NoReply" ||
        name == "org.freedesktop.DBus.Error.Timeout")
        throw EPowerError("Power-off failed: the login manager does not answer" +
                          InParentheses(reply));
    throw EPowerError("Power-off failed: the login manager answered with an error" +
                      InParentheses(reply));
}

// What CanPowerOff's answers usually mean for the user at the machine.
std::string Meaning(const std::string& answer) {
    if (answer == "challenge")
        return " (another user is logged in, or this session is not local)";
    if (answer == "no")
        return " (this user may not power off the computer)";
    if (answer == "na")
        return " (this system cannot be powered off through it)";
    return "";
}

TBusReply Call(const TBusMethod& method) {
    return CallMethod(TBus::System, method, PowerRequestLimit);
}

} // namespace

bool EnablePrivilege(const std::string& privilegeName, bool enable) {
    (void)privilegeName;
    // Giving up a right needs nobody's permission.
    if (!enable)
        return true;
    const TBusReply reply = Call(TBusMethod(Service, Path, Manager, "CanPowerOff"));
    if (reply.Outcome != TBusOutcome::Answered)
        RaiseBusFailure(reply);
    std::string answer;
    if (!reply.ReadString(answer))
        throw EPowerError("Power-off failed: the login manager gave an answer of an unexpected "
                          "type");
    if (answer != "yes")
        throw EPowerError("Power-off refused by the login manager: it answered \"" + answer + "\"" +
                          Meaning(answer));
    return true;
}

void PowerOffSystem() {
    // interactive = false: logind neither asks the user nor waits for an
    // authentication agent.
    const TBusReply reply = Call(TBusMethod(Service, Path, Manager, "PowerOff").AddBool(false));
    if (reply.Outcome != TBusOutcome::Answered)
        RaiseBusFailure(reply);
}
