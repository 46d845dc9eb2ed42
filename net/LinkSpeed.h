#pragma once

// How the Linux platform layer turns the kernel's link speed into dwSpeed.
// Declared on its own so the conversion can be checked without a network card of
// every speed.

#include "IPHLPAPI.h"

#include <string_view>

// The contents of /sys/class/net/NAME/speed (Mbit/s, possibly with a trailing
// newline) as bits per second. Unknown (-1), empty or unreadable text gives 0; a
// speed above 0xFFFFFFFF bit/s gives 0xFFFFFFFF and never wraps.
DWORD LinkSpeedFromSysfsText(std::string_view text);
