/*
 * Reads IPv4 addresses over rtnetlink into MIB_IPADDRROW rows. ReadAddressRows sends one dump
 * request and has AddAddress turn each message it is handed into a row or skip it. Sorting is a
 * separate step, SortInDottedOrder, left to the caller.
 */
#include "AddressTable.h"

#include <algorithm>
#include <cstring>
#include <linux/if_addr.h>
#include <sys/socket.h>

namespace {

// Windows' wType flag of a primary address.
constexpr std::uint16_t AddressPrimary = 0x0001;

// The four bytes of an IPv4 address as dwAddr holds them: first octet in the least
// significant byte, whatever the host's byte order.
DWORD AddressFromBytes(const void* data) {
    auto* b = static_cast<const unsigned char*>(data);
    return DWORD{b[0]} | DWORD{b[1]} << 8 | DWORD{b[2]} << 16 | DWORD{b[3]} << 24;
}

// The order of addresses in dotted notation.
DWORD DottedOrderKey(DWORD address) {
    return (address & 0xFF) << 24 | (address >> 8 & 0xFF) << 16 | (address >> 16 & 0xFF) << 8 |
           address >> 24;
}

void AddAddress(const nlmsghdr& message, std::vector<MIB_IPADDRROW>& rows) {
    // A message too short for the address header is skipped before that header is read.
    if (message.nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
        return;
    auto* header = static_cast<const ifaddrmsg*>(NLMSG_DATA(&message));
    if (header->ifa_family != AF_INET)
        return;
    const void* local = nullptr;
    const void* address = nullptr;
    const void* broadcast = nullptr;
    std::uint32_t flags = header->ifa_flags;
    ForEachAttribute(IFA_RTA(header), static_cast<int>(IFA_PAYLOAD(&message)),
                     [&](unsigned type, const void* data, std::size_t length) {
                         // The 32-bit IFA_FLAGS replaces the 8-bit flags of the header when it is
                         // present.
                         if (type == IFA_FLAGS && length >= sizeof flags)
                             std::memcpy(&flags, data, sizeof flags);
                         // AddressFromBytes reads four bytes, so shorter attributes are ignored.
                         if (length < 4)
                             return;
                         if (type == IFA_LOCAL)
                             local = data;
                         else if (type == IFA_ADDRESS)
                             address = data;
                         else if (type == IFA_BROADCAST)
                             broadcast = data;
                     });
    // IFA_LOCAL is the interface's own address; IFA_ADDRESS is the peer's on a
    // point-to-point link.
    if (local == nullptr)
        local = address;
    if (local == nullptr)
        return;
    MIB_IPADDRROW row{};
    row.dwAddr = AddressFromBytes(local);
    row.dwIndex = header->ifa_index;
    const unsigned prefix = std::min<unsigned>(header->ifa_prefixlen, 32);
    const std::uint32_t dottedMask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
    row.dwMask = DottedOrderKey(dottedMask); // the same byte swap turns it back
    row.dwBCastAddr = broadcast != nullptr ? AddressFromBytes(broadcast) : 0;
    row.dwReasmSize = 65535;
    row.wType = (flags & IFA_F_SECONDARY) ? 0 : AddressPrimary;
    rows.push_back(row);
}

} // namespace

DWORD ReadAddressRows(TNetlinkRequests& requests, std::vector<MIB_IPADDRROW>& rows) {
    struct {
        nlmsghdr Header;
        ifaddrmsg Address;
    } request{};
    request.Header.nlmsg_len = sizeof request;
    request.Header.nlmsg_type = RTM_GETADDR;
    request.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.Address.ifa_family = AF_INET;
    if (!requests.Dump(
            request.Header, RTM_NEWADDR, [&] { rows.clear(); },
            [&](const nlmsghdr& message) { AddAddress(message, rows); })) {
        // Rows may have been added before the dump failed; the caller gets none rather than part
        // of a table.
        rows.clear();
        return ERROR_GEN_FAILURE;
    }
    return NO_ERROR;
}

void SortInDottedOrder(MIB_IPADDRROW* rows, std::size_t count) {
    std::sort(rows, rows + count, [](const MIB_IPADDRROW& a, const MIB_IPADDRROW& b) {
        const DWORD ka = DottedOrderKey(a.dwAddr), kb = DottedOrderKey(b.dwAddr);
        // The same address on two interfaces is ordered by index, since std::sort keeps no order
        // among equal rows.
        return ka != kb ? ka < kb : a.dwIndex < b.dwIndex;
    });
}
