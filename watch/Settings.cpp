// The settings' rules, their INI text both ways, and loading and saving
// through the platform's file layer (SettingsFile.h).

#include "Settings.h"

#include "SettingsFile.h"
#include "SpeedUnit.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view SectionName = "dunvelo";
// Shown values are cut here, so one odd line cannot flood the log.
constexpr std::size_t ShownValueLimit = 40;
// Entries named in the report before "and N more".
constexpr std::size_t ReportedLimit = 10;

constexpr std::array<TSettingKey, 12> AllKeys{
    TSettingKey::LowSpeed,        TSettingKey::LowSpeedUnit, TSettingKey::AlertAfter,
    TSettingKey::LogCurrentSpeed, TSettingKey::StayOnTop,    TSettingKey::Action,
    TSettingKey::PowerOffDelay,   TSettingKey::Interface,    TSettingKey::WindowX,
    TSettingKey::WindowY,         TSettingKey::ShowDetails,  TSettingKey::WaitForDownload,
};

// The bytes per second LowSpeed may take in unit, as the report states it.
std::string LowSpeedRule(TSpeedUnit unit) {
    if (unit == TSpeedUnit::Bytes)
        return RangeRule(LowSpeedRange);
    const TIntRange shown = ShownRange(unit);
    const int bytes = static_cast<int>(UnitBytes(unit));
    return RangeRule({shown.Min * bytes, shown.Max * bytes, shown.Step * bytes}) +
           " for LowSpeedUnit=" + std::string(SpeedUnitKey(unit));
}

bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Text as the report shows it: control characters as \xNN, so the report
// stays one line, and cut after limit characters.
std::string Escaped(std::string_view text, std::size_t limit = std::string_view::npos) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == limit) {
            shown += "...";
            break;
        }
        const char c = text[i];
        if (IsControl(c)) {
            const auto byte = static_cast<unsigned char>(c);
            shown += "\\x";
            shown += Hex[byte >> 4];
            shown += Hex[byte & 0xF];
        } else {
            shown += c;
        }
    }
    return shown;
}

// A piece of the file as the report shows it, escaped and cut short.
std::string Shown(std::string_view text) {
    return Escaped(text, ShownValueLimit);
}

std::optional<bool> ParseBool(std::string_view text) {
    if (text == "true" || text == "1")
        return true;
    if (text == "false" || text == "0")
        return false;
    return std::nullopt;
}

std::optional<TSettingKey> KeyNamed(std::string_view name) {
    for (const TSettingKey key : AllKeys)
        if (SettingKeyName(key) == name)
            return key;
    return std::nullopt;
}

// Takes one value into the settings; returns why not when it breaks its rule.
std::optional<std::string> Take(TSettings& settings, TSettingKey key, std::string_view value) {
    const auto number = [&](int& target, TIntRange range) -> std::optional<std::string> {
        if (const auto parsed = ParseInRange(value, range)) {
            target = *parsed;
            return std::nullopt;
        }
        return RangeRule(range);
    };
    const auto flag = [&](bool& target) -> std::optional<std::string> {
        if (const auto parsed = ParseBool(value)) {
            target = *parsed;
            return std::nullopt;
        }
        return "must be true or false";
    };
    const auto position = [&](std::optional<int>& target) -> std::optional<std::string> {
        if (const auto parsed = ParseInRange(value, WindowPositionRange)) {
            target = *parsed;
            return std::nullopt;
        }
        return RangeRule(WindowPositionRange);
    };
    switch (key) {
    case TSettingKey::LowSpeed: {
        // In the unit taken before it.
        const TSpeedUnit unit = settings.LowSpeedUnit;
        const std::optional<int> bytes =
            ParseInRange(value, {0, ShownRange(unit).Max * static_cast<int>(UnitBytes(unit))});
        if (bytes && IsThresholdIn(*bytes, unit)) {
            settings.LowSpeed = *bytes;
            return std::nullopt;
        }
        settings.LowSpeedUnit = TSettings{}.LowSpeedUnit;
        return LowSpeedRule(unit);
    }
    case TSettingKey::LowSpeedUnit:
        if (const auto unit = SpeedUnitOfKey(value)) {
            settings.LowSpeedUnit = *unit;
            return std::nullopt;
        }
        return std::string(SpeedUnitRule);
    case TSettingKey::AlertAfter:
        return number(settings.AlertAfter, AlertAfterRange);
    case TSettingKey::PowerOffDelay:
        return number(settings.PowerOffDelay, PowerOffDelayRange);
    case TSettingKey::LogCurrentSpeed:
        return flag(settings.LogCurrentSpeed);
    case TSettingKey::StayOnTop:
        return flag(settings.StayOnTop);
    case TSettingKey::ShowDetails:
        return flag(settings.ShowDetails);
    case TSettingKey::WaitForDownload:
        return flag(settings.WaitForDownload);
    case TSettingKey::WindowX:
        return position(settings.WindowX);
    case TSettingKey::WindowY:
        return position(settings.WindowY);
    case TSettingKey::Action:
        if (const auto action = AlertActionNamed(value)) {
            settings.Action = *action;
            return std::nullopt;
        }
        return std::string(PowerActionRule);
    case TSettingKey::Interface:
        if (IsValidInterfaceName(value)) {
            settings.Interface = std::string(value);
            return std::nullopt;
        }
        return std::string(InterfaceNameRule);
    }
    return "unknown";
}

