#pragma once

// The two-call contract of a table call, for one table: the call that reports the
// size reads the kernel and keeps that table pending, and the next call with a
// buffer copies exactly that table, unless it is older than a second. (Why: see
// the opening comment of IPHLPAPI_linux.cpp.)

#include "IPHLPAPI.h"
#include "MonotonicClock.h"

#include <algorithm>
#include <cstddef>

template <class TTable, class TRow> class TTableSnapshot {
public:
    // One call. read(count) reads the kernel and returns NO_ERROR with count set
    // to its rows, or the failure; write(rows) copies the rows last read into
    // the caller's array of count rows.
    template <class TRead, class TWrite>
    DWORD Get(TTable* table, PULONG size, TRead read, TWrite write) {
        if (size == nullptr)
            return ERROR_INVALID_PARAMETER;
        if (table == nullptr || !Pending || MonotonicNs() - TakenAt > PendingLifetimeNs) {
            Pending = false;
            if (const DWORD result = read(Count); result != NO_ERROR)
                return result;
            Pending = true;
            TakenAt = MonotonicNs();
        }
        const std::size_t needed =
            std::max(sizeof(TTable), offsetof(TTable, table) + Count * sizeof(TRow));
        if (table == nullptr || *size < needed) {
            *size = static_cast<ULONG>(needed);
            return ERROR_INSUFFICIENT_BUFFER;
        }
        table->dwNumEntries = static_cast<DWORD>(Count);
        if (Count > 0)
            write(reinterpret_cast<TRow*>(reinterpret_cast<std::byte*>(table) +
                                          offsetof(TTable, table)));
        Pending = false;
        return NO_ERROR;
    }

    // Nothing is pending any more: the next call reads afresh.
    void Drop() { Pending = false; }

private:
    // A pending table older than this is read again before it is handed out.
    static constexpr long long PendingLifetimeNs = 1'000'000'000;

    bool Pending = false;
    long long TakenAt = 0;
    std::size_t Count = 0;
};
