// The sleep lock through logind's Inhibit on the system bus.

#include "SleepInhibitor.h"

#include "Logind.h"

#include <fcntl.h>

namespace {

// Shown by tools that list the locks (systemd-inhibit --list), so it says
// what is being waited for.
const char* const Why = "Watching a download to raise the low-speed alert";

} // namespace

// The descriptor logind handed out: closing it gives the lock back.
struct TSleepInhibitor::TLock {
    TUniqueFd Fd;
};

void TSleepInhibitor::TLockRelease::operator()(TLock* lock) const {
    delete lock;
}

bool TSleepInhibitor::Take(std::string& failure) {
    if (Held())
        return true;
    TBusMethod inhibit = LogindCall("Inhibit");
    inhibit.AddString("sleep:idle").AddString("dunvelo").AddString(Why).AddString("block");
    const TBusReply reply = CallMethod(TBus::System, inhibit, SleepLockLimit);
    const std::string opening = "Cannot keep the computer awake: ";
    if (reply.Outcome != TBusOutcome::Answered) {
        failure = opening + DescribeFailure(reply, LogindPeer, SleepLockLimit);
        return false;
    }
    TUniqueFd lock;
    if (!reply.ReadFd(lock)) {
        failure = opening + "the login manager's answer holds no lock";
        return false;
    }
    // Programs started later (a browser opened from a link) must not keep the
    // lock alive after it is given back.
    const int flags = ::fcntl(lock.Get(), F_GETFD);
    if (flags < 0 || ::fcntl(lock.Get(), F_SETFD, flags | FD_CLOEXEC) != 0) {
        failure = opening + "the lock's descriptor cannot be kept to this program";
        return false;
    }
    Lock.reset(new TLock{std::move(lock)});
    return true;
}
