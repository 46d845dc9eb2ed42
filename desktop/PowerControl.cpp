// Powering off through logind (org.freedesktop.login1) on the system bus.
//
// Every failure becomes one line that leads with its cause in the user's
// terms: a refusal quotes the login manager's answer and what it usually
// means; a missing bus, a missing login manager and a silent one each say so.
// The D-Bus error follows in parentheses for whoever needs to dig further.

#include "PowerControl.h"

#include "Logind.h"

namespace {

// Why a request that got no usable answer failed. Refusals are told as such;
// everything else is a failure to get through.
[[noreturn]] void RaiseBusFailure(const TBusReply& reply) {
    const std::string detail = reply.ErrorName.empty() ? "" : " (" + reply.ErrorText() + ")";
    if (reply.Outcome == TBusOutcome::Failed) {
        if (reply.ErrorName == "org.freedesktop.DBus.Error.AccessDenied")
            throw EPowerError("Power-off refused: this user may not power off the computer" +
                              detail);
        if (reply.ErrorName == "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired")
            throw EPowerError("Power-off refused by the login manager: it wants a password, "
                              "which dunvelo does not ask for" +
                              detail);
    }
    throw EPowerError("Power-off failed: " + DescribeFailure(reply, LogindPeer, PowerRequestLimit));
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
    const TBusReply reply = Call(LogindCall("CanPowerOff"));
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
    const TBusReply reply = Call(LogindCall("PowerOff").AddBool(false));
    if (reply.Outcome != TBusOutcome::Answered)
        RaiseBusFailure(reply);
}
