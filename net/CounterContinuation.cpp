/*
 * Merges each read with the state kept from the previous one, both ascending by index, and lets a
 * deletion mark set in between affect only the next read.
 */
#include "CounterContinuation.h"

#include <algorithm>

void TCounterContinuation::Continue(const std::vector<TLinkCounters64>& read,
                                    std::vector<TCounters>& reported) {
    Next.clear();
    Next.reserve(read.size());
    reported.clear();
    reported.reserve(read.size());
    auto known = Links.cbegin();
    for (const TLinkCounters64& counters : read) {
        // States of indexes below this one are of links that have gone.
        while (known != Links.cend() && known->Index < counters.Index)
            ++known;
        const bool seen = known != Links.cend() && known->Index == counters.Index;
        TLinkState& state = Next.emplace_back();
        state.Index = counters.Index;
        for (unsigned i = 0; i < TLinkCounters64::Count; ++i) {
            const std::uint64_t value = counters.Value[i];
            // With Last64 5,000,000,000 and Last32 705,032,704, a new value of 300 went backwards
            // and gives 705,033,004, a difference of 300.
            if (!seen)
                state.Last32[i] = static_cast<DWORD>(value);
            else if (known->Deleted || value < known->Last64[i])
                state.Last32[i] = known->Last32[i] + static_cast<DWORD>(value);
            else
                state.Last32[i] = known->Last32[i] + static_cast<DWORD>(value - known->Last64[i]);
            state.Last64[i] = value;
        }
        const DWORD* c = state.Last32;
        using T = TLinkCounters64;
        // Both operands wrap modulo 2^32 and so does the subtraction: packets wrapped to 5 less
        // multicast 0xFFFFFFFE gives 7.
        reported.push_back({state.Index, c[T::RxBytes], c[T::TxBytes],
                            c[T::RxPackets] - c[T::Multicast], c[T::Multicast], c[T::RxDropped],
                            c[T::RxErrors], c[T::TxPackets], c[T::TxDropped], c[T::TxErrors]});
    }
    // Swapped only now because known walks Links during the loop; the new entries start with
    // Deleted false, which ends any mark.
    Links.swap(Next);
}

void TCounterContinuation::MarkDeleted(DWORD index) {
    // The binary search relies on the index order Continue took from its read; an unknown index
    // changes nothing.
    const auto state =
        std::lower_bound(Links.begin(), Links.end(), index,
                         [](const TLinkState& link, DWORD wanted) { return link.Index < wanted; });
    if (state != Links.end() && state->Index == index)
        state->Deleted = true;
}

// Next can keep its old entries, as Continue empties it first.
void TCounterContinuation::Clear() {
    Links.clear();
}
