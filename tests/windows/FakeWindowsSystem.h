#pragma once

// A Windows system made to order, under the Windows interface-table layer
// (TScopedWindowsIfCalls): GetIfTable's rows, GetIfTable2's 64-bit counters
// and LUIDs, and GetAdaptersAddresses' connection names, for what no real
// system does on demand (a counter reset, an adapter made again under a new
// index, an index given to another adapter).

#include "IPHLPAPI_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

inline constexpr unsigned long long Giga = 1'000'000'000ull;

// The nine counters the layer continues, as GetIfTable2 gives them.
struct TWide {
    ULONG64 InOctets = 0, OutOctets = 0;
    ULONG64 InUcastPkts = 0, InNUcastPkts = 0, InDiscards = 0, InErrors = 0;
    ULONG64 OutUcastPkts = 0, OutDiscards = 0, OutErrors = 0;
};

// One interface of the fake system. Its 32-bit counters are the low halves of
// its 64-bit ones, as Windows reports them.
struct TInterface {
    DWORD Index;
    TWide Counters = {};
    ULONG64 Luid = 0;
    bool InWideTable = true;
    // Counters GetIfTable has and the layer leaves alone.
    DWORD OutNUcastPkts = 0x0BADF00D;
    std::string Description = "if" + std::to_string(Index);
    // Windows counts the description's terminating zero in dwDescrLen; Wine does not.
    bool CountsZero = true;
    // The device name GetIfTable gives (wszName) and the physical address's
    // last byte (none: no physical address, as a VPN or PPP adapter has).
    std::wstring Name = L"\\DEVICE\\TCPIP_{" + std::to_wstring(Index) + L"}";
    std::optional<BYTE> Mac = static_cast<BYTE>(Index);
    // The connection's name GetAdaptersAddresses gives; none: not listed there.
    std::wstring FriendlyName = L"";
};

class TFakeSystem {
public:
    std::vector<TInterface> Interfaces; // in the order GetIfTable lists them
    bool HasWideTable = true;
    DWORD WideResult = NO_ERROR;
    // What GetIfTable writes as the count; 0 for the number of rows.
    DWORD ClaimedCount = 0;
    std::set<PVOID> Unreleased;
    int WideReads = 0;

    // GetAdaptersAddresses: what it returns in place of the list, and how
    // many more times the list grows between a size query and the read.
    ULONG NamesResult = NO_ERROR;
    int NamesGrow = 0;
    int NamesReads = 0;

    TWindowsIfCalls Calls() {
        TWindowsIfCalls calls;
        calls.GetIfTable = [this](PMIB_IFTABLE table, PULONG size, BOOL) {
            return GetIfTable(table, size);
        };
        calls.GetAdaptersAddresses = [this](ULONG, ULONG, PVOID, PIP_ADAPTER_ADDRESSES list,
                                            PULONG size) {
            return GetAdaptersAddresses(list, size);
        };
        if (HasWideTable) {
            calls.GetIfTable2 = [this](PMIB_IF_TABLE2* table) { return GetIfTable2(table); };
            calls.FreeMibTable = [this](PVOID memory) {
                EXPECT_EQ(Unreleased.erase(memory), 1u) << "released what was not handed out";
                delete[] static_cast<std::byte*>(memory);
            };
        }
        return calls;
    }

    static MIB_IFROW Row(const TInterface& i) {
        MIB_IFROW row{};
        row.dwIndex = i.Index;
        lstrcpynW(row.wszName, i.Name.c_str(), MAX_INTERFACE_NAME_LEN);
        if (i.Mac) {
            const BYTE mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, *i.Mac};
            std::memcpy(row.bPhysAddr, mac, sizeof mac);
            row.dwPhysAddrLen = sizeof mac;
        }
        const std::size_t length = std::min<std::size_t>(i.Description.size(), MAXLEN_IFDESCR);
        std::memcpy(row.bDescr, i.Description.data(), length);
        row.dwDescrLen = static_cast<DWORD>(length + (i.CountsZero ? 1 : 0));
        row.dwInOctets = static_cast<DWORD>(i.Counters.InOctets);
        row.dwOutOctets = static_cast<DWORD>(i.Counters.OutOctets);
        row.dwInUcastPkts = static_cast<DWORD>(i.Counters.InUcastPkts);
        row.dwInNUcastPkts = static_cast<DWORD>(i.Counters.InNUcastPkts);
        row.dwInDiscards = static_cast<DWORD>(i.Counters.InDiscards);
        row.dwInErrors = static_cast<DWORD>(i.Counters.InErrors);
        row.dwOutUcastPkts = static_cast<DWORD>(i.Counters.OutUcastPkts);
        row.dwOutDiscards = static_cast<DWORD>(i.Counters.OutDiscards);
        row.dwOutErrors = static_cast<DWORD>(i.Counters.OutErrors);
        row.dwOutNUcastPkts = i.OutNUcastPkts;
        return row;
    }

