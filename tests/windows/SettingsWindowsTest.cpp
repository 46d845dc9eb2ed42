// The settings as the Windows build keeps them: %APPDATA% read as wide text
// (a folder name outside the ANSI code page included), the Win32 file calls
// for the atomic replace, reading and removing, and the command line read
// with the same rules as on Linux. The rules shared with Linux are the Linux
// suite's own tests, built into the same program.

#include "CommandLine.h"
#include "Settings.h"

#include "SettingsSamples.h"
#include "TempDir.h"
#include "TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace fs = std::filesystem;
using ::testing::StartsWith;

namespace {

std::string Text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::size_t Entries(const fs::path& dir) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// A user's %APPDATA% whose folder name the ANSI code page cannot spell, set for
// the test and put back after it.
class SettingsWindowsTest : public testing::Test {
protected:
    TempDir Home{"appdata"};
    fs::path AppData = fs::path(Home.Path()) / L"\u0416\u00fcrgen" / L"AppData" / L"Roaming";
    std::wstring Previous;
    bool HadPrevious = false;

    void SetUp() override {
        if (const wchar_t* previous = ::_wgetenv(L"APPDATA")) {
            Previous = previous;
            HadPrevious = true;
        }
        fs::create_directories(AppData);
        ::_wputenv_s(L"APPDATA", AppData.c_str());
    }
    void TearDown() override { ::_wputenv_s(L"APPDATA", HadPrevious ? Previous.c_str() : L""); }
};

TEST_F(SettingsWindowsTest, LiveInTheUsersAppDataFolderWhateverItsName) {
    const auto path = DefaultSettingsPath();
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, AppData / L"dunvelo" / L"dunvelo.conf") << Text(*path);

    // Before the first save even the program's folder is missing: quietly the defaults.
    const TLoadedSettings fresh = LoadSettings(*path);
    EXPECT_EQ(fresh.Settings, TSettings{});
    EXPECT_EQ(fresh.Report(), "");

    TSettings changed;
    changed.LowSpeed = 700;
    changed.Interface = "Ethernet 2";
    changed.Action = TAlertAction::Suspend;
    changed.WindowX = -20;
    changed.WindowY = 30;
    ASSERT_EQ(SaveSettings(changed, *path), std::nullopt);
    const TLoadedSettings loaded = LoadSettings(*path);
    EXPECT_EQ(loaded.Settings, changed);
    EXPECT_EQ(loaded.Report(), "");

    // A second save replaces the file and leaves no temporary file behind.
    ASSERT_EQ(SaveSettings(TSettings{}, *path), std::nullopt);
    EXPECT_EQ(LoadSettings(*path).Settings, TSettings{});
    EXPECT_EQ(Entries(path->parent_path()), 1u);

    EXPECT_EQ(RemoveSettings(*path), std::nullopt);
    EXPECT_FALSE(fs::exists(*path));
}

TEST_F(SettingsWindowsTest, WithoutAppDataNothingIsKept) {
    ::_wputenv_s(L"APPDATA", L"");
    EXPECT_EQ(DefaultSettingsPath(), std::nullopt);
}

TEST_F(SettingsWindowsTest, ASaveThatFailsSaysWhyAndLeavesWhatWasInTheWay) {
    TSettings changed;
    changed.LowSpeed = 700;

    // A folder where the file should be: the replace fails at its last step,
    // says so, and takes its temporary file away.
    const fs::path taken = AppData / L"taken" / L"dunvelo.conf";
    fs::create_directories(taken / L"inside");
    const auto blocked = SaveSettings(changed, taken);
    ASSERT_TRUE(blocked);
    EXPECT_THAT(*blocked, StartsWith("cannot save the settings to " + Text(taken)));
    EXPECT_TRUE(fs::is_directory(taken / L"inside"));
    EXPECT_EQ(Entries(taken.parent_path()), 1u);

    // A file where the folder should be.
    WriteFile(AppData / L"file", "not a folder");
    const fs::path below = AppData / L"file" / L"dunvelo.conf";
    const auto noFolder = SaveSettings(changed, below);
    ASSERT_TRUE(noFolder);
    EXPECT_THAT(*noFolder, StartsWith("cannot save the settings to " + Text(below)));
    EXPECT_EQ(ReadFile(AppData / L"file"), "not a folder");
}

std::string Refusal(const std::vector<std::string>& arguments) {
    const TCommandLine result = ParseCommandLine(arguments);
    const auto* exit = std::get_if<TCommandLineExit>(&result);
    return exit && exit->Status == 2 ? exit->Text : "(accepted)";
}

TEST(CommandLineOnWindows, TakesNoWindowsStyleOptions) {
    // CLI11 would take "/below" as an option on Windows unless told otherwise.
    EXPECT_EQ(Refusal({"/below", "100"}), "dunvelo: /below: unexpected argument\n");
    EXPECT_EQ(Refusal({"--below", "12345"}),
              "dunvelo: --below 12345: must be 0 to 10000 in steps of 100, or 0K to 10000K, or "
              "0M to 1000M (1K = 1024)\n");
}

} // namespace
