// The alert sound on Windows. Played for real: Wine's PlaySound goes through its
// ALSA driver to ALSA's file plugin, which the test runner points at a file
// (ALSA_CONFIG_PATH, with the file in DUNVELO_SOUND_OUTPUT), so the samples that
// reached the device can be compared with the file's. Where the sound is found:
// against real folders, the working directory and this program's own.

#include "AlertSound.h"
#include "WindowsCalls.h"
#include "WindowsTestTools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::ElementsAre;

namespace {

using namespace std::chrono_literals;

class TPlayedSound : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string output = Environment("DUNVELO_SOUND_OUTPUT");
        ASSERT_FALSE(output.empty()) << "run through CTest, which sets DUNVELO_SOUND_OUTPUT";
        Output = FromUnixPath(output);
        std::filesystem::remove(Output);
    }
    void TearDown() override { std::filesystem::remove(Output); }

    // What the device received, once it has stopped growing.
    std::string Received() {
        std::string last = ReadFile(Output);
        WaitFor(
            [&] {
                std::this_thread::sleep_for(100ms);
                std::string now = ReadFile(Output);
                const bool settled = now == last;
                last = std::move(now);
                return settled;
            },
            5s);
        return last;
    }

    std::filesystem::path Output;
    TTempFolder Folder;
};

TEST_F(TPlayedSound, PlaysAWavToItsEnd) {
    struct TCase {
        const char* Name;
        unsigned Rate, Channels;
    };
    for (const TCase c : {TCase{"tone.wav", 22050, 1}, TCase{"stereo tön €.wav", 44100, 2}}) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove(Output);
        const TTone tone = MakeTone(c.Rate, c.Channels, 0.3);
        const auto file =
            Folder / std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(c.Name)));
        WriteFile(file, tone.File);

        PlaySoundFile(Folder.Folder().string() + "\\" + c.Name);

        const std::string received = Received();
        EXPECT_EQ(received.size(), tone.Samples.size());
        EXPECT_TRUE(received == tone.Samples) << "the samples differ";
    }
}

// Nothing that cannot be played reaches the device, not even the system's
// default sound, and none of it raises or holds the caller.
TEST_F(TPlayedSound, WhatCannotBePlayedIsSilent) {
    const TTone tone = MakeTone(22050, 1, 0.2);
    struct TCase {
        const char* Name;
        std::string Bytes;
    };
    const TCase cases[] = {
        {"text.wav", "This is not a sound.\n"},
        {"empty.wav", ""},
        {"header-only.wav", tone.File.substr(0, 12)},
        {"random.wav", std::string("\x93\x11\xfe\x02\x7f\x80\x00\x01\xaa\x55", 10)},
        {"flac.wav", std::string("fLaC\x00\x00\x00\x22", 8) + std::string(64, '\x10')},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(Folder / c.Name, c.Bytes);
        PlaySoundFile((Folder / c.Name).string());
    }
    PlaySoundFile((Folder / "missing.wav").string());
    PlaySoundFile("");
    EXPECT_EQ(Received(), "");
}

// The call itself: the file by its UTF-16 name, played to its end before the
// call returns, and never the default sound in its place.
TEST(WindowsAlertSound, AsksThePlatformForTheFileSynchronouslyWithoutADefault) {
    std::vector<std::wstring> names;
    std::vector<DWORD> flags;
    TSoundCalls fake{[&](LPCWSTR sound, HMODULE module, DWORD how) {
        EXPECT_EQ(module, nullptr);
        names.push_back(sound);
        flags.push_back(how);
        return FALSE;
    }};
    TScopedCalls<TSoundCalls> calls(std::move(fake));
    PlaySoundFile("C:\\Sounds\\Gl\xc3\xb6"
                  "ckchen \xe2\x82\xac.wav");
    PlaySoundFile("");
    EXPECT_THAT(names, ElementsAre(L"C:\\Sounds\\Gl\u00f6ckchen \u20ac.wav"));
    // SND_FILENAME | SND_NODEFAULT, and SND_SYNC, which is no bit at all: no
    // SND_ASYNC.
    EXPECT_THAT(flags, ElementsAre(0x00020000u | 0x00000002u));
}

// The working directory first, then the folder of the program; a folder of the
// sound's name is no sound.
class TSoundLookup : public ::testing::Test {
protected:
    void SetUp() override {
        Name = "dunvelo-lookup-" + std::to_string(GetCurrentProcessId()) + ".wav";
        wchar_t module[MAX_PATH];
        const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
        ASSERT_GT(length, 0u);
        ProgramFolder = std::filesystem::path(std::wstring(module, length)).parent_path();
        Previous = std::filesystem::current_path();
        std::filesystem::current_path(Here.Folder());
    }
    void TearDown() override {
        std::filesystem::current_path(Previous);
        std::error_code ignored;
        std::filesystem::remove(ProgramFolder / Name, ignored);
    }

    std::string Name;
    std::filesystem::path ProgramFolder, Previous;
    TTempFolder Here;
};

TEST_F(TSoundLookup, TheWorkingDirectoryWinsOverTheProgramsFolder) {
    WriteFile(Here / Name, "mine");
    WriteFile(ProgramFolder / Name, "shipped");
    EXPECT_EQ(FindSoundFile(Name), Name);

    std::filesystem::remove(Here / Name);
    std::filesystem::create_directory(Here / Name);
    EXPECT_EQ(FindSoundFile(Name), (ProgramFolder / Name).string());
}

TEST_F(TSoundLookup, NeitherGivesNothingAndSaysWhereItLooked) {
    std::vector<std::string> searched{"stale"};
    EXPECT_EQ(FindSoundFile(Name, &searched), "");
    EXPECT_THAT(searched, ElementsAre(Here.Folder().string(), ProgramFolder.string()));
}

} // namespace
