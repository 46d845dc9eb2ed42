// The settings file: what a saved file loads back as, what each kind of bad
// content leaves at its default and how the one log line reports it, the limit
// on what is read, and removing it. The same on every platform: the Windows
// build runs these under Wine. What the Linux file system adds (pipes, modes,
// links, the words of its errors, the XDG rules) is in SettingsLinuxTest.cpp.

#include "Settings.h"
#include "SettingsSamples.h"
#include "TempDir.h"
#include "TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// SaveSettings has to make config/dunvelo itself, as nothing here creates it. Both files go to the
// same path, so the second save also replaces the first.
TEST(SettingsFile, ASavedFileLoadsBackAsItWasAndHoldsNoShutdown) {
    TempDir dir("settings");
    const fs::path file = dir.File("config/dunvelo/dunvelo.conf");
    // The defaults come second on purpose: they are saved over a file full of other values, so
    // anything left over from the first save would show in the comparison.
    for (const TSettings& settings : {Changed(), TSettings{}}) {
        ASSERT_EQ(SaveSettings(settings, file), std::nullopt);
        const TLoadedSettings loaded = LoadSettings(file);
        EXPECT_EQ(loaded.Settings, settings);
        EXPECT_TRUE(loaded.Ignored.empty()) << loaded.Report();
        EXPECT_EQ(loaded.Report(), "");
        // The raw text is searched rather than the loaded settings, so the word fails the test
        // wherever it stands in the file, even in a comment.
        EXPECT_EQ(ReadFile(file).find("Shutdown"), std::string::npos) << ReadFile(file);
    }
    // Saving leaves no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()),
              1);
}

// The whole text is compared, so the order of the keys and the two comment lines are fixed too.
// LowSpeed is written in bytes per second whatever its unit: 20 MB is 20 * 1024 * 1024 = 20971520,
// and LowSpeedUnit only says how to show and check it.
TEST(SettingsFile, WritesOneSectionOfKeyValueLines) {
    TSettings settings = Changed();
    // An optional value that is not set has no line at all, rather than an empty one: WindowX is
    // in the expected text and WindowY is not.
    settings.WindowY.reset();
    EXPECT_EQ(FormatSettings(settings), "# dunvelo's settings, kept by the program between runs.\n"
                                        "# Every key and its values: man 1 dunvelo.\n"
                                        "[dunvelo]\n"
                                        "LowSpeed=20971520\n"
                                        "LowSpeedUnit=MB\n"
                                        "AlertAfter=10\n"
                                        "LogCurrentSpeed=true\n"
                                        "StayOnTop=true\n"
                                        "Action=hibernate\n"
                                        "PowerOffDelay=0\n"
                                        "Interface=Ethernet 2\n"
                                        "WindowX=-32768\n"
                                        "ShowDetails=true\n"
                                        "WaitForDownload=false\n");
}

// Formatting checks values by the same limits as parsing. Here 150 is off the steps of 100, 501 is
// above 500, -1 is below 0 and 40000 is above 32767, so none of them may reach the file.
TEST(SettingsFile, LeavesOutValuesThatWouldNotLoadBack) {
    TSettings settings;
    settings.LowSpeed = 150;
    settings.AlertAfter = 501;
    settings.PowerOffDelay = -1;
    // Written as it stands, this name would end its line early and add a LowSpeed=0 line of its
    // own, which is a valid setting. The line breaks are control characters, so the whole name is
    // left out.
    settings.Interface = "eth0\n[dunvelo]\nLowSpeed=0";
    settings.WindowX = 40000;
    const std::string text = FormatSettings(settings);
    // Searching for "LowSpeed" also finds "LowSpeedUnit", so the unit must go along with a
    // threshold that is left out. On its own it would be reported as needing LowSpeed at the next
    // load.
    for (const char* key : {"LowSpeed", "AlertAfter", "PowerOffDelay", "Interface", "WindowX"})
        EXPECT_EQ(text.find(key), std::string::npos) << key << " in\n" << text;
    // The text must also load without complaint: a left-out key is simply missing and takes its
    // default, so the user sees no report about a file the program wrote itself.
    const TLoadedSettings loaded = ParseSettings(text);
    EXPECT_EQ(loaded.Settings, TSettings{});
    EXPECT_TRUE(loaded.Ignored.empty()) << loaded.Report();
}

