// The sleep lock on Windows: the thread's execution state, seen through a
// recording fake and through the system's own call.

#include "SleepInhibitor.h"
#include "WindowsCalls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

namespace {

constexpr EXECUTION_STATE Awake = 0x80000001;   // ES_CONTINUOUS | ES_SYSTEM_REQUIRED
constexpr EXECUTION_STATE Cleared = 0x80000000; // ES_CONTINUOUS

struct TFakeState {
    std::vector<EXECUTION_STATE> Set;
    bool Failing = false;

    TExecutionStateCalls Install() {
        return {[this](EXECUTION_STATE flags) -> EXECUTION_STATE {
            Set.push_back(flags);
            return Failing ? 0 : Cleared;
        }};
    }
};

TEST(WindowsSleepInhibitor, HoldsTheStateOnceUntilReleasedOrDestroyed) {
    TFakeState fake;
    TScopedCalls<TExecutionStateCalls> calls(fake.Install());
    {
        TSleepInhibitor inhibitor;
        std::string failure;
        EXPECT_TRUE(inhibitor.Take(failure));
        EXPECT_TRUE(inhibitor.Held());
        EXPECT_TRUE(inhibitor.Take(failure)); // held already: not asked again
        EXPECT_THAT(fake.Set, ElementsAre(Awake));
        inhibitor.Release();
        EXPECT_FALSE(inhibitor.Held());
        inhibitor.Release();
        EXPECT_THAT(fake.Set, ElementsAre(Awake, Cleared));
        EXPECT_TRUE(inhibitor.Take(failure));
        EXPECT_TRUE(failure.empty());
    }
    // Destroyed while held: given back.
    EXPECT_THAT(fake.Set, ElementsAre(Awake, Cleared, Awake, Cleared));
}

TEST(WindowsSleepInhibitor, ARefusalIsOneLineAndHoldsNothing) {
    TFakeState fake;
    fake.Failing = true;
    TScopedCalls<TExecutionStateCalls> calls(fake.Install());
    {
        TSleepInhibitor inhibitor;
        std::string failure;
        EXPECT_FALSE(inhibitor.Take(failure));
        EXPECT_FALSE(inhibitor.Held());
        EXPECT_THAT(failure, StartsWith("Cannot keep the computer awake: "));
        EXPECT_EQ(failure.find('\n'), std::string::npos);
    }
    // Nothing was held, so nothing is cleared.
    EXPECT_THAT(fake.Set, ElementsAre(Awake));
}

// The system's own state: a call with no flags reports it without changing it.
TEST(WindowsSleepInhibitor, SetsAndClearsTheSystemsExecutionState) {
    TSleepInhibitor inhibitor;
    std::string failure;
    ASSERT_TRUE(inhibitor.Take(failure)) << failure;
    EXPECT_EQ(SetThreadExecutionState(0), Awake);
    inhibitor.Release();
    EXPECT_EQ(SetThreadExecutionState(0), Cleared);
}

} // namespace
