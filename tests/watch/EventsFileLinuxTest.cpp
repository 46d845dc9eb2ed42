// The events file where only Linux shows it: the file and its directories
// for their owner alone, that a sync outlives a killed process, files that
// cannot be written (a file or a directory in the way, a read-only and a full
// file system, the latter two as tmpfs mounts in a mount namespace of the
// test's own), a disk that hangs (a FIFO nobody reads), the XDG rules for its
// place, and the stamps in zones of every kind. The test runs with
// TZ=Europe/Berlin.

#include "EventsFileFixture.h"

#include "ForkedChild.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

namespace {

unsigned ModeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST_F(EventsFileTest, TheFileAndTheDirectoriesItMakesAreTheOwnersAlone) {
    ::umask(022);
    {
        TEventsFile file(Path);
        file.Add(T0, {"Start"});
    }
    EXPECT_EQ(ReadLines(Path), std::vector<std::string>{T0Stamp + " : Start"});
    EXPECT_EQ(ModeOf(Path), 0600u);
    EXPECT_EQ(ModeOf(Dir.Path() + "/state"), 0700u);
    EXPECT_EQ(ModeOf(Dir.Path() + "/state/dunvelo"), 0700u);
}

// The child adds a few thousand lines a pass at a time, syncs and kills itself
// the moment the sync returns: nothing after Sync runs, neither the
// destructor nor the writer's next step.
TEST_F(EventsFileTest, SyncedLinesOutliveTheProcessKilledRightAfter) {
    constexpr int Passes = 3000;
    const ForkedOutcome child = RunForked(
        [this](int out) {
            TEventsFile file(Path);
            file.Begin(T0, "run");
            for (int pass = 0; pass < Passes; ++pass) {
                file.Add(T0 + seconds(pass), {"pass " + std::to_string(pass) + " a",
                                              "pass " + std::to_string(pass) + " b"});
                file.Flush();
            }
            const char synced = file.Sync() ? '1' : '0';
            if (::write(out, &synced, 1) != 1)
                return 2;
            ::raise(SIGKILL);
            return 3;
        },
        60s);
    ASSERT_FALSE(child.timedOut);
    EXPECT_TRUE(child.KilledBy(SIGKILL)) << "status " << child.status;
    EXPECT_EQ(child.output, "1");

    std::vector<std::string> expected = {"run"};
    for (int pass = 0; pass < Passes; ++pass) {
        expected.push_back("pass " + std::to_string(pass) + " a");
        expected.push_back("pass " + std::to_string(pass) + " b");
    }
    EXPECT_EQ(TextsOf(ReadLines(Path)), expected);
}

// How a test makes a path unwritable, and mends it again.
struct UnwritableCase {
    const char* name;
    const char* reason; // as the system words it
    bool mounts;        // needs a tmpfs of its own at <dir>/state
    std::function<void(const std::string& state, const std::string& path)> breakIt;
    std::function<void(const std::string& state, const std::string& path)> mendIt;
};

void PrintTo(const UnwritableCase& c, std::ostream* os) {
    *os << c.name;
}

void Mount(const std::string& target, unsigned long flags, const std::string& options) {
    ASSERT_EQ(::mount("tmpfs", target.c_str(), "tmpfs", flags, options.c_str()), 0)
        << target << " (" << options << "): " << std::strerror(errno);
}

// A tmpfs at a directory of the test's, in a mount namespace of the test
// process's own (set up once; nothing outside the process ever sees the mount),
// unmounted again when the test ends.
class PrivateTmpfs {
public:
    static std::optional<std::string> Unavailable() {
        if (::geteuid() != 0)
            return "mounting a tmpfs needs root";
        static const bool entered =
            ::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        if (!entered)
            return std::string("no private mount namespace here: ") + std::strerror(errno);
        return std::nullopt;
    }
    void MountAt(const std::string& target, const std::string& options) {
        fs::create_directories(target);
        Mount(target, 0, options);
        Target = target;
    }
    ~PrivateTmpfs() {
        if (!Target.empty())
            ::umount2(Target.c_str(), MNT_DETACH);
    }

private:
    std::string Target;
};

class UnwritablePath : public EventsFileTest, public testing::WithParamInterface<UnwritableCase> {};

// While the file cannot be written, the watch goes on: each pass adds and
// flushes its lines, nothing is thrown, the window hears of it once, and at most
// MaxBufferedBytes of lines wait. Once mended, the lines still waiting are
// written in order after what made it before; where the oldest were dropped, a
// line in the file counts them, as the window's report does.
TEST_P(UnwritablePath, IsReportedOnceKeepsTheNewestLinesAndRecovers) {
    const UnwritableCase& c = GetParam();
    const std::string state = Dir.Path() + "/state";
    PrivateTmpfs tmpfs;
    if (c.mounts) {
        if (const auto why = PrivateTmpfs::Unavailable())
            GTEST_SKIP() << *why;
        tmpfs.MountAt(state, "size=64k,mode=0755");
    }
    c.breakIt(state, Path);

    constexpr int Passes = 2000;
    const auto text = [](int pass, int i) {
        std::string t = "pass " + std::to_string(pass) + " line " + std::to_string(i) + " ";
        return t + std::string(200 - t.size(), '.');
    };
    std::vector<std::string> added = {"run"};
    std::vector<std::string> reports;
    const auto takeReports = [&](TEventsFile& file) {
        for (auto& report : file.TakeReports())
            reports.push_back(report);
    };
    TEventsFile file(Path);
    file.Begin(T0, "run");
    for (int pass = 0; pass < Passes; ++pass) {
        std::vector<std::string> group = {text(pass, 0), text(pass, 1), text(pass, 2)};
        added.insert(added.end(), group.begin(), group.end());
        file.Add(T0 + seconds(pass), group);
        file.Flush();
        takeReports(file);
    }
    EXPECT_FALSE(file.Sync());
    takeReports(file);
    // Lines may have been dropped before the writer first failed, which the
    // report then counts.
    const std::string failed = "Events file not written: " + Path + ": " + c.reason;
    ASSERT_EQ(reports.size(), 1u) << testing::PrintToString(reports);
    ASSERT_THAT(reports[0], StartsWith(failed));
    const std::string lost = reports[0].substr(failed.size());
    EXPECT_TRUE(lost.empty() ||
                (lost.compare(0, 2, " (") == 0 &&
                 CountIn(lost.substr(2), " line lost so far)", " lines lost so far)")))
        << reports[0];

    c.mendIt(state, Path);
    reports.clear();
    file.Add(T0 + seconds(Passes), {"mended"});
    added.push_back("mended");
    EXPECT_TRUE(file.Sync());
    takeReports(file);

    // The file holds every line added, in order, whole, except where a line
    // counts those dropped in its place.
    const std::string content = ReadAll(Path);
    ASSERT_FALSE(content.empty());
    EXPECT_EQ(content.back(), '\n');
    const std::string why = " missing here: the events file could not be written";
    std::size_t next = 0;
    std::size_t dropped = 0;
    std::size_t waitingBytes = 0; // of the lines after the last gap
    for (const std::string& text : TextsOf(ReadLines(Path))) {
        if (const auto count = CountIn(text, " line of the event log is" + why,
                                       " lines of the event log are" + why)) {
            dropped += *count;
            next += *count;
            waitingBytes = 0;
            continue;
        }
        ASSERT_LT(next, added.size()) << "more lines than were added";
        ASSERT_EQ(text, added[next]) << "line " << next << " of those added";
        waitingBytes += text.size();
        ++next;
    }
    EXPECT_EQ(next, added.size());
    EXPECT_GT(dropped, 0u) << "more was added than may wait, yet nothing was dropped";
    EXPECT_LE(waitingBytes, TEventsFile::MaxBufferedBytes);
    EXPECT_THAT(reports, ElementsAre("Events file written again: " + Path + " (" +
                                     std::to_string(dropped) + " lines lost meanwhile)"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnwritablePath,
    testing::Values(
        UnwritableCase{"AFileWhereItsDirectoryGoes", "Not a directory", false,
                       [](const std::string& state, const std::string&) {
                           std::ofstream(state) << "in the way\n";
                       },
                       [](const std::string& state, const std::string&) { fs::remove(state); }},
        UnwritableCase{
            "ADirectoryWhereTheFileGoes", "Is a directory", false,
            [](const std::string&, const std::string& path) { fs::create_directories(path); },
            [](const std::string&, const std::string& path) { fs::remove(path); }},
        UnwritableCase{"AReadOnlyFileSystem", "Read-only file system", true,
                       [](const std::string& state, const std::string&) {
                           Mount(state, MS_REMOUNT | MS_RDONLY, "size=64k");
                       },
                       [](const std::string& state, const std::string&) {
                           Mount(state, MS_REMOUNT, "size=8m");
                       }},
        UnwritableCase{"AFullFileSystem", "No space left on device", true,
                       [](const std::string&, const std::string&) {},
                       [](const std::string& state, const std::string&) {
                           Mount(state, MS_REMOUNT, "size=8m");
                       }}),
    [](const auto& info) { return std::string(info.param.name); });


std::size_t ThreadsOfThisProcess() {
    std::error_code error;
    std::size_t count = 0;
    for (fs::directory_iterator task("/proc/self/task", error), end; !error && task != end;
         task.increment(error))
        ++count;
    return count;
}

// A FIFO nobody reads stands in for a disk that does not answer: opening it
// for writing blocks. Sync and the destructor give up after SyncWait each; the
// writer they leave behind still writes its line once the FIFO is read, and
// ends, touching nothing of the object it came from. It runs in a child, which
// waits for that writer to end, so that nothing of it outlives the test.
TEST_F(EventsFileTest, AHungDiskHoldsSyncAndTheEndNoLongerThanTheirBound) {
    fs::create_directories(fs::path(Path).parent_path());
    ASSERT_EQ(::mkfifo(Path.c_str(), 0600), 0) << std::strerror(errno);
    const ForkedOutcome child = RunForked(
        [this](int out) {
            std::string notes;
            const std::size_t threads = ThreadsOfThisProcess();
            const auto start = steady_clock::now();
            {
                TEventsFile file(Path);
                file.Add(T0, {"held"});
                notes += file.Sync() ? "synced\n" : "not synced\n";
            }
            const auto held = duration_cast<milliseconds>(steady_clock::now() - start);
            notes += "held " + std::to_string(held.count()) + "\n";

            const int fifo = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            std::string received;
            const auto deadline = steady_clock::now() + 10s;
            while (fifo >= 0 && received.find('\n') == std::string::npos &&
                   steady_clock::now() < deadline) {
                pollfd readable{fifo, POLLIN, 0};
                char buffer[256];
                if (::poll(&readable, 1, 100) > 0) {
                    const ssize_t n = ::read(fifo, buffer, sizeof buffer);
                    if (n > 0)
                        received.append(buffer, static_cast<std::size_t>(n));
                }
            }
            notes += "received " + received;
            // The FIFO stays open for reading until the writer has ended: its
            // last pass opens the file again to sync it.
            while (ThreadsOfThisProcess() > threads && steady_clock::now() < deadline)
                std::this_thread::sleep_for(10ms);
            notes += ThreadsOfThisProcess() > threads ? "writer running\n" : "writer ended\n";
            if (::write(out, notes.data(), notes.size()) != static_cast<ssize_t>(notes.size()))
                return 2;
            return 0;
        },
        60s);
    ASSERT_TRUE(child.Exited()) << "status " << child.status << (child.timedOut ? ", hung" : "");
    std::istringstream notes(child.output);
    std::string synced, heldFor, received, writer;
    std::getline(notes, synced);
    std::getline(notes, heldFor);
    std::getline(notes, received);
    std::getline(notes, writer);
    EXPECT_EQ(synced, "not synced");
    // Sync's wait and the destructor's, with room for a loaded machine; without
    // the bound the child would hang until it is killed.
    ASSERT_THAT(heldFor, StartsWith("held "));
    EXPECT_LT(std::stol(heldFor.substr(5)),
              duration_cast<milliseconds>(2 * TEventsFile::SyncWait + 5s).count())
        << heldFor;
    EXPECT_EQ(received, "received " + T0Stamp + " : held");
    EXPECT_EQ(writer, "writer ended");
}


// Sets environment variables for one scope and puts the old values back.
class ScopedEnvironment {
public:
    void Set(const char* name, const char* value) {
        if (!Saved.count(name)) {
            const char* old = std::getenv(name);
            Saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : Saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        ::tzset();
    }

private:
    std::map<std::string, std::optional<std::string>> Saved;
};

TEST(DefaultEventsFilePath, FollowsTheXdgStateHomeElseHome) {
    struct Case {
        const char* state;
        const char* home;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/x/state", "/home/u", "/x/state/dunvelo/events.log"},
        {nullptr, "/home/u", "/home/u/.local/state/dunvelo/events.log"},
        {"", "/home/u", "/home/u/.local/state/dunvelo/events.log"},
        {"relative/state", "/home/u", "/home/u/.local/state/dunvelo/events.log"},
        {"/x/state", nullptr, "/x/state/dunvelo/events.log"},
        {nullptr, nullptr, ""},
        {nullptr, "", ""},
    };
    for (const auto& c : cases) {
        ScopedEnvironment environment;
        environment.Set("XDG_STATE_HOME", c.state);
        environment.Set("HOME", c.home);
        EXPECT_EQ(DefaultEventsFilePath(), c.expected)
            << "XDG_STATE_HOME=" << (c.state ? c.state : "(unset)")
            << " HOME=" << (c.home ? c.home : "(unset)");
    }
}

TEST(EventStamp, IsLocalTimeWithItsOffsetInEveryKindOfZone) {
    struct Case {
        const char* zone;
        TEventMoment moment;
        std::string expected;
    };
    const TEventMoment summer = sys_days{2026y / July / 1} + 12h;
    const std::vector<Case> cases = {
        {"UTC", T0, "2026-12-16T18:04:05+00:00"},
        {"Europe/Berlin", T0, "2026-12-16T19:04:05+01:00"},
        {"Europe/Berlin", summer, "2026-07-01T14:00:00+02:00"},
        // Half an hour off the whole hours, behind UTC, in winter and in summer.
        {"America/St_Johns", T0, "2026-12-16T14:34:05-03:30"},
        {"America/St_Johns", summer, "2026-07-01T09:30:00-02:30"},
        // Ahead of UTC; the fraction of the second is cut off, not rounded.
        {"Asia/Kolkata", T0 + 999ms, "2026-12-16T23:34:05+05:30"},
        {"Asia/Kathmandu", T0, "2026-12-16T23:49:05+05:45"},
        // Behind UTC into the day, and the year, before.
        {"America/Los_Angeles", sys_days{2026y / January / 1} + 3h, "2025-12-31T19:00:00-08:00"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(fs::exists(std::string("/usr/share/zoneinfo/") + c.zone))
            << "no " << c.zone << " zone: the tzdata package is missing";
        ScopedEnvironment environment;
        environment.Set("TZ", c.zone);
        ::tzset();
        EXPECT_EQ(EventStamp(c.moment), c.expected) << c.zone;
    }
}

} // namespace
