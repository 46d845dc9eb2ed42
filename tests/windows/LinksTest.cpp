// Opening addresses on Windows: the shell call as made, and the address
// arriving at the desktop. Under Wine the shell hands web addresses to
// winebrowser, which runs xdg-open; the test runner puts a fake xdg-open first
// on the path that writes what it was given to DUNVELO_OPENED_FILE.

#include "Links.h"
#include "WindowsCalls.h"
#include "WindowsTestTools.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(WindowsLinks, AsksTheShellToOpenTheAddressAsWritten) {
    struct TCall {
        HWND Parent;
        std::wstring Verb, File;
        LPCWSTR Parameters, Directory;
        INT Show;
    };
    std::vector<TCall> made;
    TShellCalls fake;
    fake.ShellExecute = [&](HWND parent, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                            LPCWSTR directory, INT show) {
        made.push_back({parent, verb, file, parameters, directory, show});
        // The shell's own failure: nothing to report, the result is not examined.
        return reinterpret_cast<HINSTANCE>(SE_ERR_NOASSOC);
    };
    TScopedCalls<TShellCalls> calls(std::move(fake));

    OpenAddress("https://example.org/download?file=b\xc3\xa4r&size=1");
    OpenAddress("mailto:someone@example.org");

    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].Parent, nullptr);
    EXPECT_EQ(made[0].Verb, L"open");
    EXPECT_EQ(made[0].File, L"https://example.org/download?file=b\u00e4r&size=1");
    EXPECT_EQ(made[0].Parameters, nullptr);
    EXPECT_EQ(made[0].Directory, nullptr);
    EXPECT_EQ(made[0].Show, SW_SHOWNORMAL);
    EXPECT_EQ(made[1].File, L"mailto:someone@example.org");
}

TEST(WindowsLinks, TheAddressReachesTheDesktop) {
    const std::string opened = Environment("DUNVELO_OPENED_FILE");
    ASSERT_FALSE(opened.empty()) << "run through CTest, which sets DUNVELO_OPENED_FILE";
    const auto file = FromUnixPath(opened);
    std::filesystem::remove(file);

    const std::string address = "https://example.org/dunvelo?from=windows&n=1";
    OpenAddress(address);

    // The shell starts the browser and returns: the address arrives a moment later.
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(file).empty(); }, 30s));
    EXPECT_EQ(ReadFile(file), address + "\n");
    std::filesystem::remove(file);
}

} // namespace
