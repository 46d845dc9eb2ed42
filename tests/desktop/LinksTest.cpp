// Opening links: under X, Qt hands the address to xdg-open. The test runs a
// private Xvfb and puts a stand-in xdg-open first on PATH that writes its
// arguments to a file (the offscreen platform opens nothing, and the real
// xdg-open would start a browser).

#include "Links.h"
#include "ChildProcess.h"
#include "TempDir.h"
#include "TestFiles.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Polls until the file holds at least `lines` lines, for at most 10 s.
std::string WaitForLines(const std::string& path, size_t lines) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::string text = ReadFile(path);
    while (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) < lines &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        text = ReadFile(path);
    }
    return text;
}

TEST(Links, AddressesAreHandedToXdgOpen) {
    TempDir dir("links");
    // Xvfb picks a free display and writes its number to the file.
    ChildProcess xvfb(
        {"/bin/sh", "-c",
         "exec /usr/bin/Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset "
         "3>\"$0\"",
         dir.File("display")},
        dir.File("xvfb.log"));
    std::string display = WaitForLines(dir.File("display"), 1);
    ASSERT_FALSE(display.empty()) << ReadFile(dir.File("xvfb.log"));
    display.pop_back();

    const std::string bin = dir.File("bin");
    std::filesystem::create_directory(bin);
    std::ofstream(bin + "/xdg-open")
        << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << dir.File("opened") << "'\n";
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    std::filesystem::create_directory(dir.File("runtime"));
    std::filesystem::permissions(dir.File("runtime"), std::filesystem::perms::owner_all);

    ::setenv("DISPLAY", (":" + display).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("PATH", (bin + ":" + std::getenv("PATH")).c_str(), 1);
    ::setenv("HOME", dir.Path().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", dir.File("runtime").c_str(), 1);
    // A dead session bus, so that nothing starts one of its own.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.File("no_session_bus")).c_str(), 1);
    ::unsetenv("BROWSER");
    ::unsetenv("DEFAULT_BROWSER");

    int argc = 1;
    char name[] = "links_test";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");

    OpenAddress("https://example.org/dunvelo/?page=1&lang=en");
    EXPECT_EQ(WaitForLines(dir.File("opened"), 1), "https://example.org/dunvelo/?page=1&lang=en\n");
    OpenAddress("mailto:someone@example.org?subject=Hello");
    EXPECT_EQ(
        WaitForLines(dir.File("opened"), 2),
        "https://example.org/dunvelo/?page=1&lang=en\nmailto:someone@example.org?subject=Hello\n");
}

} // namespace
