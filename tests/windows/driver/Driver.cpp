// Drives the Windows window from outside, as a user and a screen reader do:
// it finds the window by its class, its controls by their identifiers
// (win/ControlIds.h), reads them with WM_GETTEXT and the list-box messages,
// presses buttons with BM_CLICK, picks an interface as the list box's own
// selection change does, and clicks and types with real input (SendInput).
//
//   dunvelo_test_driver COMMAND ARGS...   one command; its answer on standard
//                                         output, exit status 1 when it failed
//   dunvelo_test_driver                   commands from standard input, one a
//                                         line; each answer is its lines, each
//                                         starting "= ", then "ok" or
//                                         "error: WHY"
//
// Commands (IDs are numbers or names from ControlIds.h, e.g. idEdit1; every
// wait is bounded by its SECONDS):
//
//   launch FOLDER PROGRAM [ARGS...]   start PROGRAM in the working folder FOLDER
//   wait-window SECONDS               until a "TMainForm" window is up
//   text ID                           the control's text
//   items ID                          a list box's items, one a line
//   controls                          every control: its identifier, class,
//                                     whether it shows, its text, and a list
//                                     box's count of items
//   pick CAPTION [SECONDS]            select the interface list's item whose
//                                     text is CAPTION, spaces aside, once listed
//                                     (within 20 s unless told)
//   click ID                          press a button (BM_CLICK)
//   press ID                          a real left click in the control's middle
//   type ID TEXT                      a real click into the control, its text
//                                     selected with the keys, then TEXT typed
//   wait-text ID SUBSTRING SECONDS    until the control's text holds SUBSTRING
//   wait-log SUBSTRING SECONDS        until a line of the event log holds it: its
//                                     list box's items, or the lines of the
//                                     box's text where the items give none
//   wait-events-file SUBSTRING SECONDS
//                                     until a line of the events file the
//                                     program keeps (%LOCALAPPDATA%) holds it
//   close SECONDS                     close the window; wait for the program
//   quit                              (standard input only) end the driver
//
// A program it launched and that still runs when the driver ends is ended.

#include "ControlIds.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct TFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

#define DUNVELO_CONTROL(name) {#name, name}
const struct {
    const char* Name;
    int Id;
} ControlNames[] = {
    DUNVELO_CONTROL(idListBox1),     DUNVELO_CONTROL(idLabel5),
    DUNVELO_CONTROL(idEdit1),        DUNVELO_CONTROL(idcheckbox2),
    DUNVELO_CONTROL(idMemo1),        DUNVELO_CONTROL(idLabel1),
    DUNVELO_CONTROL(idLowSpeed),     DUNVELO_CONTROL(idud1),
    DUNVELO_CONTROL(idsamplespeed),  DUNVELO_CONTROL(idud2),
    DUNVELO_CONTROL(idcheckbox3),    DUNVELO_CONTROL(idcbAction),
    DUNVELO_CONTROL(idButton1),      DUNVELO_CONTROL(idCancelButton),
    DUNVELO_CONTROL(idDetails),      DUNVELO_CONTROL(idExitButton),
    DUNVELO_CONTROL(idcbWaitForDownload),
    DUNVELO_CONTROL(idpc),           DUNVELO_CONTROL(idTrafficTabs),
    DUNVELO_CONTROL(idledOctInSec),  DUNVELO_CONTROL(idStatusText),
    DUNVELO_CONTROL(idFreezeButton), DUNVELO_CONTROL(idUnFreezeButton),
    DUNVELO_CONTROL(idcbOnTop),      DUNVELO_CONTROL(idSpeedGraph),
};
#undef DUNVELO_CONTROL

std::wstring Wide(const std::string& text) {
    if (text.empty())
        return {};
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), length);
    return wide;
}

std::string Utf8(const std::wstring& text) {
    if (text.empty())
        return {};
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), narrow.data(), length, nullptr,
                          nullptr);
    return narrow;
}