// The first path lacks only the file, the second its directories as well. Both mean that nothing
// was saved yet, which is no error and gives no log line.
TEST(SettingsFile, AMissingFileGivesTheDefaultsQuietly) {
    TempDir dir("settings");
    for (const char* path : {"dunvelo.conf", "no/such/dir/dunvelo.conf"}) {
        const TLoadedSettings loaded = LoadSettings(dir.File(path));
        EXPECT_EQ(loaded.Settings, TSettings{});
        EXPECT_EQ(loaded.Report(), "") << path;
    }
}

// One text for the parser and all that must come of it. Text is a std::string because one case
// holds a zero byte, which would end a C string early. Report is the complete log line, empty when
// nothing is ignored.
struct TBadCase {
    const char* Name;
    std::string Text;
    std::string Report;
    // The settings the text gives: the defaults but for what it set right.
    TSettings Expected;
};

// Builds the expected settings from the defaults, so a case names only what its text sets. The
// parameter is a plain function pointer, which a lambda converts to only if it captures nothing.
TSettings With(void (*set)(TSettings&)) {
    TSettings settings;
    set(settings);
    return settings;
}

// A bad line costs only itself, and the lines around it still count. A key given twice is the
// exception: neither value wins, so LowSpeed=500 and LowSpeed=600 both go and the default stays.
// The report repeats a known key's bad value but gives only the name of an unknown key, and of an
// unknown section only its heading, not the keys under it.
TEST(SettingsFile, EachBadValueFallsBackToItsDefaultAndIsReported) {
    // The report lists its items in the order of the lines, so swapping lines in a case with
    // several bad ones changes its expected text.
    const TBadCase cases[] = {
        {"out of range",
         "[dunvelo]\nLowSpeed=12345\n",
         "Settings: ignored LowSpeed=12345 (must be 0 to 10000 in steps of 100)",
         {}},
        {"off its step", "[dunvelo]\nLowSpeed=150\nAlertAfter=20\n",
         "Settings: ignored LowSpeed=150 (must be 0 to 10000 in steps of 100)",
         With([](TSettings& s) { s.AlertAfter = 20; })},
        {"not a number",
         "[dunvelo]\nAlertAfter=abc\nPowerOffDelay=3601\nPowerOffDelay2=1\n",
         "Settings: ignored AlertAfter=abc (must be 10 to 500), PowerOffDelay=3601 (must be 0 "
         "to 3600), PowerOffDelay2 (unknown)",
         {}},
        {"empty value",
         "[dunvelo]\nAlertAfter=\n",
         "Settings: ignored AlertAfter= (must be 10 to 500)",
         {}},
        {"flags and words",
         "[dunvelo]\nStayOnTop=yes\nShowDetails=1\nAction=reboot\nWaitForDownload=no\n",
         "Settings: ignored StayOnTop=yes (must be true or false), Action=reboot (must be "
         "poweroff, suspend or hibernate), WaitForDownload=no (must be true or false)",
         With([](TSettings& s) { s.ShowDetails = true; })},
        {"waiting unticked", "[dunvelo]\nWaitForDownload=0\n", "",
         With([](TSettings& s) { s.WaitForDownload = false; })},
        // LowSpeed is in bytes per second on the steps of its unit, which is
        // B/s when the file names none, as older files do.
        {"an older file's threshold", "[dunvelo]\nLowSpeed=4500\n", "",
         With([](TSettings& s) { s.LowSpeed = 4500; })},
        {"a threshold in KB/s", "[dunvelo]\nLowSpeed=51200\nLowSpeedUnit=KB\n", "",
         With([](TSettings& s) {
             // 51200 is 50 steps of 1024 and so fits KB. The same number without a unit line is
             // refused in a later case, as B/s ends at 10000.
             s.LowSpeed = 51200;
             // Threshold and unit stand or fall together. When LowSpeed=3000 is refused under KB
             // (2.93 steps), the unit goes back to its default too, without a report of its own.
             s.LowSpeedUnit = TSpeedUnit::Kilobytes;
         })},
        {"the unit named after the threshold", "[dunvelo]\nLowSpeed=2097152\nLowSpeedUnit=MB\n", "",
         With([](TSettings& s) {
             // 2097152 is 2 * 1024 * 1024, or two steps of MB. It is far above the B/s range, so
             // it must not be judged before the unit on the next line is known.
             s.LowSpeed = 2097152;
             s.LowSpeedUnit = TSpeedUnit::Megabytes;
         })},
        {"a threshold off its unit's steps",
         "[dunvelo]\nLowSpeedUnit=KB\nLowSpeed=3000\n",
         "Settings: ignored LowSpeed=3000 (must be 0 to 10240000 in steps of 1024 for "
         "LowSpeedUnit=KB)",
         {}},
        {"a threshold above its unit's range",
         "[dunvelo]\nLowSpeed=51200\n",
         "Settings: ignored LowSpeed=51200 (must be 0 to 10000 in steps of 100)",
         {}},
        {"an unknown unit", "[dunvelo]\nLowSpeedUnit=GB\nLowSpeed=500\n",
         "Settings: ignored LowSpeedUnit=GB (must be B, KB or MB)",
         With([](TSettings& s) { s.LowSpeed = 500; })},
        {"a unit without its threshold", "[dunvelo]\nLowSpeedUnit=KB\nAlertAfter=20\n",
         "Settings: ignored LowSpeedUnit=KB (needs LowSpeed)",
         With([](TSettings& s) { s.AlertAfter = 20; })},
        {"unknown key", "[dunvelo]\nColour=red\nLowSpeed=500\n",
         "Settings: ignored Colour (unknown)", With([](TSettings& s) { s.LowSpeed = 500; })},
        {"keys are matched exactly",
         "[dunvelo]\nlowspeed=500\n",
         "Settings: ignored lowspeed (unknown)",
         {}},
        {"garbage line", "[dunvelo]\nLowSpeed=500\nthis is no setting\n=5\n",
         "Settings: ignored line 3 (not Key=Value), line 4 (not Key=Value)",
         With([](TSettings& s) { s.LowSpeed = 500; })},
        {"duplicate key", "[dunvelo]\nLowSpeed=500\nAlertAfter=20\nLowSpeed=600\n",
         "Settings: ignored LowSpeed (given 2 times)",
         With([](TSettings& s) { s.AlertAfter = 20; })},
        {"shutdown is never read", "[dunvelo]\nShutdown=true\nLogCurrentSpeed=true\n",
         "Settings: ignored Shutdown (never kept: tick it for each run)",
         With([](TSettings& s) { s.LogCurrentSpeed = true; })},
        {"another section", "[dunvelo]\nAlertAfter=30\n[other]\nLowSpeed=500\n",
         "Settings: ignored section [other] (unknown)",
         With([](TSettings& s) { s.AlertAfter = 30; })},
        {"outside the section",
         "LowSpeed=500\n[dunvelo]\n",
         "Settings: ignored LowSpeed (outside [dunvelo])",
         {}},
        {"window position out of range", "[dunvelo]\nWindowX=40000\nWindowY=-20\n",
         "Settings: ignored WindowX=40000 (must be -32768 to 32767)",
         With([](TSettings& s) { s.WindowY = -20; })},
        {"control character in a name",
         std::string("[dunvelo]\nInterface=et\x01h0\n"),
         "Settings: ignored Interface=et\\x01h0 (must be a name of 1 to 256 bytes without "
         "control characters)",
         {}},
        {"bytes that are no text",
         std::string("\xFF\xFE\0\x01\x02", 5),
         "Settings: ignored line 1 (not Key=Value)",
         {}},
    };
    // The checks do not stop the loop, so one run shows each failing case by its name.
    for (const TBadCase& c : cases) {
        const TLoadedSettings loaded = ParseSettings(c.Text);
        EXPECT_EQ(loaded.Report(), c.Report) << c.Name;
        // All settings are compared, not just the one the case is about, so a bad line that
        // disturbs another setting fails as well.
        EXPECT_EQ(loaded.Settings, c.Expected) << c.Name;
    }
}

