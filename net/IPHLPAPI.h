#pragma once

// The interface-table declarations the reader needs, written from the published
// record layouts, and the two table calls. On Windows these come from the system
// library; elsewhere the platform file chosen by the build provides them with the
// same contract:
//   * called with no buffer (or one too small), they store the size the table
//     needs in *size and return ERROR_INSUFFICIENT_BUFFER;
//   * called with a large enough buffer, they fill the dwNumEntries header and
//     the rows behind it and return NO_ERROR.
//   * any other result means no table could be read.

#ifdef _WIN32

// In this order: iphlpapi.h needs winsock2.h's types, and declares the 64-bit
// interface table (MIB_IF_TABLE2) only after ws2ipdef.h.
#include <winsock2.h>

#include <ws2ipdef.h>

#include <iphlpapi.h>

// The interface table as the reader gets it: the system's GetIfTable, with the
// counters continued over resets where the system also has 64-bit ones
// (IPHLPAPI_windows.cpp).
DWORD PlatformGetIfTable(PMIB_IFTABLE pIfTable, PULONG pdwSize, BOOL bOrder);
inline DWORD PlatformGetIpAddrTable(PMIB_IPADDRTABLE pIpAddrTable, PULONG pdwSize, BOOL bOrder) {
    return ::GetIpAddrTable(pIpAddrTable, pdwSize, bOrder);
}

#else

#include <cstddef>
#include <cstdint>

using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using BOOL = int;
using BYTE = std::uint8_t;
using WCHAR16 = std::uint16_t;

inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;

inline constexpr DWORD NO_ERROR = 0;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_GEN_FAILURE = 31; // the kernel could not be read

inline constexpr std::size_t MAX_INTERFACE_NAME_LEN = 256;
inline constexpr std::size_t MAXLEN_PHYSADDR = 8;
inline constexpr std::size_t MAXLEN_IFDESCR = 256;

// One interface, 860 bytes.
struct MIB_IFROW {
    WCHAR16 wszName[MAX_INTERFACE_NAME_LEN];
    DWORD dwIndex;
    DWORD dwType;
    DWORD dwMtu;
    DWORD dwSpeed; // bit/s; saturates at 0xFFFFFFFF for links that are faster
    DWORD dwPhysAddrLen;
    BYTE bPhysAddr[MAXLEN_PHYSADDR];
    DWORD dwAdminStatus;
    DWORD dwOperStatus;
    DWORD dwLastChange;
    DWORD dwInOctets; // wraps at 2^32
    DWORD dwInUcastPkts;
    DWORD dwInNUcastPkts;
    DWORD dwInDiscards;
    DWORD dwInErrors;
    DWORD dwInUnknownProtos;
    DWORD dwOutOctets; // wraps at 2^32
    DWORD dwOutUcastPkts;
    DWORD dwOutNUcastPkts;
    DWORD dwOutDiscards;
    DWORD dwOutErrors;
    DWORD dwOutQLen;
    DWORD dwDescrLen; // counts the terminating zero of bDescr
    BYTE bDescr[MAXLEN_IFDESCR];
};
static_assert(sizeof(MIB_IFROW) == 860);

struct MIB_IFTABLE {
    DWORD dwNumEntries;
    MIB_IFROW table[1]; // dwNumEntries rows follow the count
};
using PMIB_IFTABLE = MIB_IFTABLE*;

// One IPv4 address, 24 bytes. dwAddr holds the first octet in its least
// significant byte.
struct MIB_IPADDRROW {
    DWORD dwAddr;
    DWORD dwIndex;
    DWORD dwMask;
    DWORD dwBCastAddr;
    DWORD dwReasmSize;
    std::uint16_t unused1;
    std::uint16_t wType;
};
static_assert(sizeof(MIB_IPADDRROW) == 24);

struct MIB_IPADDRTABLE {
    DWORD dwNumEntries;
    MIB_IPADDRROW table[1];
};
using PMIB_IPADDRTABLE = MIB_IPADDRTABLE*;

using PULONG = ULONG*;

// bOrder FALSE: rows in the platform's own order (interface-index order here).
DWORD GetIfTable(PMIB_IFTABLE pIfTable, PULONG pdwSize, BOOL bOrder);
// bOrder TRUE: rows ascending by address in dotted order.
DWORD GetIpAddrTable(PMIB_IPADDRTABLE pIpAddrTable, PULONG pdwSize, BOOL bOrder);

// The reader's calls are the two above; the Windows build puts a layer of its own
// between the reader and the system's GetIfTable.
inline DWORD PlatformGetIfTable(PMIB_IFTABLE pIfTable, PULONG pdwSize, BOOL bOrder) {
    return GetIfTable(pIfTable, pdwSize, bOrder);
}
inline DWORD PlatformGetIpAddrTable(PMIB_IPADDRTABLE pIpAddrTable, PULONG pdwSize, BOOL bOrder) {
    return GetIpAddrTable(pIpAddrTable, pdwSize, bOrder);
}

#endif
