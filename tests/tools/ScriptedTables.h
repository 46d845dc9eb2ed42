#pragma once

// Interface and address tables that a test scripts, read through the reader's
// call seam, so that a test decides exactly what each pass sees: rows that
// vanish and return, two rows with the same index, a read that fails. The
// real kernel tables are exercised by the reader's own tests and by the tests
// in namespaces.

#include "IPHelper.h"

#include <cstring>
#include <iterator>
#include <vector>

inline DWORD Ipv4(int a, int b, int c, int d) {
    return DWORD(a) | DWORD(b) << 8 | DWORD(c) << 16 | DWORD(d) << 24;
}

inline MIB_IFROW InterfaceRow(DWORD index, DWORD inOctets = 0, DWORD outOctets = 0,
                              const char* description = "eth") {
    MIB_IFROW row{};
    row.dwIndex = index;
    row.dwSpeed = 100'000'000;
    row.dwPhysAddrLen = 6;
    const BYTE mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, BYTE(index)};
    std::memcpy(row.bPhysAddr, mac, sizeof mac);
    row.dwInOctets = inOctets;
    row.dwOutOctets = outOctets;
    row.dwDescrLen = DWORD(std::strlen(description) + 1);
    std::memcpy(row.bDescr, description, row.dwDescrLen);
    // The name is the description without its blanks, as the kernel's names are.
    std::size_t length = 0;
    for (const char* c = description; *c != '\0' && length + 1 < std::size(row.wszName); ++c)
        if (*c != ' ')
            row.wszName[length++] = static_cast<unsigned char>(*c);
    return row;
}

// The tables the next passes read. Either call honours the platform contract:
// no buffer -> the size with ERROR_INSUFFICIENT_BUFFER, a large enough buffer ->
// the rows.
class TTestTables {
public:
    std::vector<MIB_IFROW> Rows;
    std::vector<MIB_IPADDRROW> Addresses;
    // The names the system shows its user, by index (the connections' names
    // on Windows); none unless a test gives them.
    TFriendlyNames FriendlyNames;
    bool FailInterfaceRead = false;
    int AddressReads = 0;
    int FriendlyNameReads = 0;

    TTestTables()
        : Seam(TIpHelperCalls{[this](PMIB_IFTABLE table, PULONG size, BOOL) {
                                  return Fill(table, size, Rows, FailInterfaceRead);
                              },
                              [this](PMIB_IPADDRTABLE table, PULONG size, BOOL) {
                                  if (table == nullptr)
                                      ++AddressReads;
                                  return Fill(table, size, Addresses, false);
                              },
                              [this](TFriendlyNames& names) {
                                  ++FriendlyNameReads;
                                  names = FriendlyNames;
                              }}) {}

    void AddAddress(DWORD index, DWORD address) {
        MIB_IPADDRROW row{};
        row.dwAddr = address;
        row.dwIndex = index;
        Addresses.push_back(row);
    }

private:
    template <class Table, class Row>
    static DWORD Fill(Table* table, PULONG size, const std::vector<Row>& rows, bool fail) {
        if (fail)
            return ERROR_NOT_SUPPORTED;
        const ULONG needed = ULONG(sizeof(DWORD) + rows.size() * sizeof(Row));
        if (table == nullptr || *size < needed) {
            *size = needed;
            return ERROR_INSUFFICIENT_BUFFER;
        }
        table->dwNumEntries = DWORD(rows.size());
        if (!rows.empty())
            std::memcpy(table->table, rows.data(), rows.size() * sizeof(Row));
        return NO_ERROR;
    }

    TScopedIpHelperCalls Seam;
};