// Blanks are stripped around the section line, the keys and the values, and a carriage return at
// the end of a line goes with them.
TEST(SettingsFile, ReadsWhatEditorsWrite) {
    // A byte-order mark, CRLF line ends, comments, blank lines and blanks
    // around keys and values, as a hand-edited file has them.
    const TLoadedSettings loaded = ParseSettings("\xEF\xBB\xBF# mine\r\n\r\n  [dunvelo]  \r\n"
                                                 "; a comment\r\n"
                                                 "  LowSpeed =  700 \r\n"
                                                 "\tInterface\t=\twlan0\t\r\n"
                                                 "Action=suspend");
    // An empty report is the real proof here: a line spoiled by the byte-order mark or a leftover
    // carriage return would be listed as ignored.
    EXPECT_EQ(loaded.Report(), "");
    EXPECT_EQ(loaded.Settings.LowSpeed, 700);
    // A carriage return left on this name would be a control character, and the name would be
    // refused.
    EXPECT_EQ(loaded.Settings.Interface, "wlan0");
    // This line ends the text without a line break and still counts, unlike a line that the read
    // limit cuts short.
    EXPECT_EQ(loaded.Settings.Action, TAlertAction::Suspend);
}

// There are 31 ignored items: the interface and 30 unknown keys. The report names the first ten,
// Interface and Unknown0 to Unknown8, and counts the other 21.
TEST(SettingsFile, TheReportStaysOneShortLine) {
    // 300 bytes pass two limits at once: the 256 a name may have, so it is refused, and the 40 the
    // report shows of a value, so it is cut and gets "...".
    std::string text = "[dunvelo]\nInterface=" + std::string(300, 'n') + "\n";
    for (int i = 0; i < 30; ++i)
        text += "Unknown" + std::to_string(i) + "=1\n";
    const std::string report = ParseSettings(text).Report();
    EXPECT_EQ(report, "Settings: ignored Interface=" + std::string(40, 'n') +
                          "... (must be a name of 1 to 256 bytes without control characters), "
                          "Unknown0 (unknown), Unknown1 (unknown), Unknown2 (unknown), Unknown3 "
                          "(unknown), Unknown4 (unknown), Unknown5 (unknown), Unknown6 "
                          "(unknown), Unknown7 (unknown), Unknown8 (unknown), and 21 more");
}

