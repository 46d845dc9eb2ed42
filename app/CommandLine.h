#pragma once

// The program's command line: what each option means, the help and version
// texts, and the one-line messages for what it refuses. Parsing prints
// nothing and exits nothing: it hands back either the options to run with or
// the text to print and the status to exit with, so main() decides and tests
// can check every case. It needs no toolkit, so it runs before any window
// exists, and the Win32 window reads its command line through the same code.

#include "AlertAction.h"
#include "SpeedUnit.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

// What the command line asks of this run. An option not given is none (or
// false): the window then keeps its stored setting.
struct TOptions {
    // -i/--interface: the interface to watch, by a name of it
    // (InterfaceAnswersTo: the kernel's on Linux; more on Windows).
    std::optional<std::string> Interface;
    // -b/--below: "Set Low Speed", in bytes per second, with the unit it was
    // given in.
    std::optional<TThreshold> Below;
    // -a/--after: "Active Alert After", in updates.
    std::optional<int> After;
    // --power-off-delay: the countdown before the alert's action, in seconds.
    std::optional<int> PowerOffDelay;
    // --action: what the alert does to the computer.
    std::optional<TAlertAction> Action;
    // --shutdown: ticks "Shutdown" for this run.
    bool Shutdown = false;
    // --wait / --no-wait: ticks or unticks "Wait for download"; the last one
    // given counts.
    std::optional<bool> Wait;
    // --log-speed: ticks "Log Current speed".
    bool LogSpeed = false;
    // --start: presses Start once the window is up.
    bool Start = false;
    // --reset-settings: the defaults instead of the stored settings.
    bool ResetSettings = false;

    bool operator==(const TOptions&) const = default;
};

// The end of a run that the command line alone decides.
struct TCommandLineExit {
    // 0 after --help or --version, whose text goes to standard output;
    // UsageExitStatus for a refused command line, whose text goes to
    // standard error.
    int Status = 0;
    // What to print, ending in a line break.
    std::string Text;

    bool operator==(const TCommandLineExit&) const = default;
};

inline constexpr int UsageExitStatus = 2;

using TCommandLine = std::variant<TOptions, TCommandLineExit>;

// Reads the arguments that follow the program's name. GNU conventions: short
// and long forms, "--below=100" and "--below 100" alike, a value that starts
// with "-" taken as the value, "--" ending the options; when an option is
// given twice, the last one counts (each value must still be valid). --help
// and --version win over everything but a value missing at the very end. Of
// several problems one is reported: a value missing at the end, else the first
// unknown option or stray argument, else the first bad value in the order given.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);
// The same for main()'s arguments; argv[0] is the program's name.
TCommandLine ParseCommandLine(int argc, const char* const* argv);

// The help text (--help prints it).
std::string HelpText();
// "dunvelo 1.0.0.0" and a line break (--version prints it).
std::string VersionText();

// What main() parsed, for the window to apply once it is up; no options until then.
extern TOptions StartOptions;
