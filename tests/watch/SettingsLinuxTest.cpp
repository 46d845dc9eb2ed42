// The settings file on a Linux file system: a pipe or a directory in the way,
// the directories made for the owner only, a save through a symbolic link, the
// system's words when a save fails, and where the file lives by the XDG rules.

#include "Settings.h"
#include "SettingsSamples.h"
#include "TempDir.h"
#include "TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

TEST(SettingsFile, AFileThatCannotBeReadGivesTheDefaultsAndSaysWhy) {
    TempDir dir("settings");
    // A directory where the file should be.
    fs::create_directory(dir.File("directory.conf"));
    EXPECT_EQ(LoadSettings(dir.File("directory.conf")).Report(),
              "Settings: ignored " + dir.File("directory.conf") +
                  " (cannot read: it is a directory)");
    // A regular file where a directory should be.
    WriteFile(dir.File("file"), "[dunvelo]\n");
    EXPECT_EQ(LoadSettings(dir.File("file/dunvelo.conf")).Report(),
              "Settings: ignored " + dir.File("file/dunvelo.conf") +
                  " (cannot read: Not a directory)");
    // A pipe would block a plain read until someone writes to it.
    ASSERT_EQ(::mkfifo(dir.File("pipe.conf").c_str(), 0600), 0);
    const TLoadedSettings pipe = LoadSettings(dir.File("pipe.conf"));
    EXPECT_EQ(pipe.Settings, TSettings{});
    EXPECT_EQ(pipe.Report(), "Settings: ignored " + dir.File("pipe.conf") +
                                 " (cannot read: it is not a regular file)");
}

TEST(SettingsFile, CreatesMissingDirectoriesForTheOwnerOnly) {
    TempDir dir("settings");
    const fs::path file = dir.File("config/dunvelo/dunvelo.conf");
    ASSERT_EQ(SaveSettings({}, file), std::nullopt);
    for (const fs::path& made : {file.parent_path(), file.parent_path().parent_path()}) {
        struct stat info {};
        ASSERT_EQ(::stat(made.c_str(), &info), 0) << made;
        EXPECT_EQ(info.st_mode & 07777, 0700u) << made;
    }
}

TEST(SettingsFile, SavingThroughALinkReplacesWhatItLeadsTo) {
    TempDir dir("settings");
    fs::create_directories(dir.File("dotfiles"));
    fs::create_directories(dir.File("config"));
    WriteFile(dir.File("dotfiles/dunvelo.conf"), "[dunvelo]\n");
    fs::create_symlink("../dotfiles/dunvelo.conf", dir.File("config/dunvelo.conf"));

    ASSERT_EQ(SaveSettings(Changed(), dir.File("config/dunvelo.conf")), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(dir.File("config/dunvelo.conf")));
    EXPECT_EQ(LoadSettings(dir.File("dotfiles/dunvelo.conf")).Settings, Changed());
}

TEST(SettingsFile, ASaveThatFailsSaysWhyAndLeavesTheOldFile) {
    TempDir dir("settings");
    // A regular file where the directory should be.
    WriteFile(dir.File("config"), "not a directory");
    const auto blocked = SaveSettings(Changed(), dir.File("config/dunvelo/dunvelo.conf"));
    ASSERT_TRUE(blocked);
    EXPECT_EQ(*blocked, "cannot save the settings to " + dir.File("config/dunvelo/dunvelo.conf") +
                            ": cannot reach " + dir.File("config/dunvelo") + ": Not a directory");
    EXPECT_EQ(ReadFile(dir.File("config")), "not a directory");

    // A directory where the file should be: the rename fails at the last step.
    fs::create_directories(dir.File("taken/dunvelo.conf/inside"));
    const auto taken = SaveSettings(Changed(), dir.File("taken/dunvelo.conf"));
    ASSERT_TRUE(taken);
    EXPECT_THAT(*taken, HasSubstr("cannot rename into place " + dir.File("taken/.dunvelo.conf.")));
    EXPECT_THAT(*taken, HasSubstr(": Is a directory"));
    EXPECT_TRUE(fs::is_directory(dir.File("taken/dunvelo.conf/inside")));
    // The temporary file went with the failure.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("taken")), fs::directory_iterator()),
              1);
}

TEST(SettingsPath, FollowsTheXdgRulesThenTheHome) {
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/somewhere/config");
        ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(DefaultSettingsPath(), fs::path("/somewhere/config/dunvelo/dunvelo.conf"));
    }
    for (const char* ignored : {"", "relative/config"}) {
        ScopedEnv config("XDG_CONFIG_HOME", ignored);
        ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(DefaultSettingsPath(), fs::path("/home/someone/.config/dunvelo/dunvelo.conf"))
            << ignored;
    }
}

} // namespace
