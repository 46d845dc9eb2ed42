// The command line, read with CLI11. CLI11 splits the arguments into options
// and values the GNU way; the rules of each value and every message are the
// program's own, taken from the settings' rules (Settings.h), so the command
// line and the settings file refuse the same values in the same words.

#include "CommandLine.h"

#include "IPHelper.h"
#include "Settings.h"
#include "version.h"

#include <CLI/CLI.hpp>

#include <cstddef>
#include <map>
#include <string_view>

TOptions StartOptions;

namespace {

constexpr std::string_view ProgramName = "dunvelo";
// Where the help text's descriptions start, and where its lines end.
constexpr std::size_t HelpColumn = 27;
constexpr std::size_t HelpWidth = 79;

struct TOptionRow {
    std::string_view Short; // without its "-"; empty when there is none
    std::string_view Long;  // without its "--"
    std::string_view Value; // the value's name in the help; empty for a flag
    std::string Help;
};

std::vector<TOptionRow> OptionRows() {
    return {
        {"h", "help", "", "print this help and exit"},
        {"", "version", "", "print the name and version and exit"},
        {"i", "interface", "NAME",
         "watch the interface called NAME: " + std::string(InterfaceNamesInWords())},
        {"b", "below", "SPEED",
         "\"Set Low Speed\": the threshold, in bytes per second (" + RangeText(LowSpeedRange) +
             "), or in kilobytes or megabytes per second with K or M after the number (50K, "
             "2M; 0K to 10000K, 0M to 1000M; 1K = 1024 bytes)"},
        {"a", "after", "UPDATES",
         "\"Active Alert After\": how many updates in a row must stay below it, " +
             RangeText(AlertAfterRange)},
        {"", "shutdown", "", "tick \"Shutdown\": the alert acts on the computer"},
        {"", "wait", "",
         "tick \"Wait for download\" (the default): the count begins only once the "
         "download has started, so no alert comes before it"},
        {"", "no-wait", "", "untick \"Wait for download\": the count begins at Start"},
        {"", "action", "ACTION",
         "what \"Shutdown\" does: poweroff, suspend or hibernate (default poweroff)"},
        {"", "power-off-delay", "SECONDS",
         "the countdown before that action, " + RangeText(PowerOffDelayRange) +
             " (default 60; 0 acts at once)"},
        {"", "log-speed", "", "tick \"Log Current speed\": log every second's speed"},
        {"", "start", "", "press Start once the window is up"},
        {"", "reset-settings", "", "remove the kept settings and start from the defaults"},
    };
}

// Appends text to out, broken into lines at spaces; every line but the first
// starts at column indent.
void AppendWrapped(std::string& out, std::string_view text, std::size_t column,
                   std::size_t indent) {
    while (!text.empty()) {
        std::size_t take = text.size();
        if (column + take > HelpWidth) {
            const std::size_t room = HelpWidth > column ? HelpWidth - column : 0;
            const std::size_t space = text.rfind(' ', room);
            take = space == std::string_view::npos || space == 0 ? text.find(' ') : space;
            if (take == std::string_view::npos)
                take = text.size();
        }
        out.append(text.substr(0, take));
        text.remove_prefix(take);
        if (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        if (!text.empty()) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
        }
    }
}

// A value as messages show it: control characters escaped, and quoted when
// it is empty or holds blanks, so the message stays one readable line.
std::string Shown(std::string_view value) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string shown;
    bool quote = value.empty();
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            shown += "\\x";
            shown += Hex[byte >> 4];
            shown += Hex[byte & 0xF];
        } else {
            quote = quote || c == ' ';
            shown += c;
        }
    }
    return quote ? "'" + shown + "'" : shown;
}

TCommandLineExit Refused(const std::string& what) {
    return {UsageExitStatus, std::string(ProgramName) + ": " + what + "\n"};
}

// Takes one value of an option into the options; the message when it breaks
// the option's rule.
std::optional<std::string> Take(TOptions& options, std::string_view name,
                                const std::string& value) {
    const auto number = [&](std::optional<int>& target,
                            TIntRange range) -> std::optional<std::string> {
        if (const auto parsed = ParseInRange(value, range)) {
            target = parsed;
            return std::nullopt;
        }
        return RangeRule(range);
    };
    if (name == "interface") {
        if (!IsValidInterfaceName(value))
            return std::string(InterfaceNameRule);
        options.Interface = value;
        return std::nullopt;
    }
    if (name == "below") {
        options.Below = ParseThreshold(value);
        if (!options.Below)
            return std::string(ThresholdRule);
        return std::nullopt;
    }
    if (name == "after")
        return number(options.After, AlertAfterRange);
    if (name == "power-off-delay")
        return number(options.PowerOffDelay, PowerOffDelayRange);
    if (name == "action") {
        options.Action = AlertActionNamed(value);
        if (!options.Action)
            return std::string(PowerActionRule);
        return std::nullopt;
    }
    return std::nullopt;
}

