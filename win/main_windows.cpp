// Start-up on Windows: the command line, the settings, the one window, and
// the message loop, as app/main.cpp does it on Linux.
#include "CommandLine.h"
#include "EventsFile.h"
#include "MainForm.h"
#include "Settings.h"
#include "StartSettings.h"
#include "WindowsText.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <exception>
#include <string>
#include <variant>
#include <vector>

namespace {

// The arguments after the program's name, as UTF-8.
std::vector<std::string> Arguments() {
    std::vector<std::string> arguments;
    int count = 0;
    if (LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i)
            arguments.push_back(Utf8(words[i]));
        LocalFree(words);
    }
    return arguments;
}

// A program of the Windows subsystem has no console of its own: --help,
// --version and a refused command line write to the console it was started
// from, or to where its output was sent; with neither, a message box shows
// the text.
void Print(const std::string& text, bool error) {
    const DWORD which = error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
    HANDLE output = GetStdHandle(which);
    DWORD mode = 0;
    // Output sent to a file or a pipe by the caller: the UTF-8 bytes as they are.
    if (output && output != INVALID_HANDLE_VALUE && !GetConsoleMode(output, &mode)) {
        DWORD written = 0;
        if (WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
            return;
    }
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
        if (console != INVALID_HANDLE_VALUE) {
            const std::wstring wide = Utf16(text);
            std::wstring lines;
            for (wchar_t c : wide) {
                if (c == L'\n')
                    lines += L'\r';
                lines += c;
            }
            DWORD written = 0;
            const BOOL done = WriteConsoleW(console, lines.c_str(),
                                            static_cast<DWORD>(lines.size()), &written, nullptr);
            CloseHandle(console);
            FreeConsole();
            if (done)
                return;
        } else {
            FreeConsole();
        }
    }
    MessageBoxW(nullptr, Utf16(text).c_str(), L"dunvelo",
                MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    TCommandLine commandLine = ParseCommandLine(Arguments());
    if (const auto* exit = std::get_if<TCommandLineExit>(&commandLine)) {
        Print(exit->Text, exit->Status != 0);
        return exit->Status;
    }
    StartOptions = std::get<TOptions>(std::move(commandLine));

    // COM for the screen reader's names and the clipboard, on the window's thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int result = 0;
    try {
        TMainForm form(instance);
        form.QuitOnDestroy = true;
        form.UseSettings(LoadStartSettings(StartOptions, DefaultSettingsPath()), StartOptions);
        form.Watch().RecordEventsTo(DefaultEventsFilePath());
        form.Show(showCommand);
        if (StartOptions.Start)
            PostMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(idButton1, BN_CLICKED),
                         reinterpret_cast<LPARAM>(form.Control(idButton1)));
        result = form.Run();
    } catch (const std::exception& error) {
        MessageBoxW(nullptr, Utf16(error.what()).c_str(), L"dunvelo", MB_OK | MB_ICONERROR);
        result = 1;
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return result;
}