int ControlId(const std::string& name) {
    for (const auto& control : ControlNames)
        if (name == control.Name)
            return control.Id;
    char* end = nullptr;
    const long id = std::strtol(name.c_str(), &end, 10);
    if (name.empty() || *end != '\0' || id <= 0)
        throw TFailure("unknown control " + name);
    return static_cast<int>(id);
}

double Seconds(const std::string& text) {
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || seconds < 0 || seconds > 3600)
        throw TFailure("not a number of seconds from 0 to 3600: " + text);
    return seconds;
}

// Polls done() every 50 ms until it holds or the seconds have passed.
template <class F> bool WaitUntil(double seconds, F done) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (done())
            return true;
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// A message to another process's window, bounded: a hung window fails the
// command instead of the driver.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    if (!::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result))
        throw TFailure("the window did not answer message " + std::to_string(message));
    return static_cast<LRESULT>(result);
}

class TDriver {
public:
    ~TDriver() {
        if (Program) {
            if (::WaitForSingleObject(Program, 0) == WAIT_TIMEOUT) {
                ::TerminateProcess(Program, 1);
                ::WaitForSingleObject(Program, 5000);
            }
            ::CloseHandle(Program);
        }
    }

    std::vector<std::string> Run(const std::vector<std::string>& words) {
        const std::string& command = words.at(0);
        const auto need = [&](std::size_t count) {
            if (words.size() < count + 1)
                throw TFailure(command + " needs " + std::to_string(count) + " argument(s)");
        };
        if (command == "launch") {
            need(2);
            Launch(words[1], std::vector<std::string>(words.begin() + 2, words.end()));
            return {};
        }
        if (command == "wait-window") {
            need(1);
            const double seconds = Seconds(words[1]);
            if (!WaitUntil(seconds, [&] { return FindMain() != nullptr; }))
                throw TFailure("no TMainForm window within " + words[1] + " s");
            return {Text(Main)};
        }
        if (command == "text") {
            need(1);
            return {Text(Control(words[1]))};
        }
        if (command == "items") {
            need(1);
            return Items(Control(words[1]));
        }
        if (command == "controls")
            return Controls();
        if (command == "pick") {
            need(1);
            Pick(words[1], words.size() > 2 ? Seconds(words[2]) : 20);
            return {};
        }
        if (command == "click") {
            need(1);
            Send(Control(words[1]), BM_CLICK, 0, 0);
            return {};
        }
        if (command == "press") {
            need(1);
            RealClick(Control(words[1]));
            return {};
        }
        if (command == "type") {
            need(2);
            Type(Control(words[1]), words[2]);
            return {};
        }
        if (command == "wait-text") {
            need(3);
            const HWND control = Control(words[1]);
            std::string last;
            if (!WaitUntil(Seconds(words[3]), [&] {
                    last = Text(control);
                    return last.find(words[2]) != std::string::npos;
                }))
                throw TFailure(words[1] + " shows \"" + last + "\", not \"" + words[2] +
                               "\", after " + words[3] + " s");
            return {last};
        }
        if (command == "wait-log") {
            need(2);
            const HWND log = Control("idMemo1");
            std::string found;
            std::vector<std::string> lines;
            if (!WaitUntil(Seconds(words[2]), [&] {
                    lines = LogLines(log);
                    for (const std::string& line : lines)
                        if (line.find(words[1]) != std::string::npos) {
                            found = line;
                            return true;
                        }
                    return false;
                })) {
                std::string why = "no line of the event log holds \"" + words[1] + "\" after " +
                                  words[2] + " s; it has " + std::to_string(lines.size()) +
                                  " lines";
                if (!lines.empty())
                    why += ", the last read as \"" + Printable(lines.back()) + "\"";
                const LONG_PTR style = ::GetWindowLongPtrW(log, GWL_STYLE);
                if ((style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0 &&
                    (style & LBS_HASSTRINGS) == 0)
                    why += " (an owner-drawn list box without LBS_HASSTRINGS: another process "
                           "gets no text through LB_GETTEXT, and the box answers WM_GETTEXT "
                           "with none)";
                throw TFailure(why);
            }
            return {found};
        }
        if (command == "wait-events-file") {
            need(2);
            return {WaitEventsFile(words[1], Seconds(words[2]))};
        }
        if (command == "close") {
            need(1);
            Close(Seconds(words[1]));
            return {};
        }
        throw TFailure("unknown command " + command);
    }

private:
    HWND Main = nullptr;
    HANDLE Program = nullptr;
    DWORD ProgramId = 0;

    // The program's main window: the one it launched, else any.
    HWND FindMain() {
        if (Main && ::IsWindow(Main))
            return Main;
        Main = nullptr;
        HWND window = nullptr;
        while ((window = ::FindWindowExW(nullptr, window, L"TMainForm", nullptr)) != nullptr) {
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (ProgramId == 0 || owner == ProgramId) {
                Main = window;
                break;
            }
        }
        return Main;
    }

    HWND Control(const std::string& name) {
        if (!FindMain())
            throw TFailure("no TMainForm window");
        const HWND control = ::GetDlgItem(Main, ControlId(name));
        if (!control)
            throw TFailure("the window has no control " + name);
        return control;
    }

    static std::string Text(HWND window) {
        const auto length = Send(window, WM_GETTEXTLENGTH, 0, 0);
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        const auto copied = Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<std::size_t>(copied));
        return Utf8(text);
    }

