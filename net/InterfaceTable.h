#pragma once

// The rows of the interface table, read once a tick: the link facts from the
// link cache, the counters from one RTM_GETSTATS dump of IFLA_STATS_LINK_64,
// continued into the table's 32-bit counters.
//
// The rows of the last table are kept, laid out as the caller receives them;
// when the set of interfaces and their facts did not change, a tick only writes
// the counters into them. An index that is missing from the counters has
// vanished and leaves the cache.

#include "CounterContinuation.h"
#include "IPHLPAPI.h"
#include "LinkCache.h"
#include "NetlinkSocket.h"

#include <vector>

class TInterfaceTable {
public:
    // Reads the kernel into Rows(): NO_ERROR, or ERROR_GEN_FAILURE when no table
    // could be read (Rows() then holds the last table that could).
    DWORD Read(TNetlinkRequests& requests, TNetlinkMonitor& monitor);

    const std::vector<MIB_IFROW>& Rows() const { return IfRows; }

    // Forgets everything, as when the layer starts afresh in another namespace.
    void Clear();

private:
    bool ReadCounters(TNetlinkRequests& requests);
    bool RowsMatchCounters() const;
    void RebuildRows(TNetlinkRequests& requests, TNetlinkMonitor& monitor);

    TLinkCache Links;
    TCounterContinuation Continuation;
    std::vector<TLinkCounters64> Read64; // the last counter dump, as the kernel gave it
    std::vector<TCounters> Counters;     // the same, as the table reports them
    std::vector<MIB_IFROW> IfRows;       // the last table, as handed out
};
