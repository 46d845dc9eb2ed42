// The interface table for Windows: the system's GetIfTable, with its counters
// continued over resets where the system also keeps them in 64 bits.
//
// Why not GetIfTable's counters as they are. They are 32 bits wide and wrap at
// 2^32, which the record handles: the difference of two reads modulo 2^32 is what
// went through in between, as long as the counter only grows. But a counter that
// starts again from zero (a driver or adapter reset, an adapter disabled and
// enabled) looks to 32 bits exactly like a wrap, and the record would add the
// difference, a few octets short of 2^32, to its totals: "4.00 GB" in one second.
// GetIfTable2 (Windows Vista and later) keeps the same counters in 64 bits, which
// do not wrap in practice, so a 64-bit value that went backwards is a reset.
// Each read with a buffer therefore also reads GetIfTable2 and passes its
// counters through the continuation the Linux layer uses (CounterContinuation.h):
// the rows keep their 32-bit fields, filled with the continued values, so the
// record reads them as before and sees only what really went through.
//
// The rest of the contract is the system's own: the size query and the read are
// two GetIfTable calls, and a table that grew between them fails the read as it
// does without this layer. An interface whose index comes back with another LUID
// is a new interface, and its counters count from zero like a reset.
//
// The description's length is made to count its terminating zero, as the rest of
// the program reads it (IPHLPAPI.h): Wine counts the characters only, and the
// window would lose the last one.
//
// Where GetIfTable2 is missing (it is looked up in iphlpapi.dll when the layer is
// first used, so the program still starts without it), or fails for one read,
// the rows are handed out as the system gave them. After such a failed read the
// continuation starts afresh from the next one; if it had continued a reset
// before, that one read shows the system's own values again.

#include "IPHLPAPI_windows.h"
#include "CounterContinuation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

TWindowsIfCalls& InstalledCalls() {
    static TWindowsIfCalls calls = SystemIfCalls();
    return calls;
}

// A MIB_IF_TABLE2 that GetIfTable2 allocated, released through FreeMibTable on
// every path.
class TWideTable {
public:
    TWideTable(PMIB_IF_TABLE2 table, const std::function<void(PVOID)>& free)
        : Table(table), Free(free) {}
    ~TWideTable() {
        if (Table != nullptr && Free)
            Free(Table);
    }
    TWideTable(const TWideTable&) = delete;
    TWideTable& operator=(const TWideTable&) = delete;

    const MIB_IF_TABLE2* operator->() const { return Table; }

private:
    PMIB_IF_TABLE2 Table;
    const std::function<void(PVOID)>& Free;
};

class TWindowsInterfaceTable {
public:
    DWORD GetIfTable(PMIB_IFTABLE table, PULONG size, BOOL order) {
        const TWindowsIfCalls& calls = InstalledCalls();
        const ULONG capacity = size != nullptr ? *size : 0;
        const DWORD result = calls.GetIfTable(table, size, order);
        if (result != NO_ERROR || table == nullptr)
            return result;
        CountTerminatingZeros(table, capacity);
        try {
            Continue(calls, table, capacity);
        } catch (const std::bad_alloc&) {
            // The rows are the system's, whole and valid; only the continuation
            // is lost.
            Forget();
        }
        return result;
    }

    void Forget() {
        Continuation.Clear();
        Luids.clear();
    }

private:
    using T = TLinkCounters64;

    // The rows the buffer really holds, whatever the count claims.
    static std::size_t RowsIn(PMIB_IFTABLE table, ULONG capacity) {
        const std::size_t first = offsetof(MIB_IFTABLE, table);
        const std::size_t room = capacity > first ? (capacity - first) / sizeof(MIB_IFROW) : 0;
        return std::min<std::size_t>(table->dwNumEntries, room);
    }

    static MIB_IFROW* Row(PMIB_IFTABLE table, std::size_t i) {
        return reinterpret_cast<MIB_IFROW*>(reinterpret_cast<std::byte*>(table) +
                                            offsetof(MIB_IFTABLE, table) + i * sizeof(MIB_IFROW));
    }

    static void CountTerminatingZeros(PMIB_IFTABLE table, ULONG capacity) {
        for (std::size_t i = 0, rows = RowsIn(table, capacity); i < rows; ++i) {
            MIB_IFROW& row = *Row(table, i);
            const DWORD length = row.dwDescrLen;
            if (length < MAXLEN_IFDESCR && row.bDescr[length] == 0 &&
                (length == 0 || row.bDescr[length - 1] != 0))
                row.dwDescrLen = length + 1;
        }
    }

