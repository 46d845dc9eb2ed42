#pragma once

// The settings of a running window: what a run starts with (the stored ones,
// with the command line's over them for this run only) and the keeper that
// saves the user's changes. It needs no toolkit; the settings flow
// (SettingsFlow.h) uses it for every window.
//
// A value from the command line is not saved unless the user then changes that
// control: the keeper keeps Stored apart from Effective, sets a changed value
// in both, and saves Stored.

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

struct TStartSettings {
    TRunSettings Settings;
    // Where to save; none when no configuration directory is known, and the
    // settings are then not kept.
    std::optional<std::filesystem::path> File;
    // For the event log: what was ignored in the file, a reset, a failure.
    std::vector<std::string> LogLines;
};

// What a window started with, and the user's changes, each applied to the
// stored and the effective settings alike, so a value that came from the
// command line is saved only once the user changes that control.
class TSettingsKeeper {
public:
    TSettingsKeeper() = default;
    explicit TSettingsKeeper(TStartSettings start)
        : Run(std::move(start.Settings)), File(std::move(start.File)) {}

    const TSettings& Effective() const { return Run.Effective; }
    const TSettings& Stored() const { return Run.Stored; }
    // Applies change to both.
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