void SetFlag(TOptions& options, std::string_view name) {
    if (name == "shutdown")
        options.Shutdown = true;
    else if (name == "wait")
        options.Wait = true;
    else if (name == "no-wait")
        options.Wait = false;
    else if (name == "log-speed")
        options.LogSpeed = true;
    else if (name == "start")
        options.Start = true;
    else if (name == "reset-settings")
        options.ResetSettings = true;
}

// The message for an argument CLI11 did not take: an unknown option (named
// without any "=value"), or a stray argument.
std::string Stray(const std::string& argument, bool afterMark) {
    if (afterMark || argument.size() < 2 || argument.front() != '-')
        return Shown(argument) + ": unexpected argument";
    if (argument[1] == '-')
        return Shown(argument.substr(0, argument.find('='))) + ": unknown option";
    return Shown(argument.substr(0, 2)) + ": unknown option";
}

} // namespace

std::string HelpText() {
    std::string text =
        "Usage: dunvelo [OPTION]...\n"
        "Watch the traffic of the network interfaces while a download runs, and raise\n"
        "a low-speed alert (a sound, and if asked, powering the computer off) when\n"
        "the download stays slow.\n\n";
    for (const TOptionRow& row : OptionRows()) {
        std::string names = row.Short.empty() ? "      " : "  -" + std::string(row.Short) + ", ";
        names += "--" + std::string(row.Long);
        if (!row.Value.empty())
            names += " " + std::string(row.Value);
        text += names;
        if (names.size() + 1 > HelpColumn) {
            text += "\n";
            text.append(HelpColumn, ' ');
        } else {
            text.append(HelpColumn - names.size(), ' ');
        }
        AppendWrapped(text, row.Help, HelpColumn, HelpColumn);
        text += "\n";
    }
    text += "\n"
            "Settings not given here are the ones kept from the last run; the ones given\n"
            "here hold for this run only. \"Shutdown\" is never kept. The manual page\n"
            "dunvelo(1) describes the settings file.\n"
            "\n"
            "Exit status: 0 when the window is closed, 2 for a bad command line.\n";
    return text;
}

std::string VersionText() {
    return std::string(ProgramName) + " " + DUNVELO_PRODUCT_VERSION + "\n";
}

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CLI::App app;
    // The help and version flags are ours like the rest, so that their texts are.
    app.set_help_flag();
    // Unknown options and stray arguments are collected, to be refused below in
    // the program's words.
    app.allow_extras();
    // The same syntax on every platform: "/below" is no option.
    app.allow_windows_style_options(false);

    std::map<const CLI::Option*, std::string_view> names;
    const std::vector<TOptionRow> rows = OptionRows();
    for (const TOptionRow& row : rows) {
        std::string spelling = "--" + std::string(row.Long);
        if (!row.Short.empty())
            spelling = "-" + std::string(row.Short) + "," + spelling;
        CLI::Option* option = nullptr;
        if (row.Value.empty()) {
            option = app.add_flag(spelling);
        } else {
            // Every value given is kept, so that each one is checked.
            option = app.add_option(spelling)->expected(1)->multi_option_policy(
                CLI::MultiOptionPolicy::TakeAll);
        }
        names[option] = row.Long;
    }

    try {
        // CLI11 reads the arguments from the back.
        app.parse(std::vector<std::string>(arguments.rbegin(), arguments.rend()));
    } catch (const CLI::ArgumentMismatch& error) {
        // The one mismatch a flag-free option meets: its value is missing at
        // the end of the line. CLI11 names the option first.
        const std::string_view what = error.what();
        for (const TOptionRow& row : rows)
            if (what.starts_with("--" + std::string(row.Long) + ":"))
                return Refused("--" + std::string(row.Long) + ": needs a value");
        return Refused(std::string(what));
    } catch (const CLI::Error& error) {
        return Refused(error.what());
    }

    // --help and --version answer whatever else the line holds.
    if (app.get_option("--help")->count() > 0)
        return TCommandLineExit{0, HelpText()};
    if (app.get_option("--version")->count() > 0)
        return TCommandLineExit{0, VersionText()};

    bool afterMark = false;
    for (const std::string& argument : app.remaining()) {
        if (argument == "--" && !afterMark) {
            afterMark = true;
            continue;
        }
        return Refused(Stray(argument, afterMark));
    }

    // The values in the order given, each checked; a flag's only value is
    // CLI11's "true" for no value at all.
    TOptions options;
    std::map<const CLI::Option*, std::size_t> seen;
    for (const CLI::Option* option : app.parse_order()) {
        const std::string_view name = names.at(option);
        const std::string& value = option->results().at(seen[option]++);
        if (option->get_items_expected_max() == 0) {
            if (value != "true")
                return Refused("--" + std::string(name) + "=" + Shown(value) + ": takes no value");
            SetFlag(options, name);
        } else if (const auto rule = Take(options, name, value)) {
            return Refused("--" + std::string(name) + " " + Shown(value) + ": " + *rule);
        }
    }
    return options;
}

TCommandLine ParseCommandLine(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return ParseCommandLine(arguments);
}
