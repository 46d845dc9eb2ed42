#include "InterfaceTable.h"

#include <algorithm>
#include <cstring>
#include <linux/if_link.h>
#include <sys/socket.h>

namespace {

TLinkCounters64 CountersFrom(DWORD index, const rtnl_link_stats64& s) {
    using T = TLinkCounters64;
    TLinkCounters64 counters;
    counters.Index = index;
    counters.Value[T::RxBytes] = s.rx_bytes;
    counters.Value[T::TxBytes] = s.tx_bytes;
    counters.Value[T::RxPackets] = s.rx_packets;
    counters.Value[T::Multicast] = s.multicast;
    counters.Value[T::RxDropped] = s.rx_dropped;
    counters.Value[T::RxErrors] = s.rx_errors;
    counters.Value[T::TxPackets] = s.tx_packets;
    counters.Value[T::TxDropped] = s.tx_dropped;
    counters.Value[T::TxErrors] = s.tx_errors;
    return counters;
}

void SetCounters(MIB_IFROW& row, const TCounters& c) {
    row.dwInOctets = c.InOctets;
    row.dwOutOctets = c.OutOctets;
    row.dwInUcastPkts = c.InUcastPkts;
    row.dwInNUcastPkts = c.InNUcastPkts;
    row.dwInDiscards = c.InDiscards;
    row.dwInErrors = c.InErrors;
    row.dwOutUcastPkts = c.OutUcastPkts;
    row.dwOutDiscards = c.OutDiscards;
    row.dwOutErrors = c.OutErrors;
}

} // namespace

DWORD TInterfaceTable::Read(TNetlinkRequests& requests, TNetlinkMonitor& monitor) {
    // Without any facts there is no table; with some, a failed refresh only
    // leaves them a tick older and must not cost the tick, which the program
    // would take as every interface gone.
    const bool linksKnown = Links.Refresh(requests, monitor);
    // A link made again under a deleted one's index counts from zero.
    for (const DWORD index : Links.TakeDeleted())
        Continuation.MarkDeleted(index);
    if (!linksKnown || !ReadCounters(requests))
        return ERROR_GEN_FAILURE;

    if (RowsMatchCounters()) {
        for (std::size_t i = 0; i < IfRows.size(); ++i)
            SetCounters(IfRows[i], Counters[i]);
    } else {
        RebuildRows(requests, monitor);
    }
    return NO_ERROR;
}

void TInterfaceTable::Clear() {
    Links.Clear();
    Continuation.Clear();
    IfRows.clear();
}

// One RTM_GETSTATS dump of the 64-bit link counters, in index order, continued
// into the 32-bit counters of the table.
bool TInterfaceTable::ReadCounters(TNetlinkRequests& requests) {
    struct {
        nlmsghdr Header;
        if_stats_msg Stats;
    } request{};
    request.Header.nlmsg_len = sizeof request;
    request.Header.nlmsg_type = RTM_GETSTATS;
    request.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.Stats.family = AF_UNSPEC;
    request.Stats.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
    if (!requests.Dump(
            request.Header, RTM_NEWSTATS, [&] { Read64.clear(); },
            [&](const nlmsghdr& message) {
                if (message.nlmsg_len < NLMSG_LENGTH(sizeof(if_stats_msg)))
                    return;
                auto* header = static_cast<const if_stats_msg*>(NLMSG_DATA(&message));
                rtnl_link_stats64 stats{};
                const auto offset = NLMSG_LENGTH(NLMSG_ALIGN(sizeof(if_stats_msg)));
                ForEachAttribute(reinterpret_cast<const std::byte*>(&message) + offset,
                                 static_cast<int>(message.nlmsg_len) - static_cast<int>(offset),
                                 [&](unsigned type, const void* data, std::size_t length) {
                                     if (type == IFLA_STATS_LINK_64)
                                         std::memcpy(&stats, data, std::min(length, sizeof stats));
                                 });
                Read64.push_back(CountersFrom(header->ifindex, stats));
            }))
        return false;
    // The kernel sends each index once and in order; should an index come twice,
    // the table must still name it once, or the window would sample its record
    // twice in one tick and read a rate of 0 the second time.
    const auto notAscending = [](const TLinkCounters64& a, const TLinkCounters64& b) {
        return a.Index >= b.Index;
    };
    if (std::adjacent_find(Read64.begin(), Read64.end(), notAscending) != Read64.end()) {
        const auto byIndex = [](const TLinkCounters64& a, const TLinkCounters64& b) {
            return a.Index < b.Index;
        };
        std::stable_sort(Read64.begin(), Read64.end(), byIndex);
        const auto sameIndex = [](const TLinkCounters64& a, const TLinkCounters64& b) {
            return a.Index == b.Index;
        };
        Read64.erase(std::unique(Read64.begin(), Read64.end(), sameIndex), Read64.end());
    }
    Continuation.Continue(Read64, Counters);
    return true;
}

// True when the kept rows are the links the counters name, in the same order,
// and no fact of theirs changed: then a tick only writes the counters.
bool TInterfaceTable::RowsMatchCounters() const {
    if (Links.Changed() || IfRows.size() != Counters.size())
        return false;
    for (std::size_t i = 0; i < IfRows.size(); ++i)
        if (IfRows[i].dwIndex != Counters[i].Index)
            return false;
    return true;
}

void TInterfaceTable::RebuildRows(TNetlinkRequests& requests, TNetlinkMonitor& monitor) {
    // Links the counters name but the cache does not know yet.
    std::vector<DWORD> unknown;
    for (const auto& counters : Counters)
        if (!Links.Contains(counters.Index))
            unknown.push_back(counters.Index);
    if (!unknown.empty())
        Links.Learn(std::move(unknown), requests, monitor);

    Links.BeginPass();
    IfRows.clear();
    IfRows.reserve(Counters.size());
    for (const auto& counters : Counters) {
        const MIB_IFROW* row = Links.Use(counters.Index);
        if (row == nullptr)
            continue; // vanished while we looked
        IfRows.push_back(*row);
        SetCounters(IfRows.back(), counters);
    }
    // Links missing from the counters are gone.
    Links.EndPass();
}
