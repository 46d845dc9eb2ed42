// The names of interfaces on Windows. GetIfTable names an interface by its
// device name ("\DEVICE\TCPIP_{4D36E972-...}"), which a user never meets:
// Windows shows the connection's name ("Ethernet", "Wi-Fi", "Ethernet 2"),
// which the user may change, and Device Manager the adapter's description
// ("Intel(R) Ethernet Connection I219-V"), which the detail view shows too. A
// name asked for may be any of the three, compared as Windows compares such
// names: ignoring case, and with a hyphen counting as a character ("Wi-Fi" is
// not "WiFi").
//
// The connections' names come from GetAdaptersAddresses, asked for nothing
// but the names (no addresses, no DNS servers), for every interface whether
// bound to IP or not. Its list can grow between a call that says how much
// room it needs and the next, so the read tries a few times; a read that
// fails leaves the names empty, and an interface is then known by its device
// name and its description only.

#include "IPHLPAPI_windows.h"
#include "IPHelper.h"
#include "Utf16.h"

#include <memory>

namespace {

std::wstring Wide(const std::string& text) {
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

bool SameName(const std::wstring& wanted, const std::string& name) {
    if (name.empty())
        return false;
    const std::wstring wide = Wide(name);
    return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE | SORT_STRINGSORT, wanted.data(),
                          static_cast<int>(wanted.size()), wide.data(),
                          static_cast<int>(wide.size())) == CSTR_EQUAL;
}

} // namespace

void FriendlyNamesOf(const IP_ADAPTER_ADDRESSES* first, TFriendlyNames& names) {
    for (const IP_ADAPTER_ADDRESSES* adapter = first; adapter != nullptr; adapter = adapter->Next) {
        // The interface's index; IfIndex is 0 where IPv4 is not bound to it.
        const DWORD index = adapter->IfIndex != 0 ? adapter->IfIndex : adapter->Ipv6IfIndex;
        if (index == 0 || adapter->FriendlyName == nullptr)
            continue;
        std::string name = Utf8FromUtf16(adapter->FriendlyName, IF_MAX_STRING_SIZE + 1);
        if (!name.empty())
            names[index] = std::move(name);
    }
}

void PlatformReadFriendlyNames(TFriendlyNames& names) {
    const TWindowsIfCalls& calls = WindowsIfCalls();
    if (!calls.GetAdaptersAddresses)
        return;
    constexpr ULONG Flags = GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_ANYCAST |
                            GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER |
                            GAA_FLAG_INCLUDE_ALL_INTERFACES;
    ULONG size = 16 * 1024;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Whole 8-byte units: the list's records hold 64-bit members.
        const std::size_t units = (static_cast<std::size_t>(size) + 7) / 8;
        const auto buffer = std::make_unique<ULONGLONG[]>(units);
        auto* first = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get());
        ULONG room = static_cast<ULONG>(units * 8);
        const ULONG result = calls.GetAdaptersAddresses(AF_UNSPEC, Flags, nullptr, first, &room);
        if (result == ERROR_BUFFER_OVERFLOW && room > size) {
            size = room;
            continue;
        }
        if (result == NO_ERROR)
            FriendlyNamesOf(first, names);
        return;
    }
}

bool InterfaceAnswersTo(const std::string& wanted, const std::string& name,
                        const std::string& friendlyName, const std::string& description) {
    const std::wstring wide = Wide(wanted);
    if (wide.empty())
        return false;
    return SameName(wide, name) || SameName(wide, friendlyName) || SameName(wide, description);
}

std::string_view InterfaceNamesInWords() {
    return "its connection's name as Windows shows it (Ethernet, Wi-Fi, ...), its "
           "adapter's description as the detail view shows it, or its device name "
           "(\\DEVICE\\TCPIP_{...}); case does not matter";
}
