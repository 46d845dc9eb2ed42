#pragma once

// What the Windows platform layer offers beyond the reader's calls: the system
// calls it makes, replaceable by tests.

#include "IPHLPAPI.h"
#include "IPHelper.h"

#include <functional>

// The system calls under the layer; GetIfTable must be set. GetIfTable2 and FreeMibTable are empty
// on a system that lacks them (before Windows Vista): the layer then hands out GetIfTable's rows as
// they are.
struct TWindowsIfCalls {
    std::function<DWORD(PMIB_IFTABLE, PULONG, BOOL)> GetIfTable;
    std::function<DWORD(PMIB_IF_TABLE2*)> GetIfTable2;
    std::function<void(PVOID)> FreeMibTable;
    // The connections' names (InterfaceNames_windows.cpp); empty: none are read.
    std::function<ULONG(ULONG, ULONG, PVOID, PIP_ADAPTER_ADDRESSES, PULONG)> GetAdaptersAddresses;
};

// The calls of this system: GetIfTable and GetAdaptersAddresses as linked,
// GetIfTable2 and FreeMibTable looked up in iphlpapi.dll when it has them.
TWindowsIfCalls SystemIfCalls();
// The calls the layer makes now: the system's, or those a test installed.
const TWindowsIfCalls& WindowsIfCalls();

// The connections' names in a list GetAdaptersAddresses wrote, by interface
// index, into names.
void FriendlyNamesOf(const IP_ADAPTER_ADDRESSES* first, TFriendlyNames& names);

// Installs calls for its lifetime, all three as given, and makes the layer
// forget the counters it has continued, when it starts and when it ends, so
// that what a test feeds it never mixes with what the system gave. Not
// thread-safe: the reader runs on one thread only.
class TScopedWindowsIfCalls {
public:
    explicit TScopedWindowsIfCalls(TWindowsIfCalls calls);
    ~TScopedWindowsIfCalls();
    TScopedWindowsIfCalls(const TScopedWindowsIfCalls&) = delete;
    TScopedWindowsIfCalls& operator=(const TScopedWindowsIfCalls&) = delete;

private:
    TWindowsIfCalls Saved;
};
