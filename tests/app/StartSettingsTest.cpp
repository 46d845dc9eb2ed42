// The settings a run starts with: the command line's values over the stored
// ones for this run only, and the start-up's reading, resetting and log lines.

#include "StartSettings.h"
#include "TempDir.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks how one run's settings are put together from stored values and command-line options.
// ApplyOptions is tested on values in memory; LoadStartSettings is tested on a real path in a
// temporary directory, where it also reads or removes the file and returns log lines. Both yield a
// Stored half, an Effective half and the list of keys the options supplied. This function builds
// the same baseline afresh at each call, so one call can serve as input and another as the
// expected value.
TSettings Stored() {
    TSettings settings;
    settings.LowSpeed = 700;
    settings.AlertAfter = 40;
    settings.Action = TAlertAction::Suspend;
    settings.PowerOffDelay = 30;
    settings.Interface = "eth0";
    settings.StayOnTop = true;
    settings.WindowX = 5;
    settings.WindowY = 6;
    return settings;
}

TEST(ApplyOptions, PutsEachGivenOptionOverTheStoredSettingAndSaysWhichCameFromIt) {
    TOptions all;
    all.Interface = "wlan0";
    // The threshold is held as a plain count plus a unit: 2 * 1024 * 1024 = 2097152 goes to
    // LowSpeed, Megabytes to LowSpeedUnit.
    all.Below = TThreshold{2 * 1024 * 1024, TSpeedUnit::Megabytes};
    all.After = 500;
    // Zero is a given value, not an absent one: it has to replace the stored 30.
    all.PowerOffDelay = 0;
    all.Action = TAlertAction::Hibernate;
    all.LogSpeed = true;
    all.Wait = false;
    all.Shutdown = true;
    all.Start = true;
    const TRunSettings run = ApplyOptions(Stored(), all);
    EXPECT_EQ(run.Stored, Stored());
    TSettings expected = Stored();
    expected.Interface = "wlan0";
    expected.LowSpeed = 2 * 1024 * 1024;
    expected.LowSpeedUnit = TSpeedUnit::Megabytes;
    expected.AlertAfter = 500;
    expected.PowerOffDelay = 0;
    expected.Action = TAlertAction::Hibernate;
    expected.LogCurrentSpeed = true;
    expected.WaitForDownload = false;
    EXPECT_EQ(run.Effective, expected);
    // Vector equality also compares order, and this order differs from that of the assignments
    // above. Shutdown and Start add no key.
    EXPECT_EQ(run.FromOptions,
              (std::vector<TSettingKey>{TSettingKey::LowSpeed, TSettingKey::LowSpeedUnit,
                                        TSettingKey::AlertAfter, TSettingKey::LogCurrentSpeed,
                                        TSettingKey::Action, TSettingKey::PowerOffDelay,
                                        TSettingKey::Interface, TSettingKey::WaitForDownload}));

    // No options: the stored settings as they are. --shutdown and --start are
    // no settings.
    TOptions runOnly;
    runOnly.Shutdown = runOnly.Start = true;
    EXPECT_EQ(ApplyOptions(Stored(), runOnly), (TRunSettings{Stored(), Stored(), {}}));
    // --log-speed only ticks; its absence keeps a stored tick.
    TSettings logging = Stored();
    logging.LogCurrentSpeed = true;
    EXPECT_EQ(ApplyOptions(logging, {}).Effective.LogCurrentSpeed, true);
}

TEST(LoadStartSettings, ReadsTheFileReportsWhatItIgnoredAndKeepsTheOptionsOutOfStored) {
    TempDir dir("start");
    const fs::path file = dir.File("dunvelo/dunvelo.conf");
    // An empty optional means the save succeeded; without the file the remaining checks would be
    // pointless.
    ASSERT_EQ(SaveSettings(Stored(), file), std::nullopt);
    {
        // Append mode keeps the saved settings. The inner block closes the stream, so the extra
        // line is on disk before the file is read.
        std::ofstream out(file, std::ios::app);
        out << "Colour=red\n";
    }
    TOptions options;
    options.Below = TThreshold{100, TSpeedUnit::Bytes};
    const TStartSettings start = LoadStartSettings(options, file);
    EXPECT_EQ(start.File, file);
    // The option's 100 must not leak in here: LowSpeed is still 700, and the unknown line has
    // disturbed nothing.
    EXPECT_EQ(start.Settings.Stored, Stored());
    EXPECT_EQ(start.Settings.Effective.LowSpeed, 100);
    EXPECT_EQ(start.Settings.FromOptions,
              (std::vector<TSettingKey>{TSettingKey::LowSpeed, TSettingKey::LowSpeedUnit}));
    EXPECT_EQ(start.LogLines, std::vector<std::string>{"Settings: ignored Colour (unknown)"});
}

TEST(LoadStartSettings, ResetRemovesTheFileAndStartsFromTheDefaults) {
    TempDir dir("start");
    const fs::path file = dir.File("dunvelo.conf");
    ASSERT_EQ(SaveSettings(Stored(), file), std::nullopt);
    TOptions options;
    options.ResetSettings = true;
    options.After = 20;
    const TStartSettings start = LoadStartSettings(options, file);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(start.Settings.Stored, TSettings{});
    // The saved file held 40, so 20 shows that options still apply on top of a reset.
    EXPECT_EQ(start.Settings.Effective.AlertAfter, 20);
    EXPECT_EQ(start.LogLines, std::vector<std::string>{"Settings: back to the defaults"});

    // A file that cannot go still gives the defaults, and says why.
    fs::create_directories(dir.File("stuck.conf/inside"));
    // The path is a directory with another inside it, which a plain, non-recursive remove refuses.
    const TStartSettings stuck = LoadStartSettings(options, fs::path(dir.File("stuck.conf")));
    EXPECT_EQ(stuck.Settings.Stored, TSettings{});
    ASSERT_EQ(stuck.LogLines.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the reason after the last colon is left unchecked.
    EXPECT_EQ(stuck.LogLines[0].rfind("Settings: cannot reset the settings: cannot remove " +
                                          dir.File("stuck.conf") + ": ",
                                      0),
              0u)
        << stuck.LogLines[0];
}

TEST(LoadStartSettings, WithoutAPlaceForTheFileRunsOnTheDefaultsAndSaysSo) {
    TOptions options;
    options.Interface = "wlan0";
    const TStartSettings start = LoadStartSettings(options, std::nullopt);
    EXPECT_EQ(start.File, std::nullopt);
    EXPECT_EQ(start.Settings.Stored, TSettings{});
    EXPECT_EQ(start.Settings.Effective.Interface, "wlan0");
    EXPECT_EQ(start.LogLines, std::vector<std::string>{
                                  "Settings: not kept, since no configuration directory is known"});
}

} // namespace
