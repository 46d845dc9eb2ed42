// The alert sound, heard through ALSA's file plugin: the bytes that reach the
// device are compared with sox's own conversion of the same file to signed
// 16-bit little-endian samples (undithered). Timing is checked against a JACK
// dummy server, which takes samples at the real rate.

#include "AlertSound.h"
#include "AlsaFile.h"
#include "ChildProcess.h"
#include "JackDummy.h"
#include "TempDir.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

void Sox(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"/usr/bin/sox"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const CommandResult result = RunCommand(argv, 30s);
    ASSERT_EQ(result.exitCode, 0) << result.output;
}

// A sine tone made with sox: format options (rate, channels, encoding) go
// before the file name, effects after "synth".
std::string MakeSound(const TempDir& dir, const std::string& name,
                      const std::vector<std::string>& format, const std::string& seconds,
                      const std::vector<std::string>& effects = {}) {
    std::vector<std::string> arguments{"-n"};
    arguments.insert(arguments.end(), format.begin(), format.end());
    arguments.push_back(dir.File(name));
    arguments.insert(arguments.end(), {"synth", seconds, "sine", "300-900"});
    arguments.insert(arguments.end(), effects.begin(), effects.end());
    Sox(arguments);
    return dir.File(name);
}

// What the device should receive for a sound file.
std::string Expected(const TempDir& dir, const std::string& wav) {
    const std::string raw = dir.File("expected.raw");
    Sox({"-D", wav, "-t", "raw", "-e", "signed", "-b", "16", "-L", raw});
    return ReadFile(raw);
}

std::chrono::milliseconds TimedPlay(const std::string& fileName) {
    const auto start = Clock::now();
    PlaySoundFile(fileName);
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Runs the test body in dir, as the program looks for "alert.wav" in its
// working directory.
class InDirectory {
public:
    explicit InDirectory(const TempDir& dir) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir.Path());
    }
    ~InDirectory() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

// Compares without printing megabytes of samples on failure.
testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    if (actual.size() != expected.size()) {
        return testing::AssertionFailure()
               << actual.size() << " bytes reached the device, " << expected.size() << " expected";
    }
    const auto diff = std::mismatch(actual.begin(), actual.end(), expected.begin());
    if (diff.first != actual.end()) {
        return testing::AssertionFailure()
               << "first difference at byte " << (diff.first - actual.begin());
    }
    return testing::AssertionSuccess();
}

struct SoundCase {
    const char* name;
    std::vector<std::string> format;
    std::vector<std::string> effects;
};

void PrintTo(const SoundCase& c, std::ostream* os) {
    *os << c.name;
}

class PlaysTheFile : public testing::TestWithParam<SoundCase> {};

TEST_P(PlaysTheFile, DeviceReceivesTheSamplesOfAlertWav) {
    TempDir dir("sound");
    AlsaFile alsa;
    const std::string wav =
        MakeSound(dir, "alert.wav", GetParam().format, "0.7", GetParam().effects);
    const std::string expected = Expected(dir, wav);
    ASSERT_FALSE(expected.empty());

    InDirectory here(dir);
    PlaySoundFile("alert.wav");
    EXPECT_TRUE(SameBytes(alsa.Output(), expected));
}

// The quiet float file would come out at full volume (or silent) if the
// decoder's own float-to-short conversion were used; 24-bit files are written
// as WAVE_FORMAT_EXTENSIBLE.
INSTANTIATE_TEST_SUITE_P(
    Formats, PlaysTheFile,
    testing::Values(SoundCase{"Pcm16Stereo44100", {"-r", "44100", "-c", "2", "-b", "16"}, {}},
                    SoundCase{"Pcm16Mono22050", {"-r", "22050", "-c", "1", "-b", "16"}, {}},
                    SoundCase{"QuietFloat32Stereo48000",
                              {"-r", "48000", "-c", "2", "-e", "floating-point", "-b", "32"},
                              {"vol", "0.05"}},
                    SoundCase{"Pcm24Extensible", {"-r", "44100", "-c", "2", "-b", "24"}, {}},
                    SoundCase{"Unsigned8Mono8000", {"-r", "8000", "-c", "1", "-b", "8"}, {}},
                    SoundCase{"ULawMono8000", {"-r", "8000", "-c", "1", "-e", "u-law"}, {}}),
    [](const auto& info) { return info.param.name; });

