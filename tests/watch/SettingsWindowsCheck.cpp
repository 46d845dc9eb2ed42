// The settings and the command line as the Win32 build has them, run under
// Wine: %APPDATA% read as wide text (a folder name outside the ANSI code page
// included), the Win32 file calls for the atomic replace, reading and
// removing, and the same command-line rules as on Linux. A plain program, not
// a GoogleTest one, so that the cross build needs nothing but MinGW-w64; it
// prints each failed check and exits 1 when any failed.

#include "CommandLine.h"
#include "Settings.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

namespace fs = std::filesystem;

namespace {

int Failures = 0;

void Check(bool ok, const std::string& what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what.c_str());
        ++Failures;
    }
}

std::string Text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t Entries(const fs::path& dir) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir))
        ++count;
    return count;
}

std::string Refusal(const std::vector<std::string>& arguments) {
    const TCommandLine result = ParseCommandLine(arguments);
    const auto* exit = std::get_if<TCommandLineExit>(&result);
    return exit && exit->Status == 2 ? exit->Text : "(accepted)";
}

} // namespace

int main() {
    wchar_t temp[MAX_PATH + 1] = {};
    if (::GetTempPathW(MAX_PATH, temp) == 0) {
        std::printf("FAILED: no temporary directory\n");
        return 1;
    }
    // A user folder whose name the ANSI code page cannot spell.
    const fs::path appData = fs::path(temp) /
                             (L"dunvelo-check-" + std::to_wstring(::GetCurrentProcessId())) /
                             L"\u0416\u00fcrgen" / L"AppData" / L"Roaming";
    fs::create_directories(appData);
    ::_wputenv_s(L"APPDATA", appData.c_str());

    const auto path = DefaultSettingsPath();
    Check(path && *path == appData / L"dunvelo" / L"dunvelo.conf",
          "the settings path is %APPDATA%\\dunvelo\\dunvelo.conf: " +
              (path ? Text(*path) : "none"));
    if (!path)
        return 1;

    // Before the first save even the program's folder is missing: quietly the defaults.
    const TLoadedSettings fresh = LoadSettings(*path);
    Check(fresh.Settings == TSettings{} && fresh.Report().empty(),
          "a missing folder gives the defaults quietly: " + fresh.Report());

    TSettings changed;
    changed.LowSpeed = 700;
    changed.Interface = "Ethernet 2";
    changed.Action = TAlertAction::Suspend;
    changed.WindowX = -20;
    changed.WindowY = 30;
    const auto saved = SaveSettings(changed, *path);
    Check(!saved, "the first save: " + saved.value_or(""));
    const TLoadedSettings loaded = LoadSettings(*path);
    Check(loaded.Settings == changed && loaded.Report().empty(),
          "what was saved loads back: " + loaded.Report());

    // A second save replaces the file, and leaves no temporary file behind.
    const auto again = SaveSettings(TSettings{}, *path);
    Check(!again, "a save over the old file: " + again.value_or(""));
    Check(LoadSettings(*path).Settings == TSettings{}, "the second save replaced the first");
    Check(Entries(path->parent_path()) == 1, "no temporary file is left");

    // A directory where the file should be: the save fails, says why, and
    // takes its temporary file away.
    const fs::path taken = appData / L"taken" / L"dunvelo.conf";
    fs::create_directories(taken / L"inside");
    const auto blocked = SaveSettings(changed, taken);
    Check(blocked && blocked->find("cannot save the settings to " + Text(taken)) == 0,
          "a directory in the way fails the save: " + blocked.value_or("(saved)"));
    Check(Entries(taken.parent_path()) == 1, "the failed save left no temporary file");

    // A file where the folder should be.
    { std::ofstream(appData / L"file") << "not a folder"; }
    const auto noFolder = SaveSettings(changed, appData / L"file" / L"dunvelo.conf");
    Check(noFolder.has_value(), "a file in place of the folder fails the save");
    Check(Contents(appData / L"file") == "not a folder", "the file in the way is untouched");

    // A file past the read limit is read up to it and reported.
    {
        std::ofstream(appData / L"big.conf", std::ios::binary) << "[dunvelo]\nLowSpeed=500\n"
                                                               << std::string(100000, '#');
    }
    const TLoadedSettings big = LoadSettings(appData / L"big.conf");
    Check(big.Settings.LowSpeed == 500 &&
              big.Report().find("the file is too large") != std::string::npos,
          "a big file is read up to the limit: " + big.Report());

    Check(!RemoveSettings(*path) && !fs::exists(*path), "removing the file");
    Check(!RemoveSettings(*path), "removing a missing file is no failure");

    Check(Refusal({"--below", "12345"}) ==
              "dunvelo: --below 12345: must be 0 to 10000 in steps of 100\n",
          "a bad value: " + Refusal({"--below", "12345"}));
    // CLI11 takes "/below" as an option on Windows unless told otherwise.
    Check(Refusal({"/below", "100"}) == "dunvelo: /below: unexpected argument\n",
          "no Windows-style options: " + Refusal({"/below", "100"}));

    std::error_code ignored;
    fs::remove_all(appData.parent_path().parent_path().parent_path(), ignored);
    std::printf("%d failed\n", Failures);
    return Failures == 0 ? 0 : 1;
}