    static std::vector<std::string> Items(HWND list) {
        const auto count = Send(list, LB_GETCOUNT, 0, 0);
        if (count == LB_ERR)
            throw TFailure("not a list box");
        std::vector<std::string> items;
        for (LRESULT i = 0; i < count; ++i) {
            const auto length = Send(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
            if (length == LB_ERR)
                throw TFailure("the list box gives no text for item " + std::to_string(i) + " of " +
                               std::to_string(count) + " (LB_GETTEXTLEN)");
            std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
            const auto copied = Send(list, LB_GETTEXT, static_cast<WPARAM>(i),
                                     reinterpret_cast<LPARAM>(text.data()));
            if (copied == LB_ERR)
                throw TFailure("the list box gives no text for item " + std::to_string(i));
            text.resize(static_cast<std::size_t>(copied));
            items.push_back(Utf8(text));
        }
        return items;
    }

    static BOOL CALLBACK AddChild(HWND child, LPARAM found) {
        reinterpret_cast<std::vector<HWND>*>(found)->push_back(child);
        return TRUE;
    }

    std::vector<std::string> Controls() {
        if (!FindMain())
            throw TFailure("no TMainForm window");
        std::vector<HWND> children;
        ::EnumChildWindows(Main, AddChild, reinterpret_cast<LPARAM>(&children));
        std::vector<std::string> lines;
        for (const HWND child : children) {
            wchar_t className[64] = {};
            ::GetClassNameW(child, className, 64);
            std::string line = std::to_string(::GetDlgCtrlID(child)) + " " + Utf8(className) +
                               (::IsWindowVisible(child) ? " shown" : " hidden") + " \"" +
                               Text(child) + "\"";
            if (::_wcsicmp(className, L"ListBox") == 0)
                line += " items " + std::to_string(Send(child, LB_GETCOUNT, 0, 0));
            lines.push_back(line);
        }
        return lines;
    }

    // The event log's lines: a list box's items, or, where those give no
    // text to another process (an owner-drawn list box without strings gives
    // only its items' data), the lines of the box's own text (WM_GETTEXT),
    // which the window may answer with them.
    static std::vector<std::string> LogLines(HWND log) {
        std::vector<std::string> lines = Items(log);
        const std::string text = Text(log);
        if (text.empty())
            return lines;
        std::vector<std::string> told;
        std::string::size_type start = 0;
        while (start <= text.size()) {
            auto end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            told.push_back(line);
            start = end + 1;
        }
        lines.insert(lines.end(), told.begin(), told.end());
        return lines;
    }

    // Control characters and bytes outside ASCII as \xNN, for messages.
    static std::string Printable(const std::string& text) {
        std::string shown;
        for (const unsigned char c : text) {
            if (c >= 0x20 && c < 0x7F) {
                shown += static_cast<char>(c);
            } else {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
                shown += escaped;
            }
        }
        return shown;
    }

    // The events file the program keeps beside its window's log, in this
    // prefix's %LOCALAPPDATA%.
    static std::string WaitEventsFile(const std::string& substring, double seconds) {
        const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
        if (!local || !*local)
            throw TFailure("no %LOCALAPPDATA%");
        const std::wstring path = std::wstring(local) + L"\\dunvelo\\events.log";
        std::string found;
        const bool held = WaitUntil(seconds, [&] {
            const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                              nullptr, OPEN_EXISTING, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE)
                return false;
            std::string text;
            char buffer[65536];
            DWORD read = 0;
            while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
                text.append(buffer, read);
            ::CloseHandle(file);
            const auto at = text.find(substring);
            if (at == std::string::npos)
                return false;
            const auto start = text.rfind('\n', at);
            const auto end = text.find('\n', at);
            found = text.substr(start == std::string::npos ? 0 : start + 1,
                                end == std::string::npos ? std::string::npos
                                                         : end - (start == std::string::npos ? 0 : start + 1));
            return true;
        });
        if (!held)
            throw TFailure("no line of " + Utf8(path) + " holds \"" + substring + "\" after " +
                           std::to_string(seconds) + " s");
        return found;
    }