struct BadFile {
    const char* name;
    // Makes the file "alert.wav" in dir (or leaves it missing).
    void (*make)(const TempDir& dir);
};

void MakeFrom(const TempDir& dir, const std::vector<std::string>& format, const char* type) {
    MakeSound(dir, std::string("tone.") + type, format, "0.3");
    std::filesystem::rename(dir.File(std::string("tone.") + type), dir.File("alert.wav"));
}

// A good 16-bit WAV whose header claims another sample rate.
void MakeWithRate(const TempDir& dir, uint32_t rate) {
    MakeSound(dir, "tone.wav", {"-r", "44100", "-c", "1", "-b", "16"}, "0.3");
    std::string bytes = ReadFile(dir.File("tone.wav"));
    const size_t fmt = bytes.find("fmt ");
    ASSERT_NE(fmt, std::string::npos);
    const uint32_t byteRate = rate * 2;
    for (int i = 0; i < 4; ++i) {
        bytes[fmt + 12 + i] = static_cast<char>(rate >> (8 * i));
        bytes[fmt + 16 + i] = static_cast<char>(byteRate >> (8 * i));
    }
    WriteFile(dir.File("alert.wav"), bytes);
}

void PrintTo(const BadFile& c, std::ostream* os) {
    *os << c.name;
}

class SilentOn : public testing::TestWithParam<BadFile> {};

TEST_P(SilentOn, NothingReachesTheDeviceAndNothingIsRaised) {
    TempDir dir("sound");
    AlsaFile alsa;
    GetParam().make(dir);

    InDirectory here(dir);
    testing::internal::CaptureStderr();
    auto call = std::async(std::launch::async, [] { PlaySoundFile("alert.wav"); });
    if (call.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "PlaySoundFile is still waiting after 10 s";
        // A reader blocked on a FIFO is let go by a writer that comes and goes.
        const int fd = ::open("alert.wav", O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            ::close(fd);
        }
    }
    EXPECT_NO_THROW(call.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(alsa.OutPath()))
        << alsa.Output().size() << " bytes played";
}

INSTANTIATE_TEST_SUITE_P(
    Files, SilentOn,
    testing::Values(
        BadFile{"Missing", [](const TempDir&) {}},
        BadFile{"Empty", [](const TempDir& d) { WriteFile(d.File("alert.wav"), ""); }},
        BadFile{"Text", [](const TempDir& d) { WriteFile(d.File("alert.wav"), "RIFF? no.\n"); }},
        BadFile{"RandomBytes",
                [](const TempDir& d) {
                    std::string bytes;
                    unsigned state = 12345;
                    for (int i = 0; i < 8192; ++i) {
                        state = state * 1103515245u + 12345u;
                        bytes += static_cast<char>(state >> 16);
                    }
                    WriteFile(d.File("alert.wav"), bytes);
                }},
        BadFile{"Flac",
                [](const TempDir& d) {
                    MakeFrom(d, {"-r", "44100", "-b", "16"}, "flac");
                }},
        BadFile{"Aiff",
                [](const TempDir& d) {
                    MakeFrom(d, {"-r", "44100", "-b", "16"}, "aiff");
                }},
        BadFile{"HeaderOnly",
                [](const TempDir& d) {
                    MakeSound(d, "tone.wav", {"-r", "44100", "-b", "16"}, "0.3");
                    WriteFile(d.File("alert.wav"), ReadFile(d.File("tone.wav")).substr(0, 30));
                }},
        // No device plays these rates; alsa-lib would map gigabytes for the
        // highest before failing.
        BadFile{"RateOf2To31Minus1", [](const TempDir& d) { MakeWithRate(d, 0x7FFFFFFF); }},
        BadFile{"RateAbove768kHz", [](const TempDir& d) { MakeWithRate(d, 768001); }},
        BadFile{"Directory",
                [](const TempDir& d) { std::filesystem::create_directory(d.File("alert.wav")); }},
        // Opening a FIFO for reading waits for a writer; the sound must not.
        BadFile{
            "Fifo",
            [](const TempDir& d) { ASSERT_EQ(::mkfifo(d.File("alert.wav").c_str(), 0600), 0); }}),
    [](const auto& info) { return info.param.name; });

