// GetIfTable and GetIpAddrTable for Linux, read from the kernel over rtnetlink.
//
// What one tick costs. The reader is called once a second and only the counters
// change from one second to the next, so a tick asks the kernel for the counters
// alone: one RTM_GETSTATS dump of IFLA_STATS_LINK_64, about a tenth of a full
// RTM_GETLINK dump. The rest of each row, the link speed's sysfs read included,
// comes from the link cache, and the 64-bit counters are continued into the
// table's 32 bits. The rows are kept laid out as the caller receives them, so its
// buffer is filled with one copy.
//
// Why the size query takes the snapshot. The caller asks for the size with no
// buffer, allocates, and asks again; if the second call fails, the program
// treats every interface as gone for good. Reading the kernel in both calls would
// cost two reads per tick, and an interface that appeared in between would make
// the second read larger than the size just reported. So the call that reports
// the size reads the kernel and keeps that table pending; the next call with a
// buffer copies exactly that table, which by construction fits the size that was
// reported. The counters are then as old as the size query, a few microseconds.
// Interfaces that appeared in between show up at the next tick. A call with a
// buffer and no pending table (or one older than a second, because a caller
// abandoned the pattern) reads afresh, and reports ERROR_INSUFFICIENT_BUFFER with
// the new size only if that table really no longer fits; that table then stays
// pending for the retry. The address table follows the same scheme.
//
// The layer binds to the network namespace of the calling thread at its first
// call: the sockets (and so the cache) belong to the namespace they were opened in.
// A forked child starts afresh by itself (pthread_atfork); a process that moves to
// another namespace calls ForgetKernelTables. Checking the namespace on every call
// would cost a procfs lookup per tick, more than the rest of a small table. The
// speed is read from /sys/class/net, which must be the sysfs of that same namespace
// (as `ip netns exec` arranges); otherwise it reads as unknown (0) or as another
// interface's speed.
//
// Where each part lives, one concern per unit:
//   NetlinkSocket.h       the request socket (with its dump retries) and the
//                         notification socket, each owning its descriptor;
//   NetlinkMessages.h     walking messages and attributes within what was received;
//   LinkCache.h           the slow facts of each link and how they are kept current;
//   CounterContinuation.h the 64-bit counters continued into the table's 32 bits;
//   InterfaceTable.h      one tick: the cache's rows with the continued counters;
//   AddressTable.h        the IPv4 address table;
//   TableSnapshot.h       the two-call contract, with the table kept pending;
//   this file             the two calls, the namespace the layer is bound to.

#include "IPHLPAPI_linux.h"
#include "AddressTable.h"
#include "IPHLPAPI.h"
#include "InterfaceTable.h"
#include "NetlinkSocket.h"
#include "TableSnapshot.h"

#include <cstring>
#include <linux/rtnetlink.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <pthread.h>
#include <vector>

namespace {

// The kernel's tables as the two calls hand them out, with what is kept between
// calls. One per process, used from the window's thread only.
class TKernelTables {
public:
    TKernelTables() {
#ifdef __GLIBC__
        // Every tick the reader allocates and frees two blocks of 860 bytes per
        // interface (the table buffer and the caller's array). glibc's adaptive
        // thresholds put blocks of that size right on the trim line, so each tick
        // handed the heap top back to the kernel and the next one faulted it in
        // again page by page: 6 ms a tick for 1,000 interfaces on our machines,
        // against 0.4 ms with the memory kept. Keep such blocks on the heap.
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
    }

    DWORD GetIfTable(PMIB_IFTABLE table, PULONG size) {
        return IfSnapshot.Get(
            table, size,
            [&](std::size_t& count) {
                if (!Ready())
                    return ERROR_NOT_SUPPORTED;
                const DWORD result = Interfaces.Read(Requests, Monitor);
                count = Interfaces.Rows().size();
                return result;
            },
            [&](MIB_IFROW* rows) {
                std::memcpy(rows, Interfaces.Rows().data(),
                            Interfaces.Rows().size() * sizeof(MIB_IFROW));
            });
    }

    DWORD GetIpAddrTable(PMIB_IPADDRTABLE table, PULONG size, BOOL order) {
        return AddrSnapshot.Get(
            table, size,
            [&](std::size_t& count) {
                if (!Ready())
                    return ERROR_NOT_SUPPORTED;
                const DWORD result = ReadAddressRows(Requests, AddrRows);
                count = AddrRows.size();
                return result;
            },
            [&](MIB_IPADDRROW* rows) {
                std::memcpy(rows, AddrRows.data(), AddrRows.size() * sizeof(MIB_IPADDRROW));
                if (order)
                    SortInDottedOrder(rows, AddrRows.size());
            });
    }

    // After a fork, or when the process moved to another network namespace: the
    // sockets and the cache describe the old one, so start again at the next call.
    void Forget() {
        Stale = true;
    }

private:
    bool Ready() {
        if (Stale) {
            Reset();
            Stale = false;
        }
        if (!Requests && !Requests.Open())
            return false;
        if (!Monitor && !MonitorFailed) {
            // Without notifications every tick reads the links in full.
            MonitorFailed = !Monitor.Open(RTMGRP_LINK);
        }
        return true;
    }

    void Reset() {
        Requests.Close();
        Monitor.Close();
        MonitorFailed = false;
        Interfaces.Clear();
        AddrRows.clear();
        IfSnapshot.Drop();
        AddrSnapshot.Drop();
    }

    bool Stale = false;
    TNetlinkRequests Requests;
    TNetlinkMonitor Monitor;
    bool MonitorFailed = false;

    TInterfaceTable Interfaces;
    TTableSnapshot<MIB_IFTABLE, MIB_IFROW> IfSnapshot;
    std::vector<MIB_IPADDRROW> AddrRows;
    TTableSnapshot<MIB_IPADDRTABLE, MIB_IPADDRROW> AddrSnapshot;
};

TKernelTables& Tables() {
    static TKernelTables tables;
    static const bool forkWatched = [] {
        // The child shares the parent's sockets: it must open its own.
        pthread_atfork(nullptr, nullptr, [] { Tables().Forget(); });
        return true;
    }();
    (void)forkWatched;
    return tables;
}

} // namespace

void ForgetKernelTables() {
    Tables().Forget();
}

DWORD GetIfTable(PMIB_IFTABLE pIfTable, PULONG pdwSize, BOOL /*bOrder: always index order*/) {
    return Tables().GetIfTable(pIfTable, pdwSize);
}

DWORD GetIpAddrTable(PMIB_IPADDRTABLE pIpAddrTable, PULONG pdwSize, BOOL bOrder) {
    return Tables().GetIpAddrTable(pIpAddrTable, pdwSize, bOrder);
}
