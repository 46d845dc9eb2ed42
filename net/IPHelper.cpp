// The reader: copies the platform's tables into arrays the program owns and
// names addresses. Every table read follows the platform's two-call pattern: ask
// for the size with no buffer, allocate that much, read into it, copy the rows.

#include "IPHelper.h"
#include "Utf16.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// The calls the reader goes through; tests may replace them (TScopedIpHelperCalls).
TIpHelperCalls& InstalledCalls() {
    static TIpHelperCalls calls;
    return calls;
}

DWORD CallGetIfTable(PMIB_IFTABLE table, PULONG size, BOOL order) {
    const auto& calls = InstalledCalls();
    return calls.GetIfTable ? calls.GetIfTable(table, size, order)
                            : PlatformGetIfTable(table, size, order);
}

DWORD CallGetIpAddrTable(PMIB_IPADDRTABLE table, PULONG size, BOOL order) {
    const auto& calls = InstalledCalls();
    return calls.GetIpAddrTable ? calls.GetIpAddrTable(table, size, order)
                                : PlatformGetIpAddrTable(table, size, order);
}

// The table a platform call fills: a count followed by rows. Owns its bytes, so
// the buffer goes on every path out of the read.
class TTableBuffer {
public:
    // Never smaller than a count and one row, whatever size was reported, so the
    // count can always be read after a call that claims success.
    template <class TTable> static TTableBuffer For(ULONG reportedSize) {
        return TTableBuffer(std::max<std::size_t>(reportedSize, sizeof(TTable)));
    }

    std::byte* Bytes() const { return Data.get(); }
    std::size_t Size() const { return ByteCount; }

    // The rows behind the count, or none when the count claims more rows than
    // the buffer holds (a platform call must never make us read past it).
    template <class TTable, class TRow> std::pair<const TRow*, std::size_t> Rows() const {
        DWORD count = 0;
        std::memcpy(&count, Data.get() + offsetof(TTable, dwNumEntries), sizeof count);
        const std::size_t first = offsetof(TTable, table);
        if (count > (ByteCount - first) / sizeof(TRow))
            return {nullptr, 0};
        return {reinterpret_cast<const TRow*>(Data.get() + first), count};
    }

private:
    explicit TTableBuffer(std::size_t size)
        : Data(std::make_unique_for_overwrite<std::byte[]>(size)), ByteCount(size) {}

    std::unique_ptr<std::byte[]> Data;
    std::size_t ByteCount;
};

// The two-call pattern shared by both tables; rows stays untouched unless the
// second call succeeds with at least one row.
template <class TTable, class TRow, class TCall>
void ReadTable(std::vector<TRow>& rows, TCall call, BOOL order) {
    ULONG size = 0;
    if (call(nullptr, &size, order) != ERROR_INSUFFICIENT_BUFFER)
        return;
    const auto buffer = TTableBuffer::For<TTable>(size);
    if (call(reinterpret_cast<TTable*>(buffer.Bytes()), &size, order) != NO_ERROR)
        return;
    const auto [first, count] = buffer.template Rows<TTable, TRow>();
    if (count == 0)
        return;
    rows.assign(first, first + count);
}

} // namespace

void ReadInterfaceTable(TMIBIfArray& rows) {
    ReadTable<MIB_IFTABLE>(rows, CallGetIfTable, FALSE);
}

void ReadAddressTable(TMibIPAddrArray& rows) {
    ReadTable<MIB_IPADDRTABLE>(rows, CallGetIpAddrTable, TRUE);
}

std::string InterfaceName(const MIB_IFROW& row) {
    return Utf8FromUtf16(row.wszName, sizeof row.wszName / sizeof row.wszName[0]);
}

void ReadFriendlyNames(TFriendlyNames& names) {
    const auto& calls = InstalledCalls();
    if (calls.ReadFriendlyNames)
        calls.ReadFriendlyNames(names);
    else
        PlatformReadFriendlyNames(names);
}

std::string MacToText(const BYTE* bytes, DWORD length) {
    if (length == 0)
        return "00-00-00-00-00-00";
    // The field has 8 bytes; a longer count must not read past it.
    if (length > MAXLEN_PHYSADDR)
        length = MAXLEN_PHYSADDR;
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(length * 3);
    for (DWORD i = 0; i < length; ++i) {
        if (i > 0)
            text += '-';
        text += Digits[bytes[i] >> 4];
        text += Digits[bytes[i] & 0x0F];
    }
    return text;
}

std::string Ipv4ToText(DWORD address) {
    // "%3d." per octet, first octet in the least significant byte, without the
    // last dot.
    char text[4 * 4 + 1];
    // DWORD is unsigned long on Windows: each octet goes out as an unsigned.
    const auto octet = [address](unsigned shift) {
        return static_cast<unsigned>((address >> shift) & 0xFFu);
    };
    std::snprintf(text, sizeof text, "%3u.%3u.%3u.%3u", octet(0), octet(8), octet(16), octet(24));
    return text;
}

std::string AddressOfInterface(DWORD interfaceIndex) {
    TMibIPAddrArray table;
    ReadAddressTable(table);
    return AddressOfInterface(interfaceIndex, table);
}

std::string AddressOfInterface(DWORD interfaceIndex, const TMibIPAddrArray& table) {
    // The table is sorted, so the first match is the interface's lowest address.
    for (const auto& row : table)
        if (row.dwIndex == interfaceIndex)
            return Ipv4ToText(row.dwAddr);
    return NotFoundText;
}

TScopedIpHelperCalls::TScopedIpHelperCalls(TIpHelperCalls calls) : Saved(InstalledCalls()) {
    auto& installed = InstalledCalls();
    if (calls.GetIfTable)
        installed.GetIfTable = std::move(calls.GetIfTable);
    if (calls.GetIpAddrTable)
        installed.GetIpAddrTable = std::move(calls.GetIpAddrTable);
    if (calls.ReadFriendlyNames)
        installed.ReadFriendlyNames = std::move(calls.ReadFriendlyNames);
}

TScopedIpHelperCalls::~TScopedIpHelperCalls() {
    InstalledCalls() = std::move(Saved);
}