// A WAV cut short plays the whole frames that are there and nothing else.
TEST(AlertSound, TruncatedWavPlaysTheFramesItHas) {
    TempDir dir("sound");
    AlsaFile alsa;
    const std::string wav = MakeSound(dir, "tone.wav", {"-r", "44100", "-c", "2", "-b", "16"}, "1");
    const std::string expected = Expected(dir, wav);
    const std::string file = ReadFile(wav);
    const size_t header = file.size() - expected.size();
    const size_t kept = 10001; // not a whole number of 4-byte frames
    WriteFile(dir.File("alert.wav"), file.substr(0, header + kept));

    InDirectory here(dir);
    EXPECT_NO_THROW(PlaySoundFile("alert.wav"));
    EXPECT_TRUE(SameBytes(alsa.Output(), expected.substr(0, kept / 4 * 4)));
}

struct BrokenDevice {
    const char* name;
    const char* configuration; // "%DIR%" stands for the test's directory
};

void PrintTo(const BrokenDevice& c, std::ostream* os) {
    *os << c.name;
}

class BrokenDeviceIs : public testing::TestWithParam<BrokenDevice> {};

// Every one of these makes alsa-lib print an error unless it is told not to.
TEST_P(BrokenDeviceIs, SilentAndQuiet) {
    TempDir dir("sound");
    const std::string wav = MakeSound(dir, "alert.wav", {"-r", "44100", "-b", "16"}, "0.2");
    std::string configuration = GetParam().configuration;
    if (const auto at = configuration.find("%DIR%"); at != std::string::npos) {
        configuration.replace(at, 5, dir.Path());
    }
    WriteFile(dir.File("asound.conf"), configuration);
    ::setenv("ALSA_CONFIG_PATH", dir.File("asound.conf").c_str(), 1);

    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(PlaySoundFile(wav));
    const std::string printed = testing::internal::GetCapturedStderr();
    ::unsetenv("ALSA_CONFIG_PATH");
    EXPECT_EQ(printed, "");
}

INSTANTIATE_TEST_SUITE_P(
    Devices, BrokenDeviceIs,
    testing::Values(BrokenDevice{"UnknownPluginType", "pcm.!default { type nosuchtype }\n"},
                    BrokenDevice{"CorruptConfiguration", "pcm.!default { type\n"},
                    BrokenDevice{"FailingWrites", "pcm.!default { type file file "
                                                  "\"%DIR%/missing/out.raw\" slave.pcm null }\n"}),
    [](const auto& info) { return info.param.name; });

// Where the shared library of that soname is, as the dynamic loader finds it.
std::string LibraryPath(const std::string& soname) {
    const CommandResult result = RunCommand({"/sbin/ldconfig", "-p"}, 30s);
    const std::string key = "\t" + soname + " (";
    const size_t line = result.output.find(key);
    const size_t arrow = result.output.find("=> ", line);
    if (line == std::string::npos || arrow == std::string::npos) {
        return "";
    }
    return result.output.substr(arrow + 3, result.output.find('\n', arrow) - arrow - 3);
}

// The soname of the library that library links whose soname starts with
// prefix, as the dynamic loader resolves it: codec libraries change their
// sonames between releases (libFLAC.so.12, libFLAC.so.14).
std::string LinkedSoname(const std::string& library, const std::string& prefix) {
    const std::string path = LibraryPath(library);
    if (path.empty())
        return "";
    const CommandResult result = RunCommand({"/usr/bin/ldd", path}, 30s);
    const size_t at = result.output.find("\t" + prefix);
    if (at == std::string::npos)
        return "";
    const size_t end = result.output.find(' ', at);
    return result.output.substr(at + 1, end - at - 1);
}

