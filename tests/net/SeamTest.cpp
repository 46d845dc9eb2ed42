// The reader when the platform calls fail or misbehave. The calls are replaced
// through TScopedIpHelperCalls: a kernel cannot be made to fail on demand between
// the size query and the read. Buffers are checked for leaks by the sanitizer
// build (DUNVELO_SANITIZE) and valgrind runs of this binary.

#include "IPHelper.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// What a replacement table call does: the first call reports the size of
// SizedRows rows with FirstResult; the second call returns SecondResult and, on
// NO_ERROR, writes a count of WrittenCount and as many rows as fit.
struct TScenario {
    const char* Name;
    DWORD FirstResult;
    DWORD SizedRows;
    DWORD SecondResult;
    DWORD WrittenCount;
    std::size_t ExpectedRows;
};

const TScenario Scenarios[] = {
    {"FirstCallFails", ERROR_NOT_SUPPORTED, 3, NO_ERROR, 3, 0},
    {"FirstCallClaimsSuccessWithoutBuffer", NO_ERROR, 3, NO_ERROR, 3, 0},
    {"SecondCallFails", ERROR_INSUFFICIENT_BUFFER, 3, ERROR_GEN_FAILURE, 3, 0},
    // An interface appeared between the calls: the sized buffer is too small now.
    {"TableGrewBetweenCalls", ERROR_INSUFFICIENT_BUFFER, 3, ERROR_INSUFFICIENT_BUFFER, 4, 0},
    {"ZeroEntries", ERROR_INSUFFICIENT_BUFFER, 0, NO_ERROR, 0, 0},
    // A count that claims more rows than the buffer holds must not be read past.
    {"CountBeyondBuffer", ERROR_INSUFFICIENT_BUFFER, 2, NO_ERROR, 1000, 0},
    {"RowsCopied", ERROR_INSUFFICIENT_BUFFER, 3, NO_ERROR, 3, 3},
};

template <class TTable, class TRow> struct TFakeTableCall {
    const TScenario& Scenario;
    int Calls = 0;
    BOOL Order = -1;
    ULONG SecondSize = 0;

    static ULONG Bytes(DWORD rows) { return offsetof(TTable, table) + rows * sizeof(TRow); }

    // Every byte of a row carries its position, so a copy out of place shows.
    static void FillRow(TRow& row, DWORD position) {
        std::memset(&row, static_cast<int>(0x40 + position), sizeof row);
        row.dwIndex = 100 + position;
    }

    DWORD operator()(TTable* table, PULONG size, BOOL order) {
        ++Calls;
        Order = order;
        if (Calls == 1) {
            EXPECT_EQ(table, nullptr);
            EXPECT_EQ(*size, 0u);
            *size = Bytes(Scenario.SizedRows);
            return Scenario.FirstResult;
        }
        EXPECT_NE(table, nullptr);
        SecondSize = *size;
        if (Scenario.SecondResult == ERROR_INSUFFICIENT_BUFFER)
            *size = Bytes(Scenario.WrittenCount);
        if (Scenario.SecondResult != NO_ERROR)
            return Scenario.SecondResult;
        auto* bytes = reinterpret_cast<std::byte*>(table);
        std::memcpy(bytes, &Scenario.WrittenCount, sizeof(DWORD));
        for (DWORD i = 0; i < Scenario.WrittenCount && Bytes(i + 1) <= *size; ++i) {
            TRow row;
            FillRow(row, i);
            std::memcpy(bytes + Bytes(i), &row, sizeof row);
        }
        return NO_ERROR;
    }
};

template <class TTable, class TRow>
void CheckScenario(const TScenario& scenario, std::vector<TRow>& rows, int calls, BOOL order,
                   ULONG secondSize, BOOL expectedOrder) {
    SCOPED_TRACE(scenario.Name);
    EXPECT_EQ(order, expectedOrder);
    // The second call is made exactly when the first asked for a buffer, with the
    // size it reported.
    const bool secondCall = scenario.FirstResult == ERROR_INSUFFICIENT_BUFFER;
    EXPECT_EQ(calls, secondCall ? 2 : 1);
    if (secondCall) {
        EXPECT_EQ(secondSize, (TFakeTableCall<TTable, TRow>::Bytes(scenario.SizedRows)));
    }
    ASSERT_EQ(rows.size(), scenario.ExpectedRows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        TRow expected;
        TFakeTableCall<TTable, TRow>::FillRow(expected, static_cast<DWORD>(i));
        EXPECT_EQ(std::memcmp(&rows[i], &expected, sizeof expected), 0) << "row " << i;
    }
}

TEST(ReadInterfaceTableSeam, EmptyUnlessBothCallsSucceedWithRows) {
    for (const auto& scenario : Scenarios) {
        TFakeTableCall<MIB_IFTABLE, MIB_IFROW> fake{scenario};
        TMIBIfArray rows;
        {
            TScopedIpHelperCalls calls(
                {.GetIfTable = std::ref(fake), .GetIpAddrTable = {}, .ReadFriendlyNames = {}});
            ReadInterfaceTable(rows);
        }
        CheckScenario<MIB_IFTABLE>(scenario, rows, fake.Calls, fake.Order, fake.SecondSize, FALSE);
    }
}

TEST(ReadAddressTableSeam, EmptyUnlessBothCallsSucceedWithRows) {
    for (const auto& scenario : Scenarios) {
        TFakeTableCall<MIB_IPADDRTABLE, MIB_IPADDRROW> fake{scenario};
        TMibIPAddrArray rows;
        {
            TScopedIpHelperCalls calls(
                {.GetIfTable = {}, .GetIpAddrTable = std::ref(fake), .ReadFriendlyNames = {}});
            ReadAddressTable(rows);
        }
        CheckScenario<MIB_IPADDRTABLE>(scenario, rows, fake.Calls, fake.Order, fake.SecondSize,
                                       TRUE);
    }
}

TEST(AddressOfInterfaceSeam, NotFoundWhenTheTableCannotBeRead) {
    const TScenario& failing = Scenarios[2]; // SecondCallFails
    TFakeTableCall<MIB_IPADDRTABLE, MIB_IPADDRROW> fake{failing};
    TScopedIpHelperCalls calls(
        {.GetIfTable = {}, .GetIpAddrTable = std::ref(fake), .ReadFriendlyNames = {}});
    EXPECT_EQ(AddressOfInterface(100), "!not_found!");
    EXPECT_EQ(fake.Calls, 2);
}

TEST(ScopedIpHelperCalls, RestoresTheCallsItReplaced) {
    int outerCalls = 0, innerCalls = 0;
    auto failing = [](int& counter) {
        return [&counter](PMIB_IFTABLE, PULONG, BOOL) -> DWORD {
            ++counter;
            return ERROR_NOT_SUPPORTED;
        };
    };
    TScopedIpHelperCalls outer(
        {.GetIfTable = failing(outerCalls), .GetIpAddrTable = {}, .ReadFriendlyNames = {}});
    TMIBIfArray rows;
    {
        TScopedIpHelperCalls inner(
            {.GetIfTable = failing(innerCalls), .GetIpAddrTable = {}, .ReadFriendlyNames = {}});
        ReadInterfaceTable(rows);
    }
    ReadInterfaceTable(rows);
    EXPECT_EQ(innerCalls, 1);
    EXPECT_EQ(outerCalls, 1);
    EXPECT_TRUE(rows.empty());
}

} // namespace
