// The events file on real file systems, as every platform has it: what it
// holds, rotation at 1 MiB, and no place for it at all. The Windows build runs
// these under Wine. What only Linux shows (the modes, a sync that outlives a
// killed process, files that cannot be written, a disk that hangs, the XDG
// rules and the zones) is in EventsFileLinuxTest.cpp.

#include "EventsFileFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

namespace {

TEST_F(EventsFileTest, HoldsEachRunsFirstLineAndTheWindowsLinesWithTheirStamps) {
    {
        TEventsFile file(Path);
        file.Begin(T0, "dunvelo 1.0.0.0: eth0, alert below 1000 B/s for 5 s, shutdown on");
        file.Add(T0, {"Start", "eth0: 10.0.0.2"});
        file.Flush();
        file.Add(T0 + 1500ms,
                 {"Low speed: 12 B/s", "  spaced : with the separator in it", "ünïcode ✓", ""});
        // The last group is left to the destructor.
        file.Add(T0 + 2s, {"Stop"});
    }
    const std::vector<std::string> firstRun = {
        T0Stamp + " : dunvelo 1.0.0.0: eth0, alert below 1000 B/s for 5 s, shutdown on",
        T0Stamp + " : Start",
        T0Stamp + " : eth0: 10.0.0.2",
        "2026-12-16T19:04:06+01:00 : Low speed: 12 B/s",
        "2026-12-16T19:04:06+01:00 :   spaced : with the separator in it",
        "2026-12-16T19:04:06+01:00 : ünïcode ✓",
        "2026-12-16T19:04:06+01:00 : ",
        "2026-12-16T19:04:07+01:00 : Stop",
    };
    EXPECT_EQ(ReadLines(Path), firstRun);

    // The next run goes after the first one's lines.
    {
        TEventsFile file(Path);
        file.Begin(T0 + 1h, "dunvelo 1.0.0.0: wlan0, alert below 50 B/s for 3 s, shutdown off");
        EXPECT_TRUE(file.Sync());
        EXPECT_THAT(file.TakeReports(), IsEmpty());
    }
    auto bothRuns = firstRun;
    bothRuns.push_back("2026-12-16T20:04:05+01:00 : dunvelo 1.0.0.0: wlan0, alert below 50 B/s "
                       "for 3 s, shutdown off");
    EXPECT_EQ(ReadLines(Path), bothRuns);
}

TEST_F(EventsFileTest, AddOnlyKeepsTheLinesAndFlushHasThemWritten) {
    TEventsFile file(Path);
    file.Add(T0, {"kept"});
    EXPECT_FALSE(fs::exists(Path));
    file.Flush();
    const auto deadline = steady_clock::now() + 10s;
    while (ReadLines(Path).empty() && steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_THAT(ReadLines(Path), ElementsAre(T0Stamp + " : kept"));
}


TEST_F(EventsFileTest, RotatesBeforeOneMebibyteAndKeepsOneOlderFile) {
    // Lines of 129 bytes: 25 of stamp, 3 of separator, 100 of text and the break.
    const auto text = [](int i) {
        std::string t = "line " + std::to_string(i) + " ";
        return t + std::string(100 - t.size(), 'x');
    };
    constexpr int LineBytes = 129;
    constexpr int PerFile = TEventsFile::MaxFileSize / LineBytes;
    constexpr int Lines = 2 * PerFile + 3000;
    {
        TEventsFile file(Path);
        for (int i = 0; i < Lines; i += 10) {
            std::vector<std::string> group;
            for (int j = i; j < i + 10 && j < Lines; ++j)
                group.push_back(text(j));
            file.Add(T0, group);
            file.Flush();
            // Keeps the writer up with the lines, as the program's one flush a
            // second does, so that none is dropped on the way.
            if (i % 1000 == 0) {
                EXPECT_TRUE(file.Sync());
            }
        }
        EXPECT_TRUE(file.Sync());
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(Path).parent_path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_THAT(names, ElementsAre("events.log", "events.log.1"));

    // The first file has gone; the older one was full to the last line that
    // fitted, and the line that did not fit starts the current file, whole.
    std::vector<std::string> older, current;
    for (int i = PerFile; i < 2 * PerFile; ++i)
        older.push_back(text(i));
    for (int i = 2 * PerFile; i < Lines; ++i)
        current.push_back(text(i));
    EXPECT_EQ(TextsOf(ReadLines(Path + ".1")), older);
    EXPECT_EQ(TextsOf(ReadLines(Path)), current);
    EXPECT_EQ(fs::file_size(Path + ".1"), std::uintmax_t{PerFile} * LineBytes);
}

// A file left nearly full by an earlier run: the first line, which fits
// exactly, stays in it; the next starts a new file; and a line larger than any
// file may be still goes out whole, alone in a file of its own.
TEST_F(EventsFileTest, RotatesAFileLeftByAnEarlierRunAtItsExactLimit) {
    fs::create_directories(fs::path(Path).parent_path());
    constexpr std::size_t FitsExactly = 30; // stamp, separator, "a" and the break
    const std::string earlier(TEventsFile::MaxFileSize - FitsExactly - 1, 'e');
    std::ofstream(Path, std::ios::binary) << earlier << '\n';
    std::ofstream(Path + ".1", std::ios::binary) << "oldest\n";
    const std::string huge(TEventsFile::MaxFileSize + 10, 'h');

    TEventsFile file(Path);
    file.Add(T0, {"a"});
    EXPECT_TRUE(file.Sync());
    EXPECT_TRUE(Holds(Path, earlier + "\n" + T0Stamp + " : a\n"));
    EXPECT_TRUE(Holds(Path + ".1", "oldest\n"));

    file.Add(T0, {"b"});
    EXPECT_TRUE(file.Sync());
    EXPECT_TRUE(Holds(Path + ".1", earlier + "\n" + T0Stamp + " : a\n"));
    EXPECT_TRUE(Holds(Path, T0Stamp + " : b\n"));

    file.Add(T0, {huge});
    EXPECT_TRUE(file.Sync());
    EXPECT_TRUE(Holds(Path + ".1", T0Stamp + " : b\n"));
    EXPECT_TRUE(Holds(Path, T0Stamp + " : " + huge + "\n"));
}

TEST_F(EventsFileTest, NoPlaceForTheFileIsReportedOnce) {
    TEventsFile file("");
    file.Begin(T0, "run");
    file.Add(T0, {"a"});
    file.Flush();
    EXPECT_FALSE(file.Sync());
    file.Add(T0, {"b"});
    EXPECT_FALSE(file.Sync());
    EXPECT_THAT(file.TakeReports(),
                ElementsAre("Events file not written: the environment names no place for it"));
}


} // namespace
