#pragma once

// The clock the layer measures ages with: a table kept for a caller, the time
// since the last full link dump.

#include <ctime>

inline long long MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}
