#pragma once

// Reads the interface and IPv4 address tables into arrays the program owns and
// turns raw addresses into the texts the window shows. Keeps no state between
// calls: every call reads the tables afresh.

#include "IPHLPAPI.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using TMIBIfArray = std::vector<MIB_IFROW>;
using TMibIPAddrArray = std::vector<MIB_IPADDRROW>;

inline constexpr const char* NotFoundText = "!not_found!";

// Fills rows (empty on entry) with the interface table; leaves it empty when no
// table could be read or the table has no rows.
void ReadInterfaceTable(TMIBIfArray& rows);
// Fills rows (empty on entry) with the IPv4 address table, ascending by address.
void ReadAddressTable(TMibIPAddrArray& rows);

// "00-0C-29-3A-5F-01"; "00-00-00-00-00-00" for a length of 0. bytes is the
// 8-byte bPhysAddr field.
std::string MacToText(const BYTE* bytes, DWORD length);
// Each octet as "%3d", joined by dots: 10.0.0.138 gives " 10.  0.  0.138".
std::string Ipv4ToText(DWORD address);
// The text of the lowest IPv4 address of the interface, or "!not_found!".
std::string AddressOfInterface(DWORD interfaceIndex);
// The same against a table the caller has already read, so that a pass that
// names many new interfaces reads the address table once.
std::string AddressOfInterface(DWORD interfaceIndex, const TMibIPAddrArray& table);
// The interface's name as the system knows it (wszName: the kernel's name on
// Linux, the adapter's device name on Windows), in UTF-8; it stays the same
// when an interface is made again under a new index.
std::string InterfaceName(const MIB_IFROW& row);

// Interface index -> the name the system shows its user for the interface,
// where that is not its own name: on Windows the connection's name
// ("Ethernet", "Wi-Fi"; GetAdaptersAddresses' FriendlyName). None on Linux,
// whose users know the kernel's names. Like the address table, read only when
// new interfaces need it, never on the one-second path; a failed read leaves
// names empty.
using TFriendlyNames = std::unordered_map<DWORD, std::string>;
void ReadFriendlyNames(TFriendlyNames& names);
// The platform's part of ReadFriendlyNames (InterfaceNames_*.cpp).
void PlatformReadFriendlyNames(TFriendlyNames& names);

// Whether wanted (from --interface, or kept from the last run) names the
// interface. On Linux: the kernel's name, exactly, as Linux names are. On
// Windows: its device name, its connection's name or its adapter's
// description as the detail view shows it, each ignoring case, as Windows
// compares such names.
bool InterfaceAnswersTo(const std::string& wanted, const std::string& name,
                        const std::string& friendlyName, const std::string& description);
// The names InterfaceAnswersTo takes, in words for --help: "its name as the
// kernel gives it (eth0, wlan0, ...)".
std::string_view InterfaceNamesInWords();

// The platform calls the reader goes through. Tests replace them to make a call
// fail, or a table grow between the size query and the read, without touching
// the kernel.
struct TIpHelperCalls {
    std::function<DWORD(PMIB_IFTABLE, PULONG, BOOL)> GetIfTable;
    std::function<DWORD(PMIB_IPADDRTABLE, PULONG, BOOL)> GetIpAddrTable;
    // In place of the platform's whole read of the friendly names.
    std::function<void(TFriendlyNames&)> ReadFriendlyNames;
};

// Installs replacement calls for its lifetime; an empty member keeps the
// platform's call. Not thread-safe: the reader runs on one thread only.
class TScopedIpHelperCalls {
public:
    explicit TScopedIpHelperCalls(TIpHelperCalls calls);
    ~TScopedIpHelperCalls();
    TScopedIpHelperCalls(const TScopedIpHelperCalls&) = delete;
    TScopedIpHelperCalls& operator=(const TScopedIpHelperCalls&) = delete;

private:
    TIpHelperCalls Saved;
};
