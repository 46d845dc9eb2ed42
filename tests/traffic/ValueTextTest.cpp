// The texts of byte amounts and bit rates in a pinned number format, on every
// platform (the Windows build runs these under Wine). The separators of real
// Linux locales are tested in ValueTextLocaleTest.cpp.

#include "TrafficUnit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Full stop for decimals, comma between thousands.
const TFormatSettings Pinned;

struct TextCase {
    std::uint64_t Amount;
    const char* Text;
};

TEST(ByteText, PicksTheRangeAndRoundsToHundredths) {
    constexpr std::uint64_t KiB = 1024, MiB = KiB * KiB, GiB = MiB * KiB, TiB = GiB * KiB,
                            PiB = TiB * KiB;
    const TextCase cases[] = {
        {0, "0.00 B"},
        {1, "1.00 B"},
        {1023, "1,023.00 B"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        // 1023.999 KB rounds up into the next thousand, still in KB.
        {MiB - 1, "1,024.00 KB"},
        {MiB, "1.00 MB"},
        // Exactly half-way between two hundredths goes up (1.125, 1.375 KB).
        {1152, "1.13 KB"},
        {1408, "1.38 KB"},
        // Just under half-way stays down: 1.00488 KB.
        {1029, "1.00 KB"},
        {1030, "1.01 KB"},
        {GiB - 1, "1,024.00 MB"},
        {GiB, "1.00 GB"},
        {6'000'000'000, "5.59 GB"},
        {TiB - 1, "1,024.00 GB"},
        {TiB, "1.00 TB"},
        {5 * TiB / 2, "2.50 TB"},
        {PiB - 1, "1,024.00 TB"},
        {PiB, "1.00 PB"},
        {UINT64_MAX, "16,384.00 PB"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(ByteText(c.Amount, Pinned), c.Text) << c.Amount;
}

TEST(BitRateText, PicksTheRangeAndRoundsToHundredths) {
    const TextCase cases[] = {
        {0, "0.00 bps"},
        {999, "999.00 bps"},
        {1000, "1.00 Kbps"},
        // 1.005 is not exact in binary floating point; the text still rounds
        // the exact value half-way up.
        {1005, "1.01 Kbps"},
        {1004, "1.00 Kbps"},
        {999'999, "1,000.00 Kbps"},
        {1'000'000, "1.00 Mbps"},
        {10'000'000, "10.00 Mbps"},
        {100'000'000, "100.00 Mbps"},
        {999'999'999, "1,000.00 Mbps"},
        {1'000'000'000, "1.00 Gbps"},
        {2'500'000'000, "2.50 Gbps"},
        {0xFFFFFFFEu, "4.29 Gbps"},
        // The reader's mark for a link faster than 32 bits can hold.
        {0xFFFFFFFFu, "> 4.29 Gbps"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(BitRateText(DWORD(c.Amount), Pinned), c.Text) << c.Amount;
}

TEST(ValueText, UsesTheGivenSeparatorsWhole) {
    TFormatSettings german;
    german.DecimalSeparator = ",";
    german.ThousandSeparator = ".";
    EXPECT_EQ(ByteText(1023, german), "1.023,00 B");
    EXPECT_EQ(ByteText(1536, german), "1,50 KB");
    EXPECT_EQ(BitRateText(0xFFFFFFFFu, german), "> 4,29 Gbps");

    TFormatSettings none;
    none.ThousandSeparator = "";
    EXPECT_EQ(ByteText(1023, none), "1023.00 B");
    EXPECT_EQ(BitRateText(999'999'999, none), "1000.00 Mbps");

    // Separators of more than one byte, as UTF-8 locales have them.
    TFormatSettings wide;
    wide.DecimalSeparator = "\xD9\xAB";      // Arabic decimal separator
    wide.ThousandSeparator = "\xE2\x80\xAF"; // narrow no-break space
    EXPECT_EQ(ByteText(1023, wide), "1\xE2\x80\xAF"
                                    "023\xD9\xAB"
                                    "00 B");
    EXPECT_EQ(ByteText(UINT64_MAX, wide), "16\xE2\x80\xAF"
                                          "384\xD9\xAB"
                                          "00 PB");
}

} // namespace