TEST(SettingsFile, ReadsAHugeFileOnlyUpToTheLimitAndOnlyWholeLines) {
    TempDir dir("settings");
    const fs::path file = dir.File("dunvelo.conf");
    // One long comment fills the file up to 12 bytes before the limit, so
    // that a cut at the limit would leave the next line as "AlertAfter=2".
    const std::string header = "[dunvelo]\nLowSpeed=500\n";
    // The 2 stands for the "#" and the line break around the x's. The header has 23 bytes, so
    // header, "#", x's and line break add up to exactly SettingsReadLimit - 12.
    std::string text = header + "#" + std::string(SettingsReadLimit - 12 - header.size() - 2, 'x') +
                       "\nAlertAfter=200\n" + std::string(1024 * 1024, '#');
    WriteFile(file, text);
    // Checks the sum above before anything relies on it: if the header or the key changes length,
    // this fails first instead of the test passing without a cut line.
    ASSERT_EQ(text.substr(SettingsReadLimit - 12, 12), "AlertAfter=2");

    const TLoadedSettings loaded = LoadSettings(file);
    // What stands in whole lines before the limit is still used; a file that is too large is not
    // thrown away.
    EXPECT_EQ(loaded.Settings.LowSpeed, 500);
    // 100 is the default. A cut "AlertAfter=2" would leave it too, as 2 is below the minimum of
    // 10, but would add an item to the report. So it is the exact report below that shows the cut
    // line was dropped unread.
    EXPECT_EQ(loaded.Settings.AlertAfter, 100);
    EXPECT_EQ(loaded.Report(), "Settings: ignored all after the first 64 KiB of " + file.string() +
                                   " (the file is too large)");
}

