#pragma once

// The settings a run starts with: the stored ones, with the command line's
// over them for this run only. Both windows hand what it returns to the
// settings flow (SettingsFlow.h) once at start-up; it needs no toolkit.
//
// A value from the command line is not saved unless the user then changes that
// control (SettingsKeeper.h). --reset-settings removes the settings file before
// the window opens, so this run starts from the defaults and the file comes
// back, with the defaults, at the first change the user makes.

#include "CommandLine.h"
#include "Settings.h"
#include "SettingsKeeper.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The stored settings with the options over them. --log-speed can only tick
// "Log Current speed"; --shutdown and --start are no settings and stay in the
// options; --reset-settings is LoadStartSettings' business.
TRunSettings ApplyOptions(const TSettings& stored, const TOptions& options);

// Reads the settings file (or, for --reset-settings, removes it) and applies
// the options. Never throws on what the file holds.
TStartSettings LoadStartSettings(const TOptions& options,
                                 const std::optional<std::filesystem::path>& file);
