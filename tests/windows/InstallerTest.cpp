// The installer as a user runs it unattended: `setup.exe /S /D=folder` puts
// the program and its alert sound into the folder, an entry for the program
// into the Start menu and the uninstaller's record into the registry; the
// uninstaller, run the same way, takes every one of them away again. It runs
// in a Wine prefix of its own, which goes after the test.
//
// DUNVELO_INSTALLER names the installer (a path of the Linux side).

#include "WindowsTestTools.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const wchar_t* const UninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\dunvelo";

// Runs a command line and waits for its process at most limit; its exit
// status, or -1 when it did not end in time (it is then ended).
int RunCommand(std::wstring commandLine, std::chrono::milliseconds limit) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &process)) {
        ADD_FAILURE() << "cannot start the command, error " << ::GetLastError();
        return -1;
    }
    DWORD status = static_cast<DWORD>(-1);
    if (::WaitForSingleObject(process.hProcess, static_cast<DWORD>(limit.count())) ==
        WAIT_OBJECT_0) {
        ::GetExitCodeProcess(process.hProcess, &status);
    } else {
        ::TerminateProcess(process.hProcess, 1);
        ::WaitForSingleObject(process.hProcess, 5000);
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return static_cast<int>(status);
}

// The "Programs" folder of the Start menu: all users' when the installer ran
// as an administrator (as under Wine), else the user's own.
fs::path StartMenuPrograms(int folder) {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, path)))
        return {};
    return path;
}

fs::path ShortcutFolder() {
    for (const int folder : {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS}) {
        const fs::path programs = StartMenuPrograms(folder);
        if (!programs.empty() && fs::exists(programs / L"dunvelo" / L"dunvelo.lnk"))
            return programs / L"dunvelo";
    }
    return {};
}

// What a shortcut starts.
fs::path ShortcutTarget(const fs::path& link) {
    IShellLinkW* shellLink = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&shellLink))))
        return {};
    fs::path target;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        wchar_t path[MAX_PATH] = {};
        if (SUCCEEDED(file->Load(link.c_str(), STGM_READ)) &&
            SUCCEEDED(shellLink->GetPath(path, MAX_PATH, nullptr, 0)))
            target = path;
        file->Release();
    }
    shellLink->Release();
    return target;
}

// The uninstaller's record, in the registry's view of the installer's own
// width: a 64-bit installer writes the 64-bit view, a 32-bit one the 32-bit
// view (the same as this test's when it is 32-bit too).
bool UninstallRecorded() {
    const REGSAM view = DUNVELO_INSTALLER_BITS == 64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
    for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(root, UninstallKey, 0, KEY_READ | view, &key) == ERROR_SUCCESS) {
            ::RegCloseKey(key);
            return true;
        }
    }
    return false;
}

// The Program Files folder a program of this test's width sees: the 64-bit
// one for the 64-bit build, the only one on 32-bit Windows for the 32-bit
// build.
fs::path ProgramFiles() {
    wchar_t* path = nullptr;
    fs::path folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, &path)))
        folder = path;
    ::CoTaskMemFree(path);
    return folder;
}

std::wstring Wide(const fs::path& path) { return path.wstring(); }

class Installer : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string installer = Environment("DUNVELO_INSTALLER");
        ASSERT_FALSE(installer.empty()) << "DUNVELO_INSTALLER names no installer";
        Setup = FromUnixPath(installer);
        ASSERT_TRUE(fs::exists(Setup)) << Setup.string() << " is missing: build the package target";
        ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        ASSERT_FALSE(UninstallRecorded()) << "the prefix already has dunvelo installed";
    }
    void TearDown() override { ::CoUninitialize(); }

    // Installs with the options given, finds every piece where it belongs in
    // folder, uninstalls, and finds every piece gone again.
    void InstallAndUninstall(const std::wstring& options, const fs::path& folder) {
        ASSERT_FALSE(fs::exists(folder));
        ASSERT_EQ(RunCommand(L"\"" + Wide(Setup) + L"\" /S" + options, 120s), 0);
        EXPECT_TRUE(fs::is_regular_file(folder / L"dunvelo.exe"));
        EXPECT_TRUE(fs::is_regular_file(folder / L"alert.wav"));
        const fs::path uninstaller = folder / L"Uninstall.exe";
        ASSERT_TRUE(fs::is_regular_file(uninstaller));
        EXPECT_TRUE(UninstallRecorded());
        // The sound is the one the program ships with.
        EXPECT_EQ(ReadFile(folder / L"alert.wav"), ReadFile(FromUnixPath(DUNVELO_ALERT_WAV)));

        const fs::path menu = ShortcutFolder();
        ASSERT_FALSE(menu.empty()) << "no Start-menu entry dunvelo\\dunvelo.lnk";
        EXPECT_TRUE(fs::equivalent(ShortcutTarget(menu / L"dunvelo.lnk"), folder / L"dunvelo.exe"))
            << ShortcutTarget(menu / L"dunvelo.lnk").string();

        // The uninstaller copies itself away and runs from there, so that it
        // can remove itself and the folder: its own process ends at once, and
        // the test waits, bounded, for what it removes.
        ASSERT_EQ(RunCommand(L"\"" + Wide(uninstaller) + L"\" /S", 60s), 0);
        EXPECT_TRUE(WaitFor([&] { return !fs::exists(folder) && !fs::exists(menu); }, 60s))
            << "still there: " << (fs::exists(folder / L"dunvelo.exe") ? "dunvelo.exe " : "")
            << (fs::exists(folder / L"alert.wav") ? "alert.wav " : "")
            << (fs::exists(uninstaller) ? "Uninstall.exe " : "")
            << (fs::exists(folder) ? "the folder " : "")
            << (fs::exists(menu / L"dunvelo.lnk") ? "the shortcut " : "")
            << (fs::exists(menu) ? "the Start-menu folder" : "");
        EXPECT_TRUE(WaitFor([] { return !UninstallRecorded(); }, 10s));
    }

    fs::path Setup;
};

// /D= comes last and unquoted, spaces and all.
TEST_F(Installer, InstallsIntoTheFolderGivenAndUninstallsEverything) {
    const fs::path folder = L"C:\\dunvelo installed " + std::to_wstring(::GetCurrentProcessId());
    InstallAndUninstall(L" /D=" + Wide(folder), folder);
}

// Without /D=, the Program Files of the installer's own width: the 64-bit
// installer's program is not put among the 32-bit programs.
TEST_F(Installer, InstallsIntoProgramFilesOfItsOwnWidthByDefault) {
    const fs::path programFiles = ProgramFiles();
    ASSERT_FALSE(programFiles.empty());
    EXPECT_EQ(programFiles.filename().wstring().find(L"(x86)"), std::wstring::npos)
        << programFiles.string();
    InstallAndUninstall(L"", programFiles / L"dunvelo");
}

} // namespace
