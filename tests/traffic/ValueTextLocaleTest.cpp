// The texts of byte amounts and bit rates in the separators of real Linux
// locales, compiled with localedef when they are not installed.

#include "TrafficUnit.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

// Switches LC_NUMERIC for one test and restores it after. A locale that is
// not installed is compiled into a temporary directory when the locale
// sources and localedef are there; otherwise the test is skipped.
class NumericLocale {
public:
    ~NumericLocale() {
        std::setlocale(LC_NUMERIC, Saved.c_str());
        if (SavedLocPath)
            setenv("LOCPATH", SavedLocPath->c_str(), 1);
        else if (!Dir.empty())
            unsetenv("LOCPATH");
        if (!Dir.empty())
            std::filesystem::remove_all(Dir);
    }

    // Returns false when the locale can be neither found nor made.
    bool Use(const std::string& source) {
        const std::string name = source + ".UTF-8";
        if (std::setlocale(LC_NUMERIC, name.c_str()))
            return true;
        if (!std::filesystem::exists("/usr/share/i18n/locales/" + source) ||
            std::system("command -v localedef >/dev/null 2>&1") != 0)
            return false;
        if (Dir.empty()) {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "dunvelo-locale-XXXXXX").string();
            if (!mkdtemp(pattern.data()))
                return false;
            Dir = pattern;
            if (const char* old = std::getenv("LOCPATH"))
                SavedLocPath = old;
        }
        const std::string command =
            "localedef -i " + source + " -f UTF-8 '" + Dir + "/" + name + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return false;
        setenv("LOCPATH", Dir.c_str(), 1);
        return std::setlocale(LC_NUMERIC, name.c_str()) != nullptr;
    }

private:
    std::string Saved = std::setlocale(LC_NUMERIC, nullptr);
    std::optional<std::string> SavedLocPath;
    std::string Dir;
};

TEST(FormatSettings, CUtf8HasAFullStopAndNoThousandsSeparator) {
    NumericLocale locale;
    ASSERT_TRUE(std::setlocale(LC_NUMERIC, "C.UTF-8"));
    const TFormatSettings format = TFormatSettings::FromLocale();
    EXPECT_EQ(format.DecimalSeparator, ".");
    EXPECT_EQ(format.ThousandSeparator, "");
    EXPECT_EQ(ByteText(1023), "1023.00 B");
    EXPECT_EQ(BitRateText(999'999), "1000.00 Kbps");
}

TEST(FormatSettings, FollowsTheCurrentLocale) {
    NumericLocale locale;
    if (!locale.Use("de_DE"))
        GTEST_SKIP() << "no de_DE locale and no way to make one here";
    const TFormatSettings format = TFormatSettings::FromLocale();
    EXPECT_EQ(format.DecimalSeparator, ",");
    EXPECT_EQ(format.ThousandSeparator, ".");
    EXPECT_EQ(ByteText(1024 * 1024 - 1), "1.024,00 KB");
    EXPECT_EQ(BitRateText(2'500'000'000u), "2,50 Gbps");
}

TEST(FormatSettings, KeepsAMultiByteThousandsSeparator) {
    NumericLocale locale;
    if (!locale.Use("fr_FR"))
        GTEST_SKIP() << "no fr_FR locale and no way to make one here";
    const TFormatSettings format = TFormatSettings::FromLocale();
    EXPECT_EQ(format.DecimalSeparator, ",");
    EXPECT_EQ(format.ThousandSeparator, "\xE2\x80\xAF");
    EXPECT_EQ(ByteText(1023), "1\xE2\x80\xAF"
                              "023,00 B");
}

} // namespace
