#pragma once

// The settings a run starts with: the stored ones, with the command line's
// over them for this run only. Both windows call it once at start-up and keep
// what it returns; it needs no toolkit.
//
// A value from the command line is not saved unless the user then changes that
// control: the window keeps Stored apart from Effective, sets a changed control
// in both, and saves Stored. --reset-settings removes the settings file before
// the window opens, so this run starts from the defaults and the file comes
// back, with the defaults, at the first change the user makes.

#include "CommandLine.h"
#include "Settings.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct TRunSettings {
    // As kept in the file; what is saved when the user changes a control.
    TSettings Stored;
    // What the window starts with.
    TSettings Effective;
    // The keys whose Effective value came from the command line, in key order.
    std::vector<TSettingKey> FromOptions;

    bool operator==(const TRunSettings&) const = default;
};

// The stored settings with the options over them. --log-speed can only tick
// "Log Current speed"; --shutdown and --start are no settings and stay in the
// options; --reset-settings is LoadStartSettings' business.
TRunSettings ApplyOptions(const TSettings& stored, const TOptions& options);

struct TStartSettings {
    TRunSettings Settings;
    // Where to save; none when no configuration directory is known, and the
    // settings are then not kept.
    std::optional<std::filesystem::path> File;
    // For the event log: what was ignored in the file, a reset, a failure.
    std::vector<std::string> LogLines;
};

// Reads the settings file (or, for --reset-settings, removes it) and applies
// the options. Never throws on what the file holds.
TStartSettings LoadStartSettings(const TOptions& options,
                                 const std::optional<std::filesystem::path>& file);

// The settings of a running window: what it started with, and the user's
// changes, each saved as it is made (never on a tick). A change goes to the
// stored and the effective settings alike, so a value that came from the
// command line is saved only once the user changes that control.
class TSettingsKeeper {
public:
    TSettingsKeeper() = default;
    explicit TSettingsKeeper(TStartSettings start)
        : Run(std::move(start.Settings)), File(std::move(start.File)) {}

    const TSettings& Effective() const { return Run.Effective; }
    const TSettings& Stored() const { return Run.Stored; }
    // Applies change to both. The window saves a moment after the last of a
    // run of changes (an arrow held down makes dozens), and when it closes.
    template <class F> void Change(F change) {
        change(Run.Stored);
        change(Run.Effective);
        Unsaved = true;
    }
    bool Unsaved = false;
    // Saves the stored settings when they changed. Returns a line for the
    // event log when the file could not be written, once until a save works
    // again; nothing that the window shows is lost meanwhile.
    std::optional<std::string> Save();

private:
    TRunSettings Run;
    std::optional<std::filesystem::path> File;
    bool FailureReported = false;
};
