#pragma once

// What the Linux platform layer offers beyond the two table calls.

#include "IPHLPAPI.h"

#include <string_view>

// The contents of /sys/class/net/NAME/speed (Mbit/s, possibly with a trailing
// newline) as bits per second. Unknown (-1), empty or unreadable text gives 0; a
// speed above 0xFFFFFFFF bit/s gives 0xFFFFFFFF and never wraps.
DWORD LinkSpeedFromSysfsText(std::string_view text);

// The layer reads the network namespace the calling thread was in at its first
// call (a forked child starts afresh by itself). A process that moves to another
// namespace with setns() calls this afterwards, so the next call reads the new one.
void ForgetKernelTables();
