// The events file as the Windows build keeps it: in %LOCALAPPDATA%, stamped
// with the local time of the zone the C runtime reads from TZ or the system,
// and reported once while a folder stands where the file goes, then written
// again, with the lines that waited, once it has gone.

#include "EventsFileFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

namespace {

// A path from UTF-8 text, whatever the code page (u8path is deprecated in C++20).
fs::path Utf8Path(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// Sets an environment variable for one scope, in the C runtime's copy that
// _wgetenv and the time functions read.
class TScopedVariable {
public:
    TScopedVariable(const wchar_t* name, const std::wstring& value) : Name(name) {
        if (const wchar_t* previous = ::_wgetenv(name)) {
            Previous = previous;
            Had = true;
        }
        ::_wputenv_s(name, value.c_str());
        ::_tzset();
    }
    ~TScopedVariable() {
        ::_wputenv_s(Name, Had ? Previous.c_str() : L"");
        ::_tzset();
    }
    TScopedVariable(const TScopedVariable&) = delete;
    TScopedVariable& operator=(const TScopedVariable&) = delete;

private:
    const wchar_t* Name;
    std::wstring Previous;
    bool Had = false;
};

TEST(DefaultEventsFilePath, IsInTheUsersLocalAppDataFolder) {
    {
        TScopedVariable local(L"LOCALAPPDATA", L"C:\\Users\\\u0416\u00fcrgen\\AppData\\Local");
        EXPECT_EQ(DefaultEventsFilePath(),
                  "C:\\Users\\\xd0\x96\xc3\xbcrgen\\AppData\\Local\\dunvelo\\events.log");
    }
    TScopedVariable none(L"LOCALAPPDATA", L"");
    EXPECT_EQ(DefaultEventsFilePath(), "");
}

TEST(EventStamp, IsLocalTimeWithItsOffsetInTheZoneTheRuntimeReads) {
    struct Case {
        const wchar_t* zone;
        TEventMoment moment;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {L"UTC0", T0, "2026-12-16T18:04:05+00:00"},
        {L"CET-1", T0, "2026-12-16T19:04:05+01:00"},
        // Half an hour off the whole hours, behind UTC and ahead of it; the
        // fraction of the second is cut off, not rounded.
        {L"NST3:30", T0, "2026-12-16T14:34:05-03:30"},
        {L"IST-5:30", T0 + 999ms, "2026-12-16T23:34:05+05:30"},
        // Behind UTC into the day, and the year, before.
        {L"PST8", std::chrono::sys_days{std::chrono::year{2026} / std::chrono::January / 1} + 3h,
         "2025-12-31T19:00:00-08:00"},
    };
    for (const auto& c : cases) {
        TScopedVariable zone(L"TZ", c.zone);
        EXPECT_EQ(EventStamp(c.moment), c.expected);
    }
}

TEST_F(EventsFileTest, AFolderWhereTheFileGoesIsReportedOnceAndTheLinesWaitForIt) {
    fs::create_directories(Utf8Path(Path) / "inside");
    TEventsFile file(Path);
    file.Begin(T0, "run");
    for (int pass = 0; pass < 3; ++pass) {
        file.Add(T0, {"pass " + std::to_string(pass)});
        file.Flush();
    }
    EXPECT_FALSE(file.Sync());
    const std::vector<std::string> failed = file.TakeReports();
    ASSERT_EQ(failed.size(), 1u) << testing::PrintToString(failed);
    EXPECT_THAT(failed[0], StartsWith("Events file not written: " + Path + ": "));
    EXPECT_FALSE(file.Sync());
    EXPECT_THAT(file.TakeReports(), IsEmpty());

    fs::remove_all(Utf8Path(Path));
    file.Add(T0, {"mended"});
    EXPECT_TRUE(file.Sync());
    EXPECT_THAT(TextsOf(ReadLines(Path)), ElementsAre("run", "pass 0", "pass 1", "pass 2", "mended"));
    EXPECT_THAT(file.TakeReports(), ElementsAre("Events file written again: " + Path));
}

// A user folder whose name the ANSI code page cannot spell: the path is UTF-8
// throughout, and the file calls take it as wide text.
TEST_F(EventsFileTest, IsWrittenAndRotatedBelowAFolderOfAnyName) {
    const std::string path = Dir.Path() + "/\xd0\x96\xc3\xbcrgen/dunvelo/events.log";
    const fs::path file = Utf8Path(path);
    fs::create_directories(file.parent_path());
    {
        std::ofstream full(file, std::ios::binary);
        full << std::string(TEventsFile::MaxFileSize - 10, 'e') << '\n';
    }
    TEventsFile events(path);
    events.Add(T0, {"kept"});
    EXPECT_TRUE(events.Sync());
    EXPECT_THAT(events.TakeReports(), IsEmpty());
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text, T0Stamp + " : kept\n");
    EXPECT_EQ(fs::file_size(Utf8Path(path + ".1")), TEventsFile::MaxFileSize - 9);
}

} // namespace
