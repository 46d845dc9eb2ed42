// A fuzz target for the interface-table reader: the reader and the Linux layer
// under it run unchanged against a fake kernel made of the fuzz input
// (FakeKernel.h describes the input).
//
// Each input reads the tables the way the window does (the interface table twice,
// so the second read meets the state the first one left, and the address table)
// from a layer started afresh, and checks what the reader hands out: rows in
// index order (each index once), descriptions that end in their terminating
// zero, names and physical address lengths within their fields, addresses in
// dotted order.

#include "FakeKernel.h"
#include "IPHLPAPI_linux.h"
#include "IPHelper.h"

#include <cstddef>
#include <cstdint>

namespace {

void CheckInterfaces(const TMIBIfArray& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const MIB_IFROW& row = rows[i];
        if (i > 0 && rows[i - 1].dwIndex >= row.dwIndex)
            Broken("interface rows out of index order at row %zu", i);
        if (row.dwDescrLen < 1 || row.dwDescrLen > MAXLEN_IFDESCR ||
            row.bDescr[row.dwDescrLen - 1] != 0)
            Broken("row %zu: description length %u without its terminating zero", i,
                   row.dwDescrLen);
        if (row.dwPhysAddrLen > MAXLEN_PHYSADDR)
            Broken("row %zu: physical address length %u", i, row.dwPhysAddrLen);
        if (row.wszName[MAX_INTERFACE_NAME_LEN - 1] != 0)
            Broken("row %zu: name without its terminating zero", i);
    }
}

void CheckAddresses(const TMibIPAddrArray& rows) {
    const auto dotted = [](DWORD a) {
        return (a & 0xFF) << 24 | (a >> 8 & 0xFF) << 16 | (a >> 16 & 0xFF) << 8 | a >> 24;
    };
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (dotted(rows[i - 1].dwAddr) > dotted(rows[i].dwAddr))
            Broken("address rows out of dotted order at row %zu", i);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TFakeKernel kernel(data, size);
    // Every input meets a layer that starts afresh: its first call opens new
    // sockets on this input's kernel.
    ForgetKernelTables();

    TMIBIfArray first;
    ReadInterfaceTable(first);
    CheckInterfaces(first);
    TMibIPAddrArray addresses;
    ReadAddressTable(addresses);
    CheckAddresses(addresses);
    TMIBIfArray second;
    ReadInterfaceTable(second);
    CheckInterfaces(second);
    return 0;
}
