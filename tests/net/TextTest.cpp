// The address texts, which need no kernel (and run in the Windows build too).

#include "IPHelper.h"

#include <gtest/gtest.h>

#include <array>

namespace {

DWORD Address(unsigned a, unsigned b, unsigned c, unsigned d) {
    return a | b << 8 | c << 16 | d << 24;
}

// The fields not set here stay zero; the lookups below depend on the index and the address alone.
MIB_IPADDRROW AddressRow(DWORD address, DWORD index) {
    MIB_IPADDRROW row{};
    row.dwAddr = address;
    row.dwIndex = index;
    return row;
}

TEST(MacToText, FormatsTheValidBytes) {
    struct TCase {
        std::array<BYTE, 8> Bytes;
        DWORD Length;
        const char* Text;
    };
    // The bytes past the length are nonzero in the first two rows, so a formatter that read too
    // far, or that took the zero-length text from the buffer, would fail.
    const TCase cases[] = {
        {{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x11, 0x22}, 0, "00-00-00-00-00-00"},
        {{0x00, 0x0C, 0x29, 0x3A, 0x5F, 0x01, 0x77, 0x88}, 6, "00-0C-29-3A-5F-01"},
        {{0xDE, 0xAD, 0xbe, 0xef, 0x00, 0x11, 0xA2, 0xff}, 8, "DE-AD-BE-EF-00-11-A2-FF"},
        {{0x0A, 0, 0, 0, 0, 0, 0, 0}, 1, "0A"},
        // A count beyond the 8-byte field shows the field and reads no further.
        {{1, 2, 3, 4, 5, 6, 7, 8}, 20, "01-02-03-04-05-06-07-08"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MacToText(c.Bytes.data(), c.Length), c.Text) << "length " << c.Length;
}

TEST(Ipv4ToText, PadsEachOctetToThreeColumns) {
    struct TCase {
        DWORD Address;
        const char* Text;
    };
    // Padding is with leading spaces, 5 becoming two spaces and a 5, which makes every text 15
    // characters wide.
    const TCase cases[] = {
        {Address(127, 0, 0, 1), "127.  0.  0.  1"},
        {Address(10, 0, 0, 138), " 10.  0.  0.138"},
        {Address(192, 168, 1, 5), "192.168.  1.  5"},
        {Address(0, 0, 0, 0), "  0.  0.  0.  0"},
        {Address(255, 255, 255, 255), "255.255.255.255"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ipv4ToText(c.Address), c.Text);
}

TEST(AddressOfInterface, NamesAnInterfaceByItsFirstAddressInTheSortedTable) {
    // As ReadAddressTable hands it out: ascending in dotted order.
    const TMibIPAddrArray table = {
        AddressRow(Address(10, 0, 0, 2), 3),
        AddressRow(Address(10, 0, 0, 9), 3),
        AddressRow(Address(127, 0, 0, 1), 1),
        AddressRow(Address(192, 168, 1, 5), 4),
    };
    // Interface 3 has two rows, ending in 2 and 9, and the earlier one wins.
    EXPECT_EQ(AddressOfInterface(3, table), " 10.  0.  0.  2");
    EXPECT_EQ(AddressOfInterface(4, table), "192.168.  1.  5");
    EXPECT_EQ(AddressOfInterface(1, table), "127.  0.  0.  1");
    // An index without a row and an empty table give the same marker text.
    EXPECT_EQ(AddressOfInterface(2, table), "!not_found!");
    EXPECT_EQ(AddressOfInterface(3, TMibIPAddrArray{}), "!not_found!");
}

} // namespace
