// The number format of amounts and rates as the C runtime's locale gives it
// on Windows: the "C" locale's full stop, and a German one's separators where
// the runtime knows that locale by its Windows name.

#include "TrafficUnit.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

class TNumericLocale {
public:
    ~TNumericLocale() { std::setlocale(LC_NUMERIC, Saved.c_str()); }
    bool Use(const char* name) { return std::setlocale(LC_NUMERIC, name) != nullptr; }

private:
    std::string Saved = std::setlocale(LC_NUMERIC, nullptr);
};

TEST(FormatSettingsOnWindows, FollowTheRuntimesLocale) {
    TNumericLocale locale;
    ASSERT_TRUE(locale.Use("C"));
    EXPECT_EQ(ByteText(1024 * 1024 - 1), "1024.00 KB");
    EXPECT_EQ(BitRateText(2'500'000'000u), "2.50 Gbps");

    if (!locale.Use("German_Germany.1252"))
        GTEST_SKIP() << "the C runtime has no German_Germany.1252 locale here";
    const TFormatSettings format = TFormatSettings::FromLocale();
    EXPECT_EQ(format.DecimalSeparator, ",");
    EXPECT_EQ(format.ThousandSeparator, ".");
    EXPECT_EQ(ByteText(1024 * 1024 - 1), "1.024,00 KB");
}

} // namespace
