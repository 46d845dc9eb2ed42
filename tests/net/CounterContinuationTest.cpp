// The step from the kernel's 64-bit counters to the table's 32-bit ones, read by
// read, as the statistics record sees it: the rate of a read is its reported
// counter minus the one before, modulo 2^32. The case of a link made again under
// the same index is also shown on the real kernel (KernelTableTest).

#include "CounterContinuation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::uint64_t Two32 = std::uint64_t{1} << 32;

using T = TLinkCounters64;

TLinkCounters64 Link(DWORD index, std::uint64_t rxBytes, std::uint64_t txBytes = 0) {
    TLinkCounters64 counters;
    counters.Index = index;
    counters.Value[T::RxBytes] = rxBytes;
    counters.Value[T::TxBytes] = txBytes;
    return counters;
}

std::vector<TCounters> Continue(TCounterContinuation& continuation,
                                const std::vector<TLinkCounters64>& read) {
    std::vector<TCounters> reported;
    continuation.Continue(read, reported);
    return reported;
}

struct TRead {
    std::uint64_t RxBytes;
    bool DeletedBefore; // the layer heard of the link's deletion before this read
    DWORD Rate;         // what the record computes from this read and the one before
};

struct TCase {
    const char* Name;
    std::uint64_t First;
    std::vector<TRead> Reads;
};

// A genuine wrap of the narrow counter and a restart of the wide one side by
// side: both go "down" in 32 bits, only the second went down in 64.
const TCase Cases[] = {
    {"GrowthPast4GiBIsThePlainNarrowing",
     7'000'000'000,
     {{7'000'001'500, false, 1500}, {7'000'001'500, false, 0}}},
    {"Genuine32BitWrap", Two32 - 296, {{Two32 + 200, false, 496}, {Two32 + 300, false, 100}}},
    {"DriverResetToFewerOctets",
     5'000'000'000,
     {{1'000, false, 1000}, {3'000, false, 2000}, {3'500, false, 500}}},
    {"ResetToZero", 123'456, {{0, false, 0}, {10, false, 10}}},
    {"ResetWhileTheReportedCounterIsAboutToWrap",
     Two32 - 10,
     {{100, false, 100}, {150, false, 50}}},
    {"DeletedAndMadeAgainBelowTheOldCount", 9'000, {{200, true, 200}, {260, false, 60}}},
    {"DeletedAndMadeAgainAboveTheOldCount", 1'000, {{5'000, true, 5000}, {5'500, false, 500}}},
    {"ResetTwice", 80'000, {{700, false, 700}, {40, false, 40}, {90, false, 50}}},
};

TEST(CounterContinuation, RateIsWhatArrivedSinceTheLastRead) {
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Name);
        TCounterContinuation continuation;
        const auto first = Continue(continuation, {Link(5, c.First)});
        ASSERT_EQ(first.size(), 1u);
        // A link met for the first time reads as the plain narrowing.
        EXPECT_EQ(first[0].InOctets, static_cast<DWORD>(c.First));
        DWORD last = first[0].InOctets;
        for (std::size_t i = 0; i < c.Reads.size(); ++i) {
            if (c.Reads[i].DeletedBefore)
                continuation.MarkDeleted(5);
            const auto reported = Continue(continuation, {Link(5, c.Reads[i].RxBytes)});
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_EQ(static_cast<DWORD>(reported[0].InOctets - last), c.Reads[i].Rate)
                << "read " << i + 1;
            last = reported[0].InOctets;
        }
    }
}

// One counter going backwards restarts that counter only; a deletion restarts
// every counter of the link. The unicast packet count is derived from two
// continued counters, so it stays right across a restart too.
TEST(CounterContinuation, CountersOfOneLinkAreContinuedOneByOne) {
    TCounterContinuation continuation;
    TLinkCounters64 before = Link(3, 9'000'000, 400);
    before.Value[T::RxPackets] = 7'000;
    before.Value[T::Multicast] = 1'000;
    const auto first = Continue(continuation, {before});

    TLinkCounters64 reset = Link(3, 5'000, 900);
    reset.Value[T::RxPackets] = 12;
    reset.Value[T::Multicast] = 2;
    const auto second = Continue(continuation, {reset});
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].InOctets - first[0].InOctets, 5'000u);
    EXPECT_EQ(second[0].OutOctets - first[0].OutOctets, 500u);
    EXPECT_EQ(second[0].InUcastPkts - first[0].InUcastPkts, 10u);
    EXPECT_EQ(second[0].InNUcastPkts - first[0].InNUcastPkts, 2u);

    continuation.MarkDeleted(3);
    const auto third = Continue(continuation, {Link(3, 6'000, 1'000)});
    EXPECT_EQ(third[0].InOctets - second[0].InOctets, 6'000u);
    EXPECT_EQ(third[0].OutOctets - second[0].OutOctets, 1'000u);
    // The mark is used up by the read after it.
    const auto fourth = Continue(continuation, {Link(3, 6'100, 1'000)});
    EXPECT_EQ(fourth[0].InOctets - third[0].InOctets, 100u);
}

// Only the links of the last read are kept: a link that goes leaves nothing
// behind, a mark for an index not kept adds nothing, and an index that comes back
// after a read without it is met afresh.
TEST(CounterContinuation, KeepsTheLinksOfTheLastReadOnly) {
    TCounterContinuation continuation;
    std::vector<TLinkCounters64> many;
    for (DWORD index = 1; index <= 1000; ++index)
        many.push_back(Link(index, 5'000'000'000 + index));
    Continue(continuation, many);
    EXPECT_EQ(continuation.Size(), 1000u);

    continuation.MarkDeleted(4000);
    const auto few = Continue(continuation, {Link(2, 5'000'000'102), Link(999, 10)});
    EXPECT_EQ(continuation.Size(), 2u);
    ASSERT_EQ(few.size(), 2u);
    EXPECT_EQ(few[0].Index, 2u);
    EXPECT_EQ(few[0].InOctets, static_cast<DWORD>(5'000'000'102));
    EXPECT_EQ(few[1].Index, 999u);
    EXPECT_EQ(few[1].InOctets, static_cast<DWORD>(5'000'000'999) + 10);

    const auto back = Continue(continuation, {Link(2, 5'000'000'200), Link(500, 5'000'000'600)});
    EXPECT_EQ(back[1].InOctets, static_cast<DWORD>(5'000'000'600));
    EXPECT_EQ(continuation.Size(), 2u);

    continuation.Clear();
    EXPECT_EQ(continuation.Size(), 0u);
    const auto afresh = Continue(continuation, {Link(2, 5'000'000'300)});
    EXPECT_EQ(afresh[0].InOctets, static_cast<DWORD>(5'000'000'300));
}

} // namespace