// The value of a setting as the file writes it, or none when it breaks its
// rule (or is not set) and is left out.
std::optional<std::string> Written(const TSettings& settings, TSettingKey key) {
    const auto number = [](int value, TIntRange range) -> std::optional<std::string> {
        const std::string text = std::to_string(value);
        if (!ParseInRange(text, range))
            return std::nullopt;
        return text;
    };
    const auto flag = [](bool value) -> std::optional<std::string> {
        return value ? "true" : "false";
    };
    switch (key) {
    case TSettingKey::LowSpeed:
        if (!IsThresholdIn(settings.LowSpeed, settings.LowSpeedUnit))
            return std::nullopt;
        return std::to_string(settings.LowSpeed);
    case TSettingKey::LowSpeedUnit:
        // Only beside a LowSpeed it fits, whose unit it names.
        if (!IsThresholdIn(settings.LowSpeed, settings.LowSpeedUnit) ||
            SpeedUnitOfKey(SpeedUnitKey(settings.LowSpeedUnit)) != settings.LowSpeedUnit)
            return std::nullopt;
        return std::string(SpeedUnitKey(settings.LowSpeedUnit));
    case TSettingKey::AlertAfter:
        return number(settings.AlertAfter, AlertAfterRange);
    case TSettingKey::PowerOffDelay:
        return number(settings.PowerOffDelay, PowerOffDelayRange);
    case TSettingKey::LogCurrentSpeed:
        return flag(settings.LogCurrentSpeed);
    case TSettingKey::StayOnTop:
        return flag(settings.StayOnTop);
    case TSettingKey::ShowDetails:
        return flag(settings.ShowDetails);
    case TSettingKey::WaitForDownload:
        return flag(settings.WaitForDownload);
    case TSettingKey::WindowX:
        if (!settings.WindowX)
            return std::nullopt;
        return number(*settings.WindowX, WindowPositionRange);
    case TSettingKey::WindowY:
        if (!settings.WindowY)
            return std::nullopt;
        return number(*settings.WindowY, WindowPositionRange);
    case TSettingKey::Action:
        // Only a value cast from outside the enumeration has no word of its own.
        if (AlertActionNamed(AlertActionName(settings.Action)) != settings.Action)
            return std::nullopt;
        return std::string(AlertActionName(settings.Action));
    case TSettingKey::Interface:
        if (!settings.Interface || !IsValidInterfaceName(*settings.Interface))
            return std::nullopt;
        // Surrounding blanks would not survive the trip back.
        if (Trim(*settings.Interface) != *settings.Interface)
            return std::nullopt;
        return *settings.Interface;
    }
    return std::nullopt;
}

} // namespace

