// The Windows interface-table layer: GetIfTable's rows with their counters
// continued through GetIfTable2's 64-bit ones. The system calls are replaced
// (TScopedWindowsIfCalls), as no system can be made to reset a counter on
// demand; the reads go through the reader, as the program makes them.

#include "FakeWindowsSystem.h"
#include "IPHLPAPI_windows.h"
#include "IPHelper.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

class TIfTableContinuation : public ::testing::Test {
protected:
    // The calls go in when the system is set up, so each test installs them.
    void Install() {
        Calls.reset();
        Calls = std::make_unique<TScopedWindowsIfCalls>(System.Calls());
    }

    void TearDown() override {
        Calls.reset();
        EXPECT_TRUE(System.Unreleased.empty()) << "GetIfTable2's tables were not all released";
    }

    std::map<DWORD, MIB_IFROW> Read() {
        TMIBIfArray rows;
        ReadInterfaceTable(rows);
        EXPECT_EQ(rows.size(), System.Interfaces.size());
        std::map<DWORD, MIB_IFROW> byIndex;
        for (const auto& row : rows)
            byIndex[row.dwIndex] = row;
        return byIndex;
    }

    TFakeSystem System;
    std::unique_ptr<TScopedWindowsIfCalls> Calls;
};

// What the record computes from two reads is the 32-bit difference of a
// counter. Across a wrap of the 32-bit counter it is what went through; across
// a reset it is what was counted since, not the few octets short of 2^32 the
// system's own 32-bit counters give.
TEST_F(TIfTableContinuation, TellsAWrapOfThe32BitCounterFromAReset) {
    struct TCase {
        const char* Name;
        ULONG64 First, Second;
        DWORD Difference;
    };
    const TCase cases[] = {
        {"growth", 1000, 5000, 4000},
        {"32-bit wrap", 0xFFFFF000ull, 0x1'0000'1000ull, 0x2000},
        {"several wraps at once", 0x1'0000'0000ull, 0x4'0000'0010ull, 0x10},
        {"reset", 3 * Giga, 500, 500},
        {"reset to zero", 3 * Giga, 0, 0},
        {"reset of a counter above 2^32", 0x1'2345'6789ull, 100, 100},
        // The narrowed counters alone would read 0x4F0: a plausible amount, and wrong.
        {"reset to above the old 32-bit value", 0x1'0000'0010ull, 0x500, 0x500},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        System = TFakeSystem();
        // The outbound counter grows steadily meanwhile: each counter on its own.
        System.Interfaces = {{7, {.InOctets = c.First, .OutOctets = 10 * Giga}}};
        Install();
        const auto before = Read();
        System.Interfaces[0].Counters.InOctets = c.Second;
        System.Interfaces[0].Counters.OutOctets = 10 * Giga + 777;
        const auto after = Read();
        ASSERT_TRUE(before.contains(7) && after.contains(7));
        EXPECT_EQ(before.at(7).dwInOctets, static_cast<DWORD>(c.First)) << "the first read narrows";
        EXPECT_EQ(static_cast<DWORD>(after.at(7).dwInOctets - before.at(7).dwInOctets),
                  c.Difference);
        EXPECT_EQ(static_cast<DWORD>(after.at(7).dwOutOctets - before.at(7).dwOutOctets), 777u);
        EXPECT_EQ(System.WideReads, 2);
        TearDown();
    }
}

