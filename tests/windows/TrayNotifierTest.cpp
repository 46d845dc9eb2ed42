// Balloons from the notification area. The shell's calls are recorded by a fake
// for what they carry; the balloon itself is shown by Wine's own notification
// area on a private Xvfb (the test runs with wine-run.sh --xvfb), where another
// process, Wine's explorer, draws it.

#include "TrayNotifier.h"
#include "WindowsCalls.h"
#include "WindowsTestTools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using namespace std::chrono_literals;

struct TShellMessage {
    DWORD Message;
    NOTIFYICONDATAW Data;
};

struct TFakeShell {
    std::vector<TShellMessage> Messages;
    bool Refusing = false;

    TShellCalls Install() {
        TShellCalls calls;
        calls.Shell_NotifyIcon = [this](DWORD message, PNOTIFYICONDATAW data) {
            TShellMessage copy{message, {}};
            std::memcpy(&copy.Data, data, std::min<std::size_t>(data->cbSize, sizeof copy.Data));
            Messages.push_back(copy);
            return Refusing ? FALSE : TRUE;
        };
        return calls;
    }
    std::vector<DWORD> Kinds() const {
        std::vector<DWORD> kinds;
        for (const auto& m : Messages)
            kinds.push_back(m.Message);
        return kinds;
    }
};

std::wstring Field(const wchar_t* text) {
    return text;
}

TEST(TrayNotifier, AddsTheIconOnceShowsEachBalloonAndRemovesTheIcon) {
    TFakeShell shell;
    TScopedCalls<TShellCalls> calls(shell.Install());
    std::vector<std::string> failures;
    const auto failed = [&](const std::string& failure) { failures.push_back(failure); };
    HWND window = nullptr;
    {
        TTrayNotifier notifier("dunvelo");
        notifier.Send("Low speed", "eth0 stayed below 100 B/s for 10 s", failed);
        notifier.Send("Low speed again", "still below", failed);
        EXPECT_THAT(failures, IsEmpty());
        ASSERT_THAT(shell.Kinds(), ElementsAre(NIM_ADD, NIM_MODIFY, NIM_MODIFY));

        const NOTIFYICONDATAW& added = shell.Messages[0].Data;
        window = added.hWnd;
        EXPECT_TRUE(IsWindow(window));
        EXPECT_FALSE(IsWindowVisible(window));
        EXPECT_EQ(shell.Messages[0].Data.cbSize, static_cast<DWORD>(NOTIFYICONDATAW_V3_SIZE));
        EXPECT_EQ(added.uID, TTrayNotifier::IconId);
        EXPECT_EQ(added.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
        EXPECT_EQ(added.uCallbackMessage, TTrayNotifier::IconMessage);
        EXPECT_NE(added.hIcon, nullptr);
        EXPECT_EQ(Field(added.szTip), L"dunvelo");

        const NOTIFYICONDATAW& balloon = shell.Messages[1].Data;
        EXPECT_EQ(balloon.hWnd, window);
        EXPECT_EQ(balloon.uID, TTrayNotifier::IconId);
        EXPECT_EQ(balloon.uFlags, static_cast<UINT>(NIF_INFO));
        EXPECT_EQ(balloon.dwInfoFlags, static_cast<DWORD>(NIIF_INFO | NIIF_NOSOUND));
        EXPECT_EQ(Field(balloon.szInfoTitle), L"Low speed");
        EXPECT_EQ(Field(balloon.szInfo), L"eth0 stayed below 100 B/s for 10 s");
        EXPECT_EQ(Field(shell.Messages[2].Data.szInfo), L"still below");
    }
    ASSERT_THAT(shell.Kinds(), ElementsAre(NIM_ADD, NIM_MODIFY, NIM_MODIFY, NIM_DELETE));
    EXPECT_EQ(shell.Messages[3].Data.hWnd, window);
    EXPECT_EQ(shell.Messages[3].Data.uID, TTrayNotifier::IconId);
    EXPECT_FALSE(IsWindow(window));
}

// What the balloon's fixed fields hold: UTF-8 turned into UTF-16, and text that
// does not fit cut where a character ends, with "…".
TEST(TrayNotifier, FitsTheTextsIntoTheBalloon) {
    const std::string longBody(300, 'x');
    // 62 units, then a character of two units that no longer fits whole.
    const std::string longTitle = std::string(62, 't') + "\xf0\x9f\x94\x94";
    struct TCase {
        const char* Name;
        std::string Summary, Body;
        std::wstring Title, Text;
    };
    const TCase cases[] = {
        {"plain", "Low speed", "Below 1.00 KB/s", L"Low speed", L"Below 1.00 KB/s"},
        {"non-ASCII", "Langsam \xe2\x80\x93 \xc3\xbc", "Unter 1,00 KB/s \xe2\x82\xac",
         L"Langsam \u2013 \u00fc", L"Unter 1,00 KB/s \u20ac"},
        {"long body", "Low speed", longBody, L"Low speed", std::wstring(254, L'x') + L"\u2026"},
        {"long title", longTitle, "b", std::wstring(62, L't') + L"\u2026", L"b"},
        // An empty text would take the balloon away: the summary becomes the text.
        {"summary only", "Low speed", "", L"", L"Low speed"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeShell shell;
        TScopedCalls<TShellCalls> calls(shell.Install());
        TTrayNotifier notifier("dunvelo");
        notifier.Send(c.Summary, c.Body, {});
        ASSERT_EQ(shell.Messages.size(), 2u);
        EXPECT_EQ(Field(shell.Messages[1].Data.szInfoTitle), c.Title);
        EXPECT_EQ(Field(shell.Messages[1].Data.szInfo), c.Text);
    }
}

TEST(TrayNotifier, WithoutANotificationAreaSaysSoAndTriesAgainNextTime) {
    TFakeShell shell;
    shell.Refusing = true;
    TScopedCalls<TShellCalls> calls(shell.Install());
    std::vector<std::string> failures;
    {
        TTrayNotifier notifier("dunvelo");
        notifier.Send("Low speed", "below", [&](const std::string& f) { failures.push_back(f); });
        shell.Refusing = false;
        notifier.Send("Low speed", "below", [&](const std::string& f) { failures.push_back(f); });
    }
    EXPECT_THAT(failures, ElementsAre("No desktop notification shown: the notification area is "
                                      "not available"));
    // The icon that was never added is not removed.
    EXPECT_THAT(shell.Kinds(), ElementsAre(NIM_ADD, NIM_ADD, NIM_MODIFY, NIM_DELETE));
}

// The hidden window hears the icon and the taskbar: a click on the balloon or
// the icon activates, and a restarted taskbar gets the icon again.
TEST(TrayNotifier, ClicksActivateAndARestartedTaskbarGetsTheIconAgain) {
    TFakeShell shell;
    TScopedCalls<TShellCalls> calls(shell.Install());
    TTrayNotifier notifier("dunvelo");
    int activated = 0;
    notifier.OnActivate([&] { ++activated; });
    notifier.Send("Low speed", "below", {});
    ASSERT_FALSE(shell.Messages.empty());
    const HWND window = shell.Messages[0].Data.hWnd;

    const auto icon = [&](UINT event) {
        SendMessageW(window, TTrayNotifier::IconMessage, TTrayNotifier::IconId, event);
    };
    icon(WM_MOUSEMOVE);
    EXPECT_EQ(activated, 0);
    icon(NIN_BALLOONUSERCLICK);
    icon(WM_LBUTTONUP);
    EXPECT_EQ(activated, 2);

    SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_THAT(shell.Kinds(), ElementsAre(NIM_ADD, NIM_MODIFY, NIM_ADD));
}

struct TWindowSearch {
    const wchar_t* ClassName;
    std::vector<std::wstring> Texts;
};

BOOL CALLBACK CollectText(HWND window, LPARAM parameter) {
    auto& search = *reinterpret_cast<TWindowSearch*>(parameter);
    wchar_t name[64];
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() || !IsWindowVisible(window) ||
        GetClassNameW(window, name, 64) == 0 || std::wstring(name) != search.ClassName)
        return TRUE;
    wchar_t text[512] = {};
    DWORD_PTR length = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                        2000, &length);
    search.Texts.emplace_back(text);
    return TRUE;
}

