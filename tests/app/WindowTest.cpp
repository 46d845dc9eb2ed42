// The program as a user starts it: its window appears under a real X server at
// its size, draws itself, and Enter ends the program cleanly.
#include "ChildProcess.h"
#include "TempDir.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace std::chrono_literals;

// Runs an X client on the test's display (PATH is searched, as for a user).
CommandResult OnDisplay(const XvfbServer& x, std::vector<std::string> command,
                        std::chrono::milliseconds timeout = 10s) {
    std::vector<std::string> argv = {"/usr/bin/env", "DISPLAY=" + x.Display()};
    argv.insert(argv.end(), command.begin(), command.end());
    return RunCommand(argv, timeout);
}

// The value after "Label:" in xwininfo's report, or -1.
int Field(const std::string& report, const std::string& label) {
    const auto at = report.find(label + ":");
    if (at == std::string::npos)
        return -1;
    int value = -1;
    std::istringstream(report.substr(at + label.size() + 1)) >> value;
    return value;
}

TEST(ProgramWindow, OpensCentredAtItsSizeDrawsItselfAndClosesOnEnter) {
    TempDir dir("window");
    XvfbServer x(dir);
    XClient app({DUNVELO_EXECUTABLE}, dir.File("app.log"), x.Environment());

    const CommandResult search =
        OnDisplay(x, {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^dunvelo$"}, 20s);
    ASSERT_EQ(search.exitCode, 0) << search.output;
    std::istringstream ids(search.output);
    std::string window;
    ids >> window;
    ASSERT_FALSE(window.empty());
    std::string another;
    EXPECT_FALSE(ids >> another) << "one window only: " << search.output;

    const CommandResult info = OnDisplay(x, {"xwininfo", "-id", window});
    ASSERT_EQ(info.exitCode, 0) << info.output;
    EXPECT_EQ(Field(info.output, "Width"), 527) << info.output;
    EXPECT_EQ(Field(info.output, "Height"), 402) << info.output;
    // Centred on the 1024 x 768 screen (no window manager adds a frame here).
    EXPECT_NEAR(Field(info.output, "Absolute upper-left X"), (1024 - 527) / 2, 1);
    EXPECT_NEAR(Field(info.output, "Absolute upper-left Y"), (768 - 402) / 2, 1);

    const CommandResult icon = OnDisplay(x, {"xprop", "-id", window, "_NET_WM_ICON"});
    EXPECT_EQ(icon.output.find("not found"), std::string::npos) << "the window has its icon";

    std::filesystem::create_directories(DUNVELO_ARTIFACT_DIR);
    const std::string shot = std::string(DUNVELO_ARTIFACT_DIR) + "/app-window.png";
    std::filesystem::remove(shot);
    const CommandResult grab = RunCommand({"/bin/sh", "-c",
                                           "DISPLAY='" + x.Display() + "' xwd -silent -id " +
                                               window + " | /usr/bin/convert xwd:- '" + shot + "'"},
                                          20s);
    ASSERT_EQ(grab.exitCode, 0) << grab.output;
    const CommandResult picture =
        RunCommand({"/usr/bin/identify", "-format", "%w %h %k", shot}, 20s);
    ASSERT_EQ(picture.exitCode, 0) << picture.output;
    int width = 0, height = 0, colours = 0;
    std::istringstream(picture.output) >> width >> height >> colours;
    EXPECT_EQ(width, 527);
    EXPECT_EQ(height, 402);
    EXPECT_GT(colours, 16) << "a drawn window, not a blank one (" << shot << ")";

    // Drawn, the window has not loaded the sound libraries: they wait for the
    // first alert sound. Nor has it loaded an image format plugin: its own
    // pictures and the style's group box frame are PNGs for the built-in reader.
    std::ifstream maps("/proc/" + std::to_string(app.Pid()) + "/maps");
    ASSERT_TRUE(maps.is_open());
    for (std::string line; std::getline(maps, line);) {
        for (const char* unwanted : {"/libsndfile.so", "/libasound.so", "/imageformats/"})
            EXPECT_EQ(line.find(unwanted), std::string::npos) << line;
    }

    ASSERT_EQ(OnDisplay(x, {"xdotool", "windowfocus", "--sync", window}).exitCode, 0);
    ASSERT_EQ(OnDisplay(x, {"xdotool", "key", "Return"}).exitCode, 0);
    EXPECT_EQ(app.WaitForExit(10s), 0) << "Enter closes the window and the program ends well";
}

} // namespace
