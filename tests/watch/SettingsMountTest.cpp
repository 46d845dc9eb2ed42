// Saving the settings where the disk says no: a file system that is full, and
// one that is read-only. Each test runs in a mount namespace of its own (it
// needs root), on a small tmpfs that no one else sees; permission bits would
// not stop root, a full or read-only file system does.

#include "Settings.h"
#include "TempDir.h"
#include "TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// A tmpfs of a few pages mounted on a fresh directory, in a mount namespace
// this test process has to itself; unmounted again at the end.
class TSmallDisk {
public:
    TSmallDisk() {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return;
        Mounted = ::mount("tmpfs", Dir.Path().c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0;
    }
    ~TSmallDisk() {
        if (Mounted)
            ::umount2(Dir.Path().c_str(), MNT_DETACH);
    }
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;

    bool Ready() const { return Mounted; }
    std::string File(const std::string& name) const { return Dir.File(name); }
    std::string Path() const { return Dir.Path(); }

    // Fills the file system to its last byte.
    void Fill() const {
        const int fd = ::open(File("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::vector<char> block(4096, 'f');
        for (int i = 0; i < 1000 && ::write(fd, block.data(), block.size()) > 0; ++i) {
        }
        ::close(fd);
        const int probe = ::open(File("probe").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(probe, 0);
        ASSERT_EQ(::write(probe, "x", 1), -1) << "the disk is not full";
        ASSERT_EQ(errno, ENOSPC);
        ::close(probe);
        ::unlink(File("probe").c_str());
    }

    bool MakeReadOnly() const {
        return ::mount(nullptr, Dir.Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    bool MakeWritable() const {
        return ::mount(nullptr, Dir.Path().c_str(), nullptr, MS_REMOUNT, nullptr) == 0;
    }

private:
    TempDir Dir{"smalldisk"};
    bool Mounted = false;
};

TSettings Changed() {
    TSettings settings;
    settings.LowSpeed = 700;
    settings.Interface = "wlan0";
    settings.StayOnTop = true;
    return settings;
}

std::size_t Entries(const fs::path& dir) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(SettingsOnAFullDisk, TheSaveFailsAndTheOldFileStaysWhole) {
    TSmallDisk disk;
    if (!disk.Ready())
        GTEST_SKIP() << "needs root for a private mount namespace";
    const fs::path file = disk.File("dunvelo/dunvelo.conf");
    ASSERT_EQ(SaveSettings({}, file), std::nullopt);
    const std::string old = ReadFile(file);
    disk.Fill();

    const auto failure = SaveSettings(Changed(), file);
    ASSERT_TRUE(failure);
    EXPECT_THAT(*failure, HasSubstr("cannot save the settings to " + file.string() + ": "));
    EXPECT_THAT(*failure, HasSubstr("No space left on device"));
    EXPECT_EQ(ReadFile(file), old);
    EXPECT_EQ(LoadSettings(file).Settings, TSettings{});
    // No temporary file is left to fill the disk further.
    EXPECT_EQ(Entries(file.parent_path()), 1u);

    // Once there is room again, the same settings save.
    fs::remove(disk.File("filler"));
    EXPECT_EQ(SaveSettings(Changed(), file), std::nullopt);
    EXPECT_EQ(LoadSettings(file).Settings, Changed());
}

TEST(SettingsOnAReadOnlyDisk, SavingAndResettingFailWithTheReasonAndChangeNothing) {
    TSmallDisk disk;
    if (!disk.Ready())
        GTEST_SKIP() << "needs root for a private mount namespace";
    const fs::path file = disk.File("dunvelo/dunvelo.conf");
    ASSERT_EQ(SaveSettings(Changed(), file), std::nullopt);
    const std::string old = ReadFile(file);
    ASSERT_TRUE(disk.MakeReadOnly());

    const auto failure = SaveSettings({}, file);
    ASSERT_TRUE(failure);
    EXPECT_THAT(*failure, HasSubstr("cannot create a temporary file in " +
                                    file.parent_path().string() + ": Read-only file system"));
    // Where the program's own directory is still to be made.
    const auto fresh = SaveSettings({}, disk.File("other/dunvelo.conf"));
    ASSERT_TRUE(fresh);
    EXPECT_THAT(*fresh,
                HasSubstr("cannot create " + disk.File("other") + ": Read-only file system"));
    const auto reset = RemoveSettings(file);
    ASSERT_TRUE(reset);
    EXPECT_THAT(*reset, HasSubstr("Read-only file system"));

    // Reading still works, and nothing changed.
    EXPECT_EQ(ReadFile(file), old);
    EXPECT_EQ(LoadSettings(file).Settings, Changed());

    ASSERT_TRUE(disk.MakeWritable());
    EXPECT_EQ(SaveSettings({}, file), std::nullopt);
    EXPECT_EQ(LoadSettings(file).Settings, TSettings{});
}

} // namespace