    void Continue(const TWindowsIfCalls& calls, PMIB_IFTABLE table, ULONG capacity) {
        if (!calls.GetIfTable2)
            return;
        PMIB_IF_TABLE2 wideTable = nullptr;
        const DWORD wideResult = calls.GetIfTable2(&wideTable);
        const TWideTable wide(wideTable, calls.FreeMibTable);
        if (wideResult != NO_ERROR || wideTable == nullptr) {
            Forget();
            return;
        }

        Read.clear();
        Read.reserve(wide->NumEntries);
        for (ULONG i = 0; i < wide->NumEntries; ++i) {
            const MIB_IF_ROW2& row = wide->Table[i];
            T& counters = Read.emplace_back();
            counters.Index = row.InterfaceIndex;
            // The continuation reports received unicast packets as all received
            // packets less the others, as the Linux kernel counts them.
            counters.Value[T::RxBytes] = row.InOctets;
            counters.Value[T::TxBytes] = row.OutOctets;
            counters.Value[T::RxPackets] = row.InUcastPkts + row.InNUcastPkts;
            counters.Value[T::Multicast] = row.InNUcastPkts;
            counters.Value[T::RxDropped] = row.InDiscards;
            counters.Value[T::RxErrors] = row.InErrors;
            counters.Value[T::TxPackets] = row.OutUcastPkts;
            counters.Value[T::TxDropped] = row.OutDiscards;
            counters.Value[T::TxErrors] = row.OutErrors;
        }
        // The continuation walks a read in index order, one row per index.
        std::vector<std::size_t> order(Read.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return Read[a].Index < Read[b].Index;
        });
        Sorted.clear();
        Sorted.reserve(Read.size());
        NextLuids.clear();
        NextLuids.reserve(Read.size());
        for (const std::size_t i : order) {
            if (!Sorted.empty() && Sorted.back().Index == Read[i].Index)
                continue;
            Sorted.push_back(Read[i]);
            NextLuids.emplace_back(Read[i].Index, wide->Table[i].InterfaceLuid.Value);
        }
        MarkReplacedInterfaces();
        Continuation.Continue(Sorted, Reported);
        Luids.swap(NextLuids);

        for (std::size_t i = 0, rows = RowsIn(table, capacity); i < rows; ++i) {
            MIB_IFROW& row = *Row(table, i);
            const auto found = std::lower_bound(
                Reported.begin(), Reported.end(), row.dwIndex,
                [](const TCounters& counters, DWORD index) { return counters.Index < index; });
            if (found == Reported.end() || found->Index != row.dwIndex)
                continue;
            row.dwInOctets = found->InOctets;
            row.dwOutOctets = found->OutOctets;
            row.dwInUcastPkts = found->InUcastPkts;
            row.dwInNUcastPkts = found->InNUcastPkts;
            row.dwInDiscards = found->InDiscards;
            row.dwInErrors = found->InErrors;
            row.dwOutUcastPkts = found->OutUcastPkts;
            row.dwOutDiscards = found->OutDiscards;
            row.dwOutErrors = found->OutErrors;
        }
    }

    // An index that now names an interface with another LUID belongs to a new
    // interface, whose counters started from zero.
    void MarkReplacedInterfaces() {
        auto known = Luids.cbegin();
        for (const auto& [index, luid] : NextLuids) {
            while (known != Luids.cend() && known->first < index)
                ++known;
            if (known != Luids.cend() && known->first == index && known->second != luid)
                Continuation.MarkDeleted(index);
        }
    }

    TCounterContinuation Continuation;
    // Ascending by index: the LUID each index named at the last read.
    std::vector<std::pair<DWORD, ULONG64>> Luids;
    // Kept between reads for their capacity only.
    std::vector<T> Read, Sorted;
    std::vector<std::pair<DWORD, ULONG64>> NextLuids;
    std::vector<TCounters> Reported;
};

TWindowsInterfaceTable& Table() {
    static TWindowsInterfaceTable table;
    return table;
}

// GetProcAddress hands out every function as FARPROC; the real type comes from
// the system header's declaration, calling convention included.
template <class TFunction> TFunction Lookup(HMODULE module, const char* name) {
    const FARPROC address = GetProcAddress(module, name);
    TFunction function = nullptr;
    static_assert(sizeof function == sizeof address);
    std::memcpy(&function, &address, sizeof function);
    return function;
}

} // namespace

TWindowsIfCalls SystemIfCalls() {
    TWindowsIfCalls calls;
    calls.GetIfTable = [](PMIB_IFTABLE table, PULONG size, BOOL order) {
        return ::GetIfTable(table, size, order);
    };
    calls.GetAdaptersAddresses = [](ULONG family, ULONG flags, PVOID reserved,
                                    PIP_ADAPTER_ADDRESSES addresses, PULONG size) {
        return ::GetAdaptersAddresses(family, flags, reserved, addresses, size);
    };
    // GetIfTable is imported, so the library is loaded already.
    const HMODULE library = GetModuleHandleW(L"iphlpapi.dll");
    if (library == nullptr)
        return calls;
    const auto getIfTable2 = Lookup<decltype(&::GetIfTable2)>(library, "GetIfTable2");
    const auto freeMibTable = Lookup<decltype(&::FreeMibTable)>(library, "FreeMibTable");
    // One without the other is of no use: a table that cannot be released.
    if (getIfTable2 == nullptr || freeMibTable == nullptr)
        return calls;
    calls.GetIfTable2 = [getIfTable2](PMIB_IF_TABLE2* table) { return getIfTable2(table); };
    calls.FreeMibTable = [freeMibTable](PVOID memory) { freeMibTable(memory); };
    return calls;
}

const TWindowsIfCalls& WindowsIfCalls() {
    return InstalledCalls();
}

DWORD PlatformGetIfTable(PMIB_IFTABLE pIfTable, PULONG pdwSize, BOOL bOrder) {
    return Table().GetIfTable(pIfTable, pdwSize, bOrder);
}

TScopedWindowsIfCalls::TScopedWindowsIfCalls(TWindowsIfCalls calls)
    : Saved(std::move(InstalledCalls())) {
    InstalledCalls() = std::move(calls);
    Table().Forget();
}

TScopedWindowsIfCalls::~TScopedWindowsIfCalls() {
    InstalledCalls() = std::move(Saved);
    Table().Forget();
}
