// The settings a run starts with: the stored ones, and the command line's over them.

#include "StartSettings.h"

TRunSettings ApplyOptions(const TSettings& stored, const TOptions& options) {
    // Both copies begin as the stored settings; only Effective is changed below, and FromOptions
    // collects the key of each value the command line replaced.
    TRunSettings run{stored, stored, {}};
    TSettings& effective = run.Effective;
    const auto from = [&](TSettingKey key) { run.FromOptions.push_back(key); };
    // One option sets two settings: 50K gives LowSpeed 51200 with the kilobyte unit, so both keys
    // are recorded.
    if (options.Below) {
        effective.LowSpeed = options.Below->BytesPerSecond;
        effective.LowSpeedUnit = options.Below->Unit;
        from(TSettingKey::LowSpeed);
        from(TSettingKey::LowSpeedUnit);
    }
    if (options.After) {
        effective.AlertAfter = *options.After;
        from(TSettingKey::AlertAfter);
    }
    if (options.LogSpeed) {
        effective.LogCurrentSpeed = true;
        from(TSettingKey::LogCurrentSpeed);
    }
    if (options.Action) {
        effective.Action = *options.Action;
        from(TSettingKey::Action);
    }
    if (options.PowerOffDelay) {
        effective.PowerOffDelay = *options.PowerOffDelay;
        from(TSettingKey::PowerOffDelay);
    }
    if (options.Interface) {
        effective.Interface = options.Interface;
        from(TSettingKey::Interface);
    }
    // Tests whether the option was given, not its value: --no-wait arrives as a present false and
    // must still override a stored true.
    if (options.Wait) {
        effective.WaitForDownload = *options.Wait;
        from(TSettingKey::WaitForDownload);
    }
    return run;
}

TStartSettings LoadStartSettings(const TOptions& options,
                                 const std::optional<std::filesystem::path>& file) {
    TStartSettings start;
    start.File = file;
    TSettings stored;
    // Checked first because both later branches dereference file. Here and after a reset, stored
    // keeps its default-constructed values, even when removing the file failed.
    if (!file) {
        start.LogLines.push_back("Settings: not kept, since no configuration directory is known");
    } else if (options.ResetSettings) {
        if (const auto failure = RemoveSettings(*file))
            start.LogLines.push_back("Settings: " + *failure);
        else
            start.LogLines.push_back("Settings: back to the defaults");
    } else {
        const TLoadedSettings loaded = LoadSettings(*file);
        stored = loaded.Settings;
        if (const std::string report = loaded.Report(); !report.empty())
            start.LogLines.push_back(report);
    }
    // Runs on all three paths, so the options apply with or without a settings file.
    start.Settings = ApplyOptions(stored, options);
    return start;
}