std::optional<int> ParseInRange(std::string_view text, TIntRange range) {
    int value = 0;
    const char* end = text.data() + text.size();
    // from_chars takes a minus sign but no plus sign and no blanks, as wanted.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    if (value < range.Min || value > range.Max || (value - range.Min) % range.Step != 0)
        return std::nullopt;
    return value;
}

std::string RangeText(TIntRange range) {
    std::string text = std::to_string(range.Min) + " to " + std::to_string(range.Max);
    if (range.Step != 1)
        text += " in steps of " + std::to_string(range.Step);
    return text;
}

std::string RangeRule(TIntRange range) {
    return "must be " + RangeText(range);
}

bool IsValidInterfaceName(std::string_view name) {
    return !name.empty() && name.size() <= InterfaceNameLimit &&
           std::none_of(name.begin(), name.end(), IsControl);
}

std::string_view SettingKeyName(TSettingKey key) {
    switch (key) {
    case TSettingKey::LowSpeed:
        return "LowSpeed";
    case TSettingKey::LowSpeedUnit:
        return "LowSpeedUnit";
    case TSettingKey::AlertAfter:
        return "AlertAfter";
    case TSettingKey::LogCurrentSpeed:
        return "LogCurrentSpeed";
    case TSettingKey::StayOnTop:
        return "StayOnTop";
    case TSettingKey::Action:
        return "Action";
    case TSettingKey::PowerOffDelay:
        return "PowerOffDelay";
    case TSettingKey::Interface:
        return "Interface";
    case TSettingKey::WindowX:
        return "WindowX";
    case TSettingKey::WindowY:
        return "WindowY";
    case TSettingKey::ShowDetails:
        return "ShowDetails";
    case TSettingKey::WaitForDownload:
        return "WaitForDownload";
    }
    return "";
}

std::string TLoadedSettings::Report() const {
    if (Ignored.empty())
        return {};
    std::string line = "Settings: ignored ";
    // The pieces taken from the file are already escaped and cut (ParseSettings);
    // escaping again keeps a file name with a line break in it on one line.
    const std::size_t named = std::min(Ignored.size(), ReportedLimit);
    for (std::size_t i = 0; i < named; ++i) {
        if (i > 0)
            line += ", ";
        line += Escaped(Ignored[i].What) + " (" + Escaped(Ignored[i].Why) + ")";
    }
    if (Ignored.size() > named)
        line += ", and " + std::to_string(Ignored.size() - named) + " more";
    return line;
}

TLoadedSettings ParseSettings(std::string_view text) {
    TLoadedSettings result;
    // A byte-order mark, as Windows editors write one.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);

    // Each key's values in the file, with the entry each would be reported as.
    struct TFound {
        std::vector<std::string> Values;
        std::size_t Order = 0;
    };
    std::map<TSettingKey, TFound> found;
    // Collected first and reported in the file's order, so a key given twice
    // is reported where it first appears.
    std::vector<std::pair<std::size_t, TIgnoredSetting>> ignored;
    bool inSection = false;
    std::string section;
    std::size_t lineNumber = 0;
    std::size_t order = 0;

    while (!text.empty()) {
        ++lineNumber;
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = Trim(line);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        if (line.front() == '[') {
            section = std::string(line);
            inSection = line == "[" + std::string(SectionName) + "]";
            if (!inSection)
                ignored.push_back({order++, {"section " + Shown(section), "unknown"}});
            continue;
        }
        const auto equals = line.find('=');
        const std::string_view key =
            equals == std::string_view::npos ? line : Trim(line.substr(0, equals));
        if (equals == std::string_view::npos || key.empty()) {
            ignored.push_back({order++, {"line " + std::to_string(lineNumber), "not Key=Value"}});
            continue;
        }
        const std::string_view value = Trim(line.substr(equals + 1));
        if (!inSection) {
            // The keys of an unknown section went with its report; keys before
            // any section are reported one by one.
            if (section.empty())
                ignored.push_back({order++, {Shown(key), "outside [dunvelo]"}});
            continue;
        }
        if (key == "Shutdown") {
            ignored.push_back({order++, {Shown(key), "never kept: tick it for each run"}});
            continue;
        }
        const auto known = KeyNamed(key);
        if (!known) {
            ignored.push_back({order++, {Shown(key), "unknown"}});
            continue;
        }
        TFound& entry = found[*known];
        if (entry.Values.empty())
            entry.Order = order++;
        entry.Values.emplace_back(value);
    }

    // The threshold's unit first: LowSpeed is read in it.
    std::vector<TSettingKey> keys;
    for (const auto& [key, entry] : found)
        if (key == TSettingKey::LowSpeedUnit)
            keys.insert(keys.begin(), key);
        else
            keys.push_back(key);
    for (const TSettingKey key : keys) {
        const TFound& entry = found[key];
        const std::string name(SettingKeyName(key));
        if (entry.Values.size() > 1) {
            ignored.push_back(
                {entry.Order, {name, "given " + std::to_string(entry.Values.size()) + " times"}});
            continue;
        }
        if (const auto why = Take(result.Settings, key, entry.Values.front()))
            ignored.push_back({entry.Order, {name + "=" + Shown(entry.Values.front()), *why}});
    }
    // A unit without a threshold taken in it (none given, or one given
    // twice): the default threshold is in bytes.
    TSettings& settings = result.Settings;
    if (!IsThresholdIn(settings.LowSpeed, settings.LowSpeedUnit)) {
        const TFound& unit = found[TSettingKey::LowSpeedUnit];
        ignored.push_back(
            {unit.Order, {"LowSpeedUnit=" + Shown(unit.Values.front()), "needs LowSpeed"}});
        settings.LowSpeedUnit = TSettings{}.LowSpeedUnit;
    }
    std::stable_sort(ignored.begin(), ignored.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [at, entry] : ignored)
        result.Ignored.push_back(std::move(entry));
    return result;
}

