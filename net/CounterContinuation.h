#pragma once

// Turns the kernel's 64-bit link counters into the 32-bit counters of the
// interface table, so that the difference of two reads is what really went
// through the link in between.
//
// Narrowing each read modulo 2^32 is right as long as the 64-bit counter only
// grows: the 32-bit difference of two reads is then the 64-bit difference modulo
// 2^32, and a wrap of the narrow counter reads as the small amount it is. It is
// wrong when the 64-bit counter starts again from zero under the same index (a
// driver reset, or a link deleted and made again with the same index): the
// narrowed difference is then a few octets short of 2^32, "4.00 GB" in one
// second, and the record adds that to its total for good. So the continuation
// keeps, per index and counter, the last 64-bit value read and the 32-bit value
// reported for it, and reports
//   * last32 + (new64 - last64) while the counter grows (the plain narrowing);
//   * last32 + new64 when it went backwards: it restarted, and all it counted
//     since the restart arrived after the last read;
//   * last32 + new64 for every counter of a link that was deleted since the last
//     read (MarkDeleted) and is there again, even when the new link's count is
//     above the old one's;
//   * the plain narrowing for an index it meets for the first time.
// Each counter is judged on its own: a counter that glitches backwards does not
// restart the others of its link.
//
// An index missing from a read has gone, and its state goes with it, so the state
// is never larger than the last table. A read is walked together with the state
// in index order, which makes a tick linear in the number of links with no lookup.

#include "IPHLPAPI.h"

#include <cstdint>
#include <vector>

// The kernel's counters of one link in one read (IFLA_STATS_LINK_64), as many of
// them as the table's row carries.
struct TLinkCounters64 {
    enum : unsigned {
        RxBytes,
        TxBytes,
        RxPackets,
        Multicast,
        RxDropped,
        RxErrors,
        TxPackets,
        TxDropped,
        TxErrors,
        Count
    };
    DWORD Index = 0;
    std::uint64_t Value[Count] = {};
};

// The counters of one link as the table reports them, 32 bits wide.
struct TCounters {
    DWORD Index;
    DWORD InOctets, OutOctets;
    DWORD InUcastPkts, InNUcastPkts, InDiscards, InErrors;
    DWORD OutUcastPkts, OutDiscards, OutErrors;
};

class TCounterContinuation {
public:
    // Turns one read, ascending by interface index, into reported (same order and
    // length) and keeps it as the base of the next read.
    void Continue(const std::vector<TLinkCounters64>& read, std::vector<TCounters>& reported);

    // The link under index was deleted: if the next read names the index again,
    // its counters belong to a new link and count from zero.
    void MarkDeleted(DWORD index);

    // Forgets every link, as when the layer starts afresh in another namespace.
    void Clear();

    // Links whose counters are kept (the indexes of the last read).
    std::size_t Size() const { return Links.size(); }

private:
    struct TLinkState {
        DWORD Index = 0;
        bool Deleted = false;
        std::uint64_t Last64[TLinkCounters64::Count] = {};
        DWORD Last32[TLinkCounters64::Count] = {};
    };

    std::vector<TLinkState> Links; // ascending by index
    std::vector<TLinkState> Next;  // the state being built, kept for its capacity
};
