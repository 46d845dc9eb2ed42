#pragma once

// The few things the settings need from the system: where the user's
// configuration lives, reading a file up to a limit, replacing a file
// atomically and removing one. Each platform has its own file
// (SettingsFile_linux.cpp, SettingsFile_windows.cpp); CMake picks one. Nothing
// here throws: a failure comes back as the system's reason, in words.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct TFileRead {
    enum class TState { Read, Missing, Failed };
    TState State = TState::Missing;
    // Up to the limit, when read.
    std::string Bytes;
    // The file holds more than the limit.
    bool Truncated = false;
    // Why it could not be read, when it failed.
    std::string Error;
};

// The directory that holds the user's configuration: $XDG_CONFIG_HOME or
// ~/.config; %APPDATA% on Windows. None when nothing names one.
std::optional<std::filesystem::path> UserConfigDirectory();

// A path as UTF-8 text, for messages.
std::string PathText(const std::filesystem::path& path);

// Reads a regular file, at most limit bytes of it. Missing only when the file
// is not there; anything in the way (no access, a directory, a pipe) fails.
TFileRead ReadFileUpTo(const std::filesystem::path& file, std::size_t limit);

// Creates the file's missing directories (owner-only), writes contents to a
// new temporary file in the same directory, flushes it to the disk and renames
// it over the file. On failure the old file is untouched, the temporary file
// is gone, and the reason is returned.
std::optional<std::string> ReplaceFileAtomically(const std::filesystem::path& file,
                                                 std::string_view contents);

// Removes the file; a missing one is no failure.
std::optional<std::string> RemoveFileIfThere(const std::filesystem::path& file);
