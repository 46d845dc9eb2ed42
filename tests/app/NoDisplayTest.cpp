// The real program answers --help, --version and a bad command line with no
// display at all: no DISPLAY, no WAYLAND_DISPLAY, no QT_QPA_PLATFORM. It prints
// to the right stream, exits with the right status, and opens no window;
// given good options it goes on to the window.

#include "ChildProcess.h"
#include "TempDir.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct TRun {
    int Status;
    std::string Out;
    std::string Err;
};

// Runs the program with arguments, its output and errors kept apart in files.
// Without a display Qt would end the program at once, so a run that reached
// the window shows as a status and an error other than the ones expected.
TRun RunWithoutDisplay(const std::vector<std::string>& arguments) {
    TempDir dir("nodisplay");
    std::vector<std::string> argv = {"/usr/bin/env",
                                     "-u",
                                     "DISPLAY",
                                     "-u",
                                     "WAYLAND_DISPLAY",
                                     "-u",
                                     "QT_QPA_PLATFORM",
                                     "HOME=" + dir.File("home"),
                                     "XDG_RUNTIME_DIR=" + dir.File("run"),
                                     "OUT=" + dir.File("out"),
                                     "ERR=" + dir.File("err"),
                                     "/bin/sh",
                                     "-c",
                                     "exec \"$0\" \"$@\" >\"$OUT\" 2>\"$ERR\"",
                                     DUNVELO_EXECUTABLE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const CommandResult result = RunCommand(argv, 30s);
    return {result.exitCode, ReadFile(dir.File("out")), ReadFile(dir.File("err"))};
}

TEST(ProgramWithoutDisplay, PrintsHelpAndVersionToStandardOutput) {
    const TRun help = RunWithoutDisplay({"--help"});
    EXPECT_EQ(help.Status, 0) << help.Err;
    EXPECT_EQ(help.Out.rfind("Usage: dunvelo [OPTION]...\n", 0), 0u) << help.Out;
    EXPECT_NE(help.Out.find("--reset-settings"), std::string::npos) << help.Out;
    EXPECT_EQ(help.Err, "");

    const TRun version = RunWithoutDisplay({"--version"});
    EXPECT_EQ(version.Status, 0) << version.Err;
    EXPECT_EQ(version.Out, "dunvelo 1.0.0.0\n");
    EXPECT_EQ(version.Err, "");
}

TEST(ProgramWithoutDisplay, RefusesABadCommandLineWithOneLineOnStandardError) {
    const struct {
        std::vector<std::string> Arguments;
        const char* Line;
    } cases[] = {
        {{"--below", "12345"},
         "dunvelo: --below 12345: must be 0 to 10000 in steps of 100, or 0K to 10000K, or 0M to "
         "1000M (1K = 1024)\n"},
        {{"--below", "2G"},
         "dunvelo: --below 2G: must be 0 to 10000 in steps of 100, or 0K to 10000K, or 0M to "
         "1000M (1K = 1024)\n"},
        {{"--after=abc", "--start"}, "dunvelo: --after abc: must be 10 to 500\n"},
        {{"--frobnicate"}, "dunvelo: --frobnicate: unknown option\n"},
        {{"-i"}, "dunvelo: --interface: needs a value\n"},
    };
    for (const auto& c : cases) {
        const TRun run = RunWithoutDisplay(c.Arguments);
        EXPECT_EQ(run.Status, 2) << c.Line << run.Err;
        EXPECT_EQ(run.Err, c.Line);
        EXPECT_EQ(run.Out, "");
    }
}

TEST(ProgramWithoutDisplay, GoodOptionsGoOnToTheWindow) {
    // Proof that the runs above ended in the command line: with good options
    // the same program goes on to its window (here on the offscreen platform)
    // and is still running a second later, until it is stopped.
    TempDir dir("goodoptions");
    ChildProcess program({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                          "QT_QPA_PLATFORM=offscreen", "HOME=" + dir.File("home"),
                          "XDG_RUNTIME_DIR=" + dir.File("run"),
                          // Buses that lead nowhere: the window must reach no real one.
                          "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/dev/null/no-system-bus",
                          "DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null/no-session-bus",
                          DUNVELO_EXECUTABLE, "--below", "500", "--shutdown"},
                         dir.File("program.log"));
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(program.Running()) << ReadFile(dir.File("program.log"));
    program.Stop();
}

} // namespace