TEST_F(TIfTableContinuation, ContinuesEveryCounterTheRowCarriesAndLeavesTheRest) {
    const TWide first{.InOctets = 5 * Giga + 1,
                      .OutOctets = 6 * Giga + 2,
                      .InUcastPkts = 7 * Giga + 3,
                      .InNUcastPkts = 8 * Giga + 4,
                      .InDiscards = 9 * Giga + 5,
                      .InErrors = 10 * Giga + 6,
                      .OutUcastPkts = 11 * Giga + 7,
                      .OutDiscards = 12 * Giga + 8,
                      .OutErrors = 13 * Giga + 9};
    System.Interfaces = {{3, first}};
    Install();
    const MIB_IFROW before = Read().at(3);
    EXPECT_EQ(before.dwInOctets, static_cast<DWORD>(first.InOctets));
    EXPECT_EQ(before.dwInUcastPkts, static_cast<DWORD>(first.InUcastPkts));
    EXPECT_EQ(before.dwInNUcastPkts, static_cast<DWORD>(first.InNUcastPkts));
    EXPECT_EQ(before.dwOutUcastPkts, static_cast<DWORD>(first.OutUcastPkts));

    // Every counter restarts (the adapter was reset) and counts a little.
    System.Interfaces[0].Counters = {.InOctets = 11,
                                     .OutOctets = 12,
                                     .InUcastPkts = 13,
                                     .InNUcastPkts = 14,
                                     .InDiscards = 15,
                                     .InErrors = 16,
                                     .OutUcastPkts = 17,
                                     .OutDiscards = 18,
                                     .OutErrors = 19};
    const MIB_IFROW after = Read().at(3);
    const auto moved = [](DWORD now, DWORD then) { return static_cast<DWORD>(now - then); };
    EXPECT_EQ(moved(after.dwInOctets, before.dwInOctets), 11u);
    EXPECT_EQ(moved(after.dwOutOctets, before.dwOutOctets), 12u);
    EXPECT_EQ(moved(after.dwInUcastPkts, before.dwInUcastPkts), 13u);
    EXPECT_EQ(moved(after.dwInNUcastPkts, before.dwInNUcastPkts), 14u);
    EXPECT_EQ(moved(after.dwInDiscards, before.dwInDiscards), 15u);
    EXPECT_EQ(moved(after.dwInErrors, before.dwInErrors), 16u);
    EXPECT_EQ(moved(after.dwOutUcastPkts, before.dwOutUcastPkts), 17u);
    EXPECT_EQ(moved(after.dwOutDiscards, before.dwOutDiscards), 18u);
    EXPECT_EQ(moved(after.dwOutErrors, before.dwOutErrors), 19u);
    // What the layer does not continue stays the system's.
    EXPECT_EQ(after.dwOutNUcastPkts, 0x0BADF00Du);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.bDescr)), "if3");
}

// Without GetIfTable2, or when it fails, the rows are GetIfTable's own to the
// byte, a reset included; a failed GetIfTable2 leaves nothing to release.
TEST_F(TIfTableContinuation, WithoutTheWideTableRowsAreTheSystems) {
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "GetIfTable2 fails" : "no GetIfTable2");
        System = TFakeSystem();
        System.HasWideTable = failing;
        System.WideResult = failing ? ERROR_NOT_ENOUGH_MEMORY : NO_ERROR;
        System.Interfaces = {{1, {.InOctets = 3 * Giga}}, {2, {.InOctets = 40}}};
        Install();
        Read();
        System.Interfaces[0].Counters.InOctets = 100;
        const auto after = Read();
        for (const auto& i : System.Interfaces) {
            const MIB_IFROW expected = TFakeSystem::Row(i);
            ASSERT_TRUE(after.contains(i.Index));
            EXPECT_EQ(std::memcmp(&after.at(i.Index), &expected, sizeof expected), 0) << i.Index;
        }
        EXPECT_EQ(System.WideReads, failing ? 2 : 0);
        TearDown();
    }
}

// GetIfTable lists rows in an order of its own, and GetIfTable2 lists
// interfaces GetIfTable does not (and the other way round).
TEST_F(TIfTableContinuation, MatchesRowsByIndexWhateverTheOrderOfEitherTable) {
    System.Interfaces = {{9, {.InOctets = 900}},
                         {2, {.InOctets = 3 * Giga}},
                         {5, {.InOctets = 4 * Giga}},
                         {4, {.InOctets = 4 * Giga}, 0, false}};
    Install();
    const auto before = Read();
    for (auto& i : System.Interfaces)
        i.Counters.InOctets = i.Index == 9 ? 1900 : 7; // 2, 4 and 5 restarted
    const auto after = Read();
    const auto moved = [&](DWORD index) {
        return static_cast<DWORD>(after.at(index).dwInOctets - before.at(index).dwInOctets);
    };
    EXPECT_EQ(moved(9), 1000u);
    EXPECT_EQ(moved(2), 7u);
    EXPECT_EQ(moved(5), 7u);
    // Not in GetIfTable2: the system's 32-bit counter, wrong as it is.
    EXPECT_EQ(after.at(4).dwInOctets, 7u);
}