// The texts of the visible windows of other processes whose class is className
// (WM_GETTEXT crosses processes).
std::vector<std::wstring> VisibleTextsOf(const wchar_t* className) {
    TWindowSearch search{className, {}};
    EnumWindows(CollectText, reinterpret_cast<LPARAM>(&search));
    return search.Texts;
}

// Keeps this thread's messages moving while waiting, as the program's message
// loop would.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return WaitFor(
        [&] {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            return done();
        },
        limit);
}

TEST(TrayNotifier, TheSystemsNotificationAreaShowsTheBalloon) {
    const std::wstring body =
        L"eth0 stayed below 100 B/s for 10 s (" + std::to_wstring(GetCurrentProcessId()) + L")";
    std::vector<std::string> failures;
    {
        TTrayNotifier notifier("dunvelo");
        notifier.Send("Low speed",
                      "eth0 stayed below 100 B/s for 10 s (" +
                          std::to_string(GetCurrentProcessId()) + ")",
                      [&](const std::string& f) { failures.push_back(f); });
        ASSERT_THAT(failures, IsEmpty());
        // Wine shows a balloon a moment after it was asked for.
        EXPECT_TRUE(PumpUntil(
            [&] {
                const auto texts = VisibleTextsOf(L"tooltips_class32");
                return std::find(texts.begin(), texts.end(), body) != texts.end();
            },
            20s));
    }
    // With the notifier gone, its balloon goes too, long before it would time
    // out by itself (10 s at least): nothing of it stays on the screen.
    EXPECT_TRUE(PumpUntil(
        [&] {
            const auto texts = VisibleTextsOf(L"tooltips_class32");
            return std::find(texts.begin(), texts.end(), body) == texts.end();
        },
        5s));
}

} // namespace