private:
    // The list as the system writes it: the records first, each connection's
    // name and description behind them, all in the caller's buffer.
    ULONG GetAdaptersAddresses(PIP_ADAPTER_ADDRESSES list, PULONG size) {
        ++NamesReads;
        if (NamesResult != NO_ERROR)
            return NamesResult;
        std::vector<const TInterface*> listed;
        for (const TInterface& i : Interfaces)
            if (!i.FriendlyName.empty())
                listed.push_back(&i);
        std::size_t needed = listed.size() * sizeof(IP_ADAPTER_ADDRESSES);
        for (const TInterface* i : listed)
            needed += (i->FriendlyName.size() + 1 + i->Description.size() + 1) * sizeof(wchar_t);
        if (NamesGrow > 0) {
            // Another adapter came meanwhile: more room is needed than was said.
            --NamesGrow;
            *size = static_cast<ULONG>(*size + 4096);
            return ERROR_BUFFER_OVERFLOW;
        }
        if (list == nullptr || *size < needed) {
            *size = static_cast<ULONG>(needed);
            return ERROR_BUFFER_OVERFLOW;
        }
        if (listed.empty())
            return ERROR_NO_DATA;
        std::memset(static_cast<void*>(list), 0, needed);
        auto* text = reinterpret_cast<wchar_t*>(list + listed.size());
        const auto place = [&text](const std::wstring& value) {
            std::copy(value.begin(), value.end(), text);
            text[value.size()] = L'\0';
            wchar_t* placed = text;
            text += value.size() + 1;
            return placed;
        };
        for (std::size_t n = 0; n < listed.size(); ++n) {
            IP_ADAPTER_ADDRESSES& adapter = list[n];
            adapter.Length = sizeof adapter;
            adapter.IfIndex = listed[n]->Index;
            adapter.Ipv6IfIndex = listed[n]->Index;
            adapter.FriendlyName = place(listed[n]->FriendlyName);
            adapter.Description =
                place(std::wstring(listed[n]->Description.begin(), listed[n]->Description.end()));
            adapter.Next = n + 1 < listed.size() ? &list[n + 1] : nullptr;
        }
        return NO_ERROR;
    }

    DWORD GetIfTable(PMIB_IFTABLE table, PULONG size) {
        const ULONG needed = offsetof(MIB_IFTABLE, table) + Interfaces.size() * sizeof(MIB_IFROW);
        if (table == nullptr || *size < needed) {
            *size = needed;
            return ERROR_INSUFFICIENT_BUFFER;
        }
        table->dwNumEntries = ClaimedCount != 0 ? ClaimedCount : Interfaces.size();
        for (std::size_t i = 0; i < Interfaces.size(); ++i)
            table->table[i] = Row(Interfaces[i]);
        return NO_ERROR;
    }

    DWORD GetIfTable2(PMIB_IF_TABLE2* table) {
        ++WideReads;
        if (WideResult != NO_ERROR)
            return WideResult;
        std::vector<const TInterface*> listed;
        // Listed back to front: the layer must not depend on either order.
        for (auto i = Interfaces.rbegin(); i != Interfaces.rend(); ++i)
            if (i->InWideTable)
                listed.push_back(&*i);
        const std::size_t bytes =
            offsetof(MIB_IF_TABLE2, Table) + (listed.size() + 1) * sizeof(MIB_IF_ROW2);
        auto* memory = new std::byte[bytes]();
        Unreleased.insert(memory);
        auto* wide = reinterpret_cast<PMIB_IF_TABLE2>(memory);
        wide->NumEntries = static_cast<ULONG>(listed.size());
        for (std::size_t n = 0; n < listed.size(); ++n) {
            MIB_IF_ROW2& row = wide->Table[n];
            const TWide& c = listed[n]->Counters;
            row.InterfaceIndex = listed[n]->Index;
            row.InterfaceLuid.Value = listed[n]->Luid;
            row.InOctets = c.InOctets;
            row.OutOctets = c.OutOctets;
            row.InUcastPkts = c.InUcastPkts;
            row.InNUcastPkts = c.InNUcastPkts;
            row.InDiscards = c.InDiscards;
            row.InErrors = c.InErrors;
            row.OutUcastPkts = c.OutUcastPkts;
            row.OutDiscards = c.OutDiscards;
            row.OutErrors = c.OutErrors;
            // Never continued: a layer that took these would show it.
            row.InUnknownProtos = 0xDEAD;
            row.OutNUcastPkts = 0xDEAD;
        }
        *table = wide;
        return NO_ERROR;
    }
};