// An index that comes back with another LUID names a new interface: it counts
// from zero even when it has already counted more than the old one had.
TEST_F(TIfTableContinuation, AnIndexWithAnotherLuidCountsFromZero) {
    System.Interfaces = {{6, {.InOctets = 1000}, 0x1111}};
    Install();
    const auto before = Read();
    System.Interfaces[0].Counters.InOctets = 5000;
    System.Interfaces[0].Luid = 0x2222;
    const auto after = Read();
    EXPECT_EQ(static_cast<DWORD>(after.at(6).dwInOctets - before.at(6).dwInOctets), 5000u);
    // And goes on from there as an interface of its own.
    System.Interfaces[0].Counters.InOctets = 5300;
    EXPECT_EQ(static_cast<DWORD>(Read().at(6).dwInOctets - after.at(6).dwInOctets), 300u);
}

// Every row's description length counts its terminating zero, as the program
// reads it, whichever way the system counts.
TEST_F(TIfTableContinuation, TheDescriptionsLengthCountsItsTerminatingZero) {
    System.HasWideTable = false;
    System.Interfaces = {{1}, {2}, {3}, {4}};
    System.Interfaces[1].CountsZero = false;
    System.Interfaces[2].Description = std::string(MAXLEN_IFDESCR, 'x');
    System.Interfaces[2].CountsZero = false; // no room for a zero: left as it is
    System.Interfaces[3].Description = "";
    System.Interfaces[3].CountsZero = false;
    Install();
    const auto rows = Read();
    EXPECT_EQ(rows.at(1).dwDescrLen, 4u);
    EXPECT_EQ(rows.at(2).dwDescrLen, 4u);
    EXPECT_EQ(rows.at(3).dwDescrLen, static_cast<DWORD>(MAXLEN_IFDESCR));
    EXPECT_EQ(rows.at(4).dwDescrLen, 1u);
}

// A count that claims more rows than the buffer holds: the layer writes only
// inside the buffer.
TEST_F(TIfTableContinuation, WritesNoRowBeyondTheBuffer) {
    System.Interfaces = {{1, {.InOctets = 10}}, {2, {.InOctets = 20}}};
    System.ClaimedCount = 50;
    Install();
    ULONG size = 0;
    ASSERT_EQ(PlatformGetIfTable(nullptr, &size, FALSE), ERROR_INSUFFICIENT_BUFFER);
    constexpr std::size_t Guard = 4 * sizeof(MIB_IFROW);
    std::vector<unsigned char> memory(size + Guard, 0xA5);
    ASSERT_EQ(PlatformGetIfTable(reinterpret_cast<PMIB_IFTABLE>(memory.data()), &size, FALSE),
              NO_ERROR);
    for (std::size_t i = size; i < memory.size(); ++i)
        ASSERT_EQ(memory[i], 0xA5) << "byte " << i - size << " past the buffer";
}

// The system's own calls, as this system has them (Wine has GetIfTable2, as has
// every Windows since Vista): looked up with the right types, and the layer
// over them gives the rows the system gives.
TEST(SystemIfCalls, FindsGetIfTable2AndReadsTheSameInterfaces) {
    const TWindowsIfCalls calls = SystemIfCalls();
    ASSERT_TRUE(calls.GetIfTable && calls.GetIfTable2 && calls.FreeMibTable);

    PMIB_IF_TABLE2 wide = nullptr;
    ASSERT_EQ(calls.GetIfTable2(&wide), NO_ERROR);
    ASSERT_NE(wide, nullptr);
    std::set<DWORD> wideIndexes;
    for (ULONG i = 0; i < wide->NumEntries; ++i)
        wideIndexes.insert(wide->Table[i].InterfaceIndex);
    calls.FreeMibTable(wide);

    ULONG size = 0;
    ASSERT_EQ(calls.GetIfTable(nullptr, &size, FALSE), ERROR_INSUFFICIENT_BUFFER);
    std::vector<std::byte> buffer(size);
    auto* table = reinterpret_cast<PMIB_IFTABLE>(buffer.data());
    ASSERT_EQ(calls.GetIfTable(table, &size, FALSE), NO_ERROR);
    std::map<DWORD, std::string> raw;
    for (DWORD i = 0; i < table->dwNumEntries; ++i)
        raw[table->table[i].dwIndex] = reinterpret_cast<const char*>(table->table[i].bDescr);

    TMIBIfArray rows;
    ReadInterfaceTable(rows);
    ASSERT_FALSE(rows.empty());
    std::map<DWORD, std::string> layered;
    for (const auto& row : rows) {
        layered[row.dwIndex] = reinterpret_cast<const char*>(row.bDescr);
        EXPECT_TRUE(wideIndexes.contains(row.dwIndex)) << row.dwIndex;
    }
    EXPECT_EQ(layered, raw);
}

} // namespace