std::string FormatSettings(const TSettings& settings) {
    std::string text = "# dunvelo's settings, kept by the program between runs.\n"
                       "# Every key and its values: man 1 dunvelo.\n"
                       "[" +
                       std::string(SectionName) + "]\n";
    for (const TSettingKey key : AllKeys)
        if (const auto value = Written(settings, key))
            text += std::string(SettingKeyName(key)) + "=" + *value + "\n";
    return text;
}

std::optional<fs::path> DefaultSettingsPath() {
    const auto config = UserConfigDirectory();
    if (!config)
        return std::nullopt;
    return *config / "dunvelo" / "dunvelo.conf";
}

TLoadedSettings LoadSettings(const fs::path& file) {
    const TFileRead read = ReadFileUpTo(file, SettingsReadLimit);
    switch (read.State) {
    case TFileRead::TState::Missing:
        return {};
    case TFileRead::TState::Failed: {
        TLoadedSettings result;
        result.Ignored.push_back({PathText(file), "cannot read: " + read.Error});
        return result;
    }
    case TFileRead::TState::Read:
        break;
    }
    if (!read.Truncated)
        return ParseSettings(read.Bytes);
    // The last line may be cut in the middle of its value: only whole lines count.
    std::string_view whole = read.Bytes;
    whole =
        whole.substr(0, whole.rfind('\n') == std::string_view::npos ? 0 : whole.rfind('\n') + 1);
    TLoadedSettings result = ParseSettings(whole);
    result.Ignored.push_back({"all after the first " + std::to_string(SettingsReadLimit / 1024) +
                                  " KiB of " + PathText(file),
                              "the file is too large"});
    return result;
}

std::optional<std::string> SaveSettings(const TSettings& settings, const fs::path& file) {
    // A link (as a dotfile manager makes) stays a link: the file it leads to
    // is the one replaced.
    fs::path target = file;
    std::error_code error;
    for (int hops = 0; hops < 40 && fs::is_symlink(target, error); ++hops) {
        const fs::path next = fs::read_symlink(target, error);
        if (error)
            break;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    if (auto failure = ReplaceFileAtomically(target, FormatSettings(settings)))
        return "cannot save the settings to " + PathText(file) + ": " + *failure;
    return std::nullopt;
}

std::optional<std::string> RemoveSettings(const fs::path& file) {
    if (auto failure = RemoveFileIfThere(file))
        return "cannot reset the settings: " + *failure;
    return std::nullopt;
}