    static std::string WithoutSpaces(const std::string& text) {
        std::string kept;
        for (const char c : text)
            if (c != ' ')
                kept += c;
        return kept;
    }

    void Pick(const std::string& caption, double seconds) {
        const HWND list = Control("idListBox1");
        int row = -1;
        std::vector<std::string> seen;
        WaitUntil(seconds, [&] {
            seen = Items(list);
            for (std::size_t i = 0; i < seen.size(); ++i)
                if (WithoutSpaces(seen[i]) == WithoutSpaces(caption))
                    row = static_cast<int>(i);
            return row >= 0;
        });
        if (row < 0) {
            std::string listed;
            for (const auto& item : seen)
                listed += " \"" + item + "\"";
            throw TFailure("no item \"" + caption + "\" in the interface list; it holds" +
                           (listed.empty() ? " nothing" : listed));
        }
        // As a click on the item does: the selection, then the list box's
        // notification to the window.
        Send(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
        Send(Main, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(list), LBN_SELCHANGE),
             reinterpret_cast<LPARAM>(list));
        if (Send(list, LB_GETCURSEL, 0, 0) != row)
            throw TFailure("the item \"" + caption + "\" did not stay selected");
    }

    void Foreground() {
        ::ShowWindow(Main, SW_RESTORE);
        ::SetForegroundWindow(Main);
        WaitUntil(2, [&] { return ::GetForegroundWindow() == Main; });
    }

    static void Input(std::vector<INPUT> inputs) {
        const UINT sent = ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
        if (sent != inputs.size())
            throw TFailure("SendInput sent " + std::to_string(sent) + " of " +
                           std::to_string(inputs.size()) + " events");
    }

