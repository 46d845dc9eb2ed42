// The sleep lock on Windows: the calling thread's execution state.
//
// ES_SYSTEM_REQUIRED with ES_CONTINUOUS keeps the system from sleeping by itself
// until the state is set again; ES_CONTINUOUS alone clears it. The display may
// still turn off, which a download does not need. The state belongs to the
// thread that set it, and Windows clears it when that thread ends, so a program
// that dies loses the lock as on Linux.

#include "SleepInhibitor.h"
#include "WindowsCalls.h"

#include <memory>

// Holding it is the execution state itself; the object only marks that it is set.
struct TSleepInhibitor::TLock {};

void TSleepInhibitor::TLockRelease::operator()(TLock* lock) const {
    Invoke(InstalledCalls<TExecutionStateCalls>().SetThreadExecutionState,
           static_cast<EXECUTION_STATE>(0), static_cast<EXECUTION_STATE>(ES_CONTINUOUS));
    delete lock;
}

bool TSleepInhibitor::Take(std::string& failure) {
    if (Held())
        return true;
    auto lock = std::make_unique<TLock>();
    // The previous state comes back on success, 0 on failure.
    if (Invoke(InstalledCalls<TExecutionStateCalls>().SetThreadExecutionState,
               static_cast<EXECUTION_STATE>(0),
               static_cast<EXECUTION_STATE>(ES_CONTINUOUS | ES_SYSTEM_REQUIRED)) == 0) {
        failure = "Cannot keep the computer awake: Windows did not accept the request "
                  "(SetThreadExecutionState failed)";
        return false;
    }
    Lock.reset(lock.release());
    return true;
}
