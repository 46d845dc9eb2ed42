// The speed graph's ring of samples: what it keeps and in which order as it
// fills and wraps, its marks, clearing, and that a sample allocates nothing.

#include "SpeedHistory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

// Allocations made on this thread while counting is on; see the replaced
// operator new below.
thread_local bool CountAllocations = false;
thread_local int Allocations = 0;

// Sample number i of a stream: every field depends on i, so a sample that
// lands in the wrong slot or loses a mark shows.
TSpeedSample Numbered(std::uint32_t i) {
    TSpeedSample sample;
    sample.InRate = i;
    sample.OutRate = 2 * i + 1;
    sample.Counted = i % 3 == 0;
    sample.Alert = i % 7 == 0;
    sample.Countdown = static_cast<TCountdownMark>(i % 4);
    return sample;
}

TEST(SpeedHistory, KeepsTheNewestSamplesOldestFirstAcrossTheWrap) {
    constexpr std::size_t capacity = TSpeedHistory::Capacity;
    const std::size_t added[] = {0, 1, 2, capacity - 1, capacity, capacity + 1, 2 * capacity + 7};
    for (const std::size_t count : added) {
        SCOPED_TRACE(count);
        TSpeedHistory history;
        for (std::uint32_t i = 0; i < count; ++i)
            history.Add(Numbered(i));

        const std::size_t kept = std::min(count, capacity);
        ASSERT_EQ(history.Count(), kept);
        EXPECT_EQ(history.Empty(), kept == 0);
        const std::uint32_t oldest = std::uint32_t(count - kept);
        std::vector<TSpeedSample> expected;
        for (std::uint32_t i = oldest; i < count; ++i)
            expected.push_back(Numbered(i));
        EXPECT_EQ(std::vector<TSpeedSample>(history.begin(), history.end()), expected);
        for (std::size_t index = 0; index < kept; ++index)
            ASSERT_EQ(history[index], expected[index]) << index;
        if (kept > 0) {
            EXPECT_EQ(history.Newest(), Numbered(std::uint32_t(count - 1)));
        }
    }
}

TEST(SpeedHistory, MarksFallOnTheNewestSampleOnly) {
    // Once before the ring is full and once after it wrapped, when the
    // newest sample no longer sits at the end of the storage.
    for (const std::size_t count : {std::size_t(5), TSpeedHistory::Capacity + 5}) {
        SCOPED_TRACE(count);
        TSpeedHistory history;
        for (std::size_t i = 0; i < count; ++i)
            history.Add(TSpeedSample{100, 10, false, false, TCountdownMark::None});
        history.MarkAlert();
        history.MarkCountdown(TCountdownMark::Running);
        history.Add(TSpeedSample{90, 10, true, false, TCountdownMark::None});
        history.MarkCountdown(TCountdownMark::Cancelled);

        const std::size_t last = history.Count() - 1;
        EXPECT_EQ(history[last], (TSpeedSample{90, 10, true, false, TCountdownMark::Cancelled}));
        EXPECT_EQ(history[last - 1], (TSpeedSample{100, 10, false, true, TCountdownMark::Running}));
        for (std::size_t index = 0; index + 1 < last; ++index)
            ASSERT_EQ(history[index], (TSpeedSample{100, 10, false, false, TCountdownMark::None}))
                << index;
    }

    TSpeedHistory empty;
    empty.MarkAlert();
    empty.MarkCountdown(TCountdownMark::Acted);
    EXPECT_TRUE(empty.Empty());
    empty.Add(TSpeedSample{});
    EXPECT_EQ(empty.Newest(), TSpeedSample{});
}

TEST(SpeedHistory, ClearStartsAFreshGraph) {
    TSpeedHistory history;
    for (std::uint32_t i = 0; i < TSpeedHistory::Capacity + 123; ++i)
        history.Add(Numbered(i));
    history.Clear();
    EXPECT_EQ(history.Count(), 0u);
    EXPECT_TRUE(history.begin() == history.end());

    for (std::uint32_t i = 5000; i < 5003; ++i)
        history.Add(Numbered(i));
    EXPECT_EQ(std::vector<TSpeedSample>(history.begin(), history.end()),
              (std::vector<TSpeedSample>{Numbered(5000), Numbered(5001), Numbered(5002)}));
}

TEST(SpeedHistory, AddingAndMarkingAllocateNothing) {
    TSpeedHistory history;
    Allocations = 0;
    CountAllocations = true;
    for (std::uint32_t i = 0; i < 3 * TSpeedHistory::Capacity; ++i) {
        history.Add(Numbered(i));
        history.MarkAlert();
        history.MarkCountdown(TCountdownMark::Running);
    }
    history.Clear();
    history.Add(Numbered(1));
    CountAllocations = false;
    EXPECT_EQ(Allocations, 0);
    // The counter itself works: a vector allocates.
    CountAllocations = true;
    std::vector<int> probe(10);
    CountAllocations = false;
    EXPECT_EQ(Allocations, 1);
}

} // namespace

// Counts allocations where a test asks for it; everything else passes through.
// The deletes pair with it through malloc and free, as the sanitizers require;
// kept out of line, so that the compiler does not take a free of what it sees
// coming from operator new for a mismatch.
void* operator new(std::size_t size) {
    if (CountAllocations)
        ++Allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* memory) noexcept {
    std::free(memory);
}
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