    void RealClick(HWND control) {
        if (!::IsWindowVisible(control) || !::IsWindowEnabled(control))
            throw TFailure("the control is hidden or disabled");
        Foreground();
        RECT box{};
        ::GetWindowRect(control, &box);
        const int x = (box.left + box.right) / 2;
        const int y = (box.top + box.bottom) / 2;
        const int width = ::GetSystemMetrics(SM_CXSCREEN);
        const int height = ::GetSystemMetrics(SM_CYSCREEN);
        INPUT move{};
        move.type = INPUT_MOUSE;
        move.mi.dx = static_cast<LONG>((x * 65535LL + width / 2) / (width - 1));
        move.mi.dy = static_cast<LONG>((y * 65535LL + height / 2) / (height - 1));
        move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        INPUT down = move;
        down.mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
        INPUT up = move;
        up.mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
        Input({move});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Input({down});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Input({up});
        // The click is the window's once it has taken its messages.
        Send(Main, WM_NULL, 0, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    static INPUT Key(WORD key, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        return input;
    }

    void Type(HWND control, const std::string& text) {
        RealClick(control);
        // The whole text selected: Home, then Shift+End.
        Input({Key(VK_HOME, false), Key(VK_HOME, true), Key(VK_SHIFT, false), Key(VK_END, false),
               Key(VK_END, true), Key(VK_SHIFT, true)});
        std::vector<INPUT> keys;
        for (const wchar_t c : Wide(text)) {
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            input.ki.wScan = c;
            input.ki.dwFlags = KEYEVENTF_UNICODE;
            keys.push_back(input);
            input.ki.dwFlags |= KEYEVENTF_KEYUP;
            keys.push_back(input);
        }
        Input(keys);
        Send(Main, WM_NULL, 0, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::string now = Text(control);
        if (now != text)
            throw TFailure("the control shows \"" + now + "\" after typing \"" + text + "\"");
    }

    void Launch(const std::string& folder, const std::vector<std::string>& programAndArguments) {
        if (Program)
            throw TFailure("a program was launched already");
        std::wstring commandLine;
        for (const std::string& word : programAndArguments) {
            if (!commandLine.empty())
                commandLine += L' ';
            commandLine += L'"' + Wide(word) + L'"';
        }
        const std::wstring directory = Wide(folder);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              directory.c_str(), &startup, &process))
            throw TFailure("cannot start " + programAndArguments.at(0) + ": error " +
                           std::to_string(::GetLastError()));
        ::CloseHandle(process.hThread);
        Program = process.hProcess;
        ProgramId = process.dwProcessId;
    }

    void Close(double seconds) {
        if (FindMain())
            ::PostMessageW(Main, WM_CLOSE, 0, 0);
        if (Program) {
            if (::WaitForSingleObject(Program, static_cast<DWORD>(seconds * 1000)) != WAIT_OBJECT_0)
                throw TFailure("the program still runs " + std::to_string(seconds) +
                               " s after its window was closed");
            DWORD status = 0;
            ::GetExitCodeProcess(Program, &status);
            ::CloseHandle(Program);
            Program = nullptr;
            if (status != 0)
                throw TFailure("the program ended with status " + std::to_string(status));
        } else if (!WaitUntil(seconds, [&] { return FindMain() == nullptr; })) {
            throw TFailure("the window is still there");
        }
    }
};

// Splits a line into words; "double quotes" keep spaces in one word.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, any = false;
    for (const char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any)
                words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any)
        words.push_back(word);
    return words;
}

} // namespace

int main(int argc, char** argv) {
    TDriver driver;
    if (argc > 1) {
        try {
            for (const std::string& line : driver.Run(std::vector<std::string>(argv + 1, argv + argc)))
                std::printf("%s\n", line.c_str());
            return 0;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "dunvelo_test_driver: %s\n", error.what());
            return 1;
        }
    }
    for (std::string line; std::getline(std::cin, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::vector<std::string> words = Words(line);
        if (words.empty())
            continue;
        if (words[0] == "quit")
            break;
        try {
            for (const std::string& answer : driver.Run(words))
                std::printf("= %s\n", answer.c_str());
            std::printf("ok\n");
        } catch (const std::exception& error) {
            std::printf("error: %s\n", error.what());
        }
        std::fflush(stdout);
    }
    return 0;
}
