#pragma once

// The IPv4 address table, read with one RTM_GETADDR dump when it is asked for
// (the window reads it only when an interface appears, not every tick).

#include "IPHLPAPI.h"
#include "NetlinkSocket.h"

#include <vector>

// Reads every IPv4 address into rows, in the kernel's order. NO_ERROR, or
// ERROR_GEN_FAILURE with rows empty.
DWORD ReadAddressRows(TNetlinkRequests& requests, std::vector<MIB_IPADDRROW>& rows);

// Sorts rows ascending by address in dotted order (and by interface index for
// one address on two interfaces).
void SortInDottedOrder(MIB_IPADDRROW* rows, std::size_t count);