// An empty result means the file is gone, whether or not this call took it away, so a reset can be
// repeated.
TEST(SettingsFile, RemovingTakesTheFileAwayAndAMissingOneIsNoFailure) {
    TempDir dir("settings");
    const fs::path file = dir.File("dunvelo.conf");
    ASSERT_EQ(SaveSettings(Changed(), file), std::nullopt);
    EXPECT_EQ(RemoveSettings(file), std::nullopt);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(RemoveSettings(file), std::nullopt);
    EXPECT_EQ(LoadSettings(file).Settings, TSettings{});

    // A directory with something in it takes the file's place. The entry inside matters, since an
    // empty directory can be removed by calls such as std::filesystem::remove.
    fs::create_directories(dir.File("busy.conf/inside"));
    const auto failure = RemoveSettings(dir.File("busy.conf"));
    ASSERT_TRUE(failure);
    // Only the program's own words are compared. The reason after the last colon comes from the
    // system and differs between platforms.
    EXPECT_THAT(*failure, HasSubstr("cannot reset the settings: cannot remove " +
                                    dir.File("busy.conf") + ": "));
}

// ParseInRange takes the complete string or nothing: blanks, a plus sign, a fraction or a hex
// prefix are refused rather than skipped or cut off. Of the plain numbers, 150 is off the step,
// 10100 too high and -100 too low. 4294967396 is 2^32 + 100, which would pass as 100 if it wrapped
// in 32 bits.
TEST(SettingsRules, NumbersMustBeWholeInRangeAndOnTheirStep) {
    const TIntRange hundreds{0, 10000, 100};
    EXPECT_EQ(ParseInRange("0", hundreds), 0);
    EXPECT_EQ(ParseInRange("10000", hundreds), 10000);
    EXPECT_EQ(ParseInRange("-7", TIntRange{-10, 10}), -7);
    for (const char* bad :
         {"", "-", "100.0", " 100", "100 ", "+100", "0x64", "150", "10100", "-100", "4294967396"})
        EXPECT_EQ(ParseInRange(bad, hundreds), std::nullopt) << bad;
    // The step counts from the range's start.
    EXPECT_EQ(ParseInRange("15", TIntRange{5, 25, 10}), 15);
    // The range allows 5, 15 and 25. 10 is a multiple of the step but only 5 above the start, so
    // it is refused.
    EXPECT_EQ(ParseInRange("10", TIntRange{5, 25, 10}), std::nullopt);
}

// Name and lookup must be each other's inverse, or a saved action would not load back.
TEST(SettingsRules, PowerActionsHaveOneWordEach) {
    for (const TAlertAction action :
         {TAlertAction::PowerOff, TAlertAction::Suspend, TAlertAction::Hibernate})
        EXPECT_EQ(AlertActionNamed(AlertActionName(action)), action);
    // The words are spelled out because the settings file holds them, as in Action=hibernate:
    // renaming one would make files already saved fall back to the default action.
    EXPECT_EQ(AlertActionName(TAlertAction::PowerOff), "poweroff");
    EXPECT_EQ(AlertActionName(TAlertAction::Suspend), "suspend");
    EXPECT_EQ(AlertActionName(TAlertAction::Hibernate), "hibernate");
    // Case counts, and a word that is not known gives no action instead of a default one; falling
    // back is left to the caller.
    EXPECT_EQ(AlertActionNamed("Suspend"), std::nullopt);
    EXPECT_EQ(AlertActionNamed("reboot"), std::nullopt);
}

} // namespace
