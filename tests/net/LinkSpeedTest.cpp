// The link speed as the Linux layer reads it from sysfs.

#include "IPHLPAPI_linux.h"

#include <gtest/gtest.h>

namespace {

TEST(LinkSpeedFromSysfsText, GivesBitsPerSecondAndSaturates) {
    struct TCase {
        const char* Text;
        DWORD Speed;
    };
    const TCase cases[] = {
        {"10\n", 10'000'000},
        {"1000\n", 1'000'000'000},
        {"4294\n", 4'294'000'000u},
        {"4295\n", 0xFFFFFFFF}, // 4.295 Gbit/s no longer fits
        {"10000\n", 0xFFFFFFFF},
        {"400000", 0xFFFFFFFF},
        {"99999999999999999999999", 0xFFFFFFFF},
        {"-1\n", 0}, // unknown
        {"0\n", 0},
        {"", 0},
        {"\n", 0},
        {"fast\n", 0},
        {"100 Mb/s", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinkSpeedFromSysfsText(c.Text), c.Speed) << '"' << c.Text << '"';
}

} // namespace