struct LibraryCase {
    const char* name;
    const char* hidden; // soname hidden from the player, or ""
    // Instead of hidden: the library that library links whose soname starts
    // with this.
    const char* linkedBy = "";
    const char* linkedPrefix = "";
};

void PrintTo(const LibraryCase& c, std::ostream* os) {
    *os << c.name;
}

class SoundLibraries : public testing::TestWithParam<LibraryCase> {};

// The sound libraries are loaded when a sound is first played, not at start.
// Where one of them, or a codec library libsndfile needs, is missing (hidden
// by mounting /dev/null over it in a mount namespace of the player's own),
// the player starts, the sound is silent, nothing is printed and the call
// returns; with nothing hidden the same player plays the file.
TEST_P(SoundLibraries, MissingOneSilencesTheSoundOnly) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "hiding a library needs a mount namespace, which needs root";
    }
    if (RunCommand({"/usr/bin/unshare", "--mount", "/bin/true"}, 30s).exitCode != 0) {
        GTEST_SKIP() << "this machine gives no mount namespace";
    }
    TempDir dir("sound");
    AlsaFile alsa;
    const std::string wav =
        MakeSound(dir, "alert.wav", {"-r", "44100", "-c", "1", "-b", "16"}, "0.3");
    const std::string expected = Expected(dir, wav);
    std::string soname = GetParam().hidden;
    if (*GetParam().linkedBy != '\0') {
        soname = LinkedSoname(GetParam().linkedBy, GetParam().linkedPrefix);
        ASSERT_FALSE(soname.empty())
            << GetParam().linkedBy << " links no " << GetParam().linkedPrefix << "*";
    }
    std::string hidden;
    if (!soname.empty()) {
        hidden = LibraryPath(soname);
        ASSERT_FALSE(hidden.empty()) << "the loader does not know " << soname;
    }

    const CommandResult result = RunCommand(
        {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
         R"(if [ -n "$1" ]; then /bin/mount --bind /dev/null "$1" || exit 99; fi; exec "$2" "$3")",
         "sh", hidden, PLAY_SOUND, wav},
        60s);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "");
    if (hidden.empty()) {
        EXPECT_TRUE(SameBytes(alsa.Output(), expected));
    } else {
        EXPECT_FALSE(std::filesystem::exists(alsa.OutPath()))
            << alsa.Output().size() << " bytes played without " << soname;
    }
}

INSTANTIATE_TEST_SUITE_P(Hidden, SoundLibraries,
                         testing::Values(LibraryCase{"NoneHidden", ""},
                                         LibraryCase{"Sndfile", "libsndfile.so.1"},
                                         LibraryCase{"Alsa", "libasound.so.2"},
                                         LibraryCase{"FlacCodecOfSndfile", "",
                                                     "libsndfile.so.1", "libFLAC.so."}),
                         [](const auto& info) { return info.param.name; });

struct PacedCase {
    const char* name;
    std::vector<std::string> format;
    const char* seconds;
    std::chrono::milliseconds length;
};

void PrintTo(const PacedCase& c, std::ostream* os) {
    *os << c.name;
}

class PacedDevice : public testing::TestWithParam<PacedCase> {};

// A device that takes samples at the real rate holds the call until the last
// of them has been played.
TEST_P(PacedDevice, CallLastsAsLongAsTheSound) {
    TempDir dir("sound");
    JackDummy jack;
    AlsaFile alsa(jack.ServerName());
    const std::string wav = MakeSound(dir, "alert.wav", GetParam().format, GetParam().seconds);
    const std::string expected = Expected(dir, wav);

    const auto elapsed = TimedPlay(wav);
    EXPECT_GE(elapsed, GetParam().length - 30ms);
    EXPECT_TRUE(SameBytes(alsa.Output(), expected));
}

INSTANTIATE_TEST_SUITE_P(
    Sounds, PacedDevice,
    testing::Values(
        PacedCase{"Stereo44100OneSecond", {"-r", "44100", "-c", "2", "-b", "16"}, "1", 1000ms},
        PacedCase{"Mono22050HalfSecond", {"-r", "22050", "-c", "1", "-b", "16"}, "0.5", 500ms}),
    [](const auto& info) { return info.param.name; });

