#pragma once

// The slow facts of every link (name and alias, physical address, MTU, state,
// speed), kept between ticks as the rows of the interface table without their
// counters, keyed by interface index.
//
// One RTM_GETLINK dump fills the cache; afterwards it follows the link
// notifications (RTNLGRP_LINK) that arrived since the last tick, and reads a
// link's speed from sysfs again only when the link is new, renamed or changed
// state. A full dump rebuilds it when notifications were lost, when there is no
// notification socket, and once a minute anyway, because a few changes (an alias
// set on a link that is down) are never announced. An index the counters name
// before its notification was read is asked for with a single RTM_GETLINK.

#include "IPHLPAPI.h"
#include "NetlinkSocket.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class TLinkCache {
public:
    // Applies the notifications that arrived since the last call, then, if the
    // cache must be rebuilt (notifications were lost, there is no notification
    // socket, or the last full dump is a minute old), dumps the links. False only
    // when the cache holds no link afterwards: with some, a failed dump only
    // leaves them a tick older (it is tried again at the next one).
    bool Refresh(TNetlinkRequests& requests, TNetlinkMonitor& monitor);

    // Learns the links of indexes the cache does not know (the counters named
    // them): from notifications that arrived meanwhile, else one request each,
    // or one dump when there are many.
    void Learn(std::vector<DWORD> unknown, TNetlinkRequests& requests, TNetlinkMonitor& monitor);

    bool Contains(DWORD index) const { return Links.contains(index); }

    // A pass over the links of one table: Use hands out the row of each link
    // the table names (nullptr for one the cache does not know), EndPass drops
    // the links no Use named, since they are gone, and clears Changed.
    void BeginPass() { ++Stamp; }
    const MIB_IFROW* Use(DWORD index);
    void EndPass();

    // True when a fact of some link changed, or a link came or went, since the
    // last pass.
    bool Changed() const { return LinksChanged; }

    // Indexes whose links were deleted since the last call, in the order heard.
    std::vector<DWORD> TakeDeleted() { return std::exchange(Deleted, {}); }

    // Forgets every link, as when the layer starts afresh in another namespace.
    void Clear();

private:
    struct TLink {
        MIB_IFROW Row; // every member but the counters
        std::string Name;
        unsigned Flags = 0;
        unsigned char OperState = 0;
        DWORD Speed = 0;
        std::uint64_t Seen = 0; // the stamp of the last dump or pass that named it
    };

    void Follow(TNetlinkMonitor& monitor);
    void DropUnseen();
    bool DumpAll(TNetlinkRequests& requests);
    void Ask(TNetlinkRequests& requests, DWORD index);
    void Apply(const nlmsghdr& message);
    void Remove(const nlmsghdr& message);

    std::unordered_map<DWORD, TLink> Links;
    std::vector<DWORD> Deleted;
    bool FullDumpDue = true;
    long long LastFullDump = 0;
    bool LinksChanged = true;
    std::uint64_t Stamp = 0;
};
