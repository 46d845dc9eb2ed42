// The names of interfaces on Linux: the kernel's own are the ones users know
// ("eth0", "wlan0", "wg0"), and the ones `ip link` and every tool show, so
// there are no others to read, and a name asked for is the kernel's name as
// it stands: Linux tells "eth0" and "ETH0" apart.

#include "IPHelper.h"

void PlatformReadFriendlyNames(TFriendlyNames&) {}

bool InterfaceAnswersTo(const std::string& wanted, const std::string& name, const std::string&,
                        const std::string&) {
    return wanted == name;
}

std::string_view InterfaceNamesInWords() {
    return "its name as the kernel gives it (eth0, wlan0, ...)";
}
