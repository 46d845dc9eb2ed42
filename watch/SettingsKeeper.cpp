// Saving the user's changes, and saying once that a save failed.

#include "SettingsKeeper.h"

std::optional<std::string> TSettingsKeeper::Save() {
    if (!File || !Unsaved)
        return std::nullopt;
    Unsaved = false;
    const std::optional<std::string> failure = SaveSettings(Run.Stored, *File);
    if (!failure) {
        FailureReported = false;
        return std::nullopt;
    }
    if (FailureReported)
        return std::nullopt;
    FailureReported = true;
    return "Settings not saved: " + *failure;
}