// A device that stops taking samples mid-sound (its server frozen) is given
// up long before the sound's own length; while the stuck device has not come
// back, further sounds return at once; once it is back, sounds play again.
TEST(AlertSoundStall, GivesUpOnAFrozenDeviceAndPlaysAgainAfterIt) {
    TempDir dir("sound");
    JackDummy jack;
    AlsaFile alsa(jack.ServerName());
    const std::string longWav =
        MakeSound(dir, "long.wav", {"-r", "44100", "-c", "2", "-b", "16"}, "20");
    const std::string shortWav =
        MakeSound(dir, "short.wav", {"-r", "44100", "-c", "2", "-b", "16"}, "0.3");
    const std::string expectedShort = Expected(dir, shortWav);

    std::thread freezer([&jack] {
        std::this_thread::sleep_for(500ms);
        jack.Pause();
    });
    const auto stalled = TimedPlay(longWav);
    freezer.join();
    EXPECT_LT(stalled, 10s) << "the call waited out a 20 s sound on a frozen device";
    const size_t playedBeforeStall = alsa.Output().size();
    EXPECT_LT(playedBeforeStall, size_t{20 * 44100 * 4});

    EXPECT_LT(TimedPlay(shortWav), 1s) << "a second sound waited on the frozen device";

    jack.Resume();
    // The worker left behind on the device closes it once the server runs
    // again; give it a moment, then a sound plays in full (the file plugin
    // starts out.raw anew for it).
    std::this_thread::sleep_for(1s);
    PlaySoundFile(shortWav);
    EXPECT_TRUE(SameBytes(alsa.Output(), expectedShort));
}

} // namespace

namespace {

// Places a sound can be: "here" (the working directory), "home" (the user's
// data directory) and "a", "b" (the system's data directories, in that order).
struct Lookup {
    const char* name;
    std::vector<std::string> sounds;  // where an alert.wav is
    std::vector<std::string> folders; // where a directory named alert.wav is
    std::string found;                // "" none, "alert.wav", or the place's dunvelo/alert.wav
};

void PrintTo(const Lookup& c, std::ostream* os) {
    *os << c.name;
}

class FindsTheSound : public testing::TestWithParam<Lookup> {};

TEST_P(FindsTheSound, HereFirstThenInstalled) {
    TempDir dir("lookup");
    const auto place = [&dir](const std::string& where) {
        return where == "here" ? dir.Path() : dir.File(where) + "/dunvelo";
    };
    for (const char* where : {"here", "home", "a", "b"})
        std::filesystem::create_directories(place(where));
    for (const std::string& where : GetParam().sounds)
        WriteFile(place(where) + "/alert.wav", "RIFF");
    for (const std::string& where : GetParam().folders)
        std::filesystem::create_directory(place(where) + "/alert.wav");
    ScopedEnv home("XDG_DATA_HOME", dir.File("home"));
    ScopedEnv system("XDG_DATA_DIRS", dir.File("a") + ":" + dir.File("b"));
    InDirectory here(dir);

    std::vector<std::string> searched;
    const std::string found = FindSoundFile("alert.wav", &searched);
    const std::string& want = GetParam().found;
    EXPECT_EQ(found, want.empty() || want == "alert.wav" ? want : place(want) + "/alert.wav");
    if (found.empty()) {
        EXPECT_EQ(searched,
                  std::vector<std::string>({dir.Path(), place("home"), place("a"), place("b")}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Places, FindsTheSound,
    testing::Values(Lookup{"HereOnly", {"here"}, {}, "alert.wav"},
                    Lookup{"HereBeforeInstalled", {"here", "home", "a"}, {}, "alert.wav"},
                    Lookup{"InstalledOnly", {"b"}, {}, "b"},
                    Lookup{"FirstSystemDirectory", {"a", "b"}, {}, "a"},
                    Lookup{"UserDataBeforeSystem", {"home", "a"}, {}, "home"},
                    Lookup{"DirectoryHereIsNoSound", {"a"}, {"here"}, "a"},
                    Lookup{"Nowhere", {}, {"here", "a"}, ""}),
    [](const auto& info) { return info.param.name; });

} // namespace
