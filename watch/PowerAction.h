#pragma once

// What the low-speed alert does to the computer once its countdown ends, and
// the words that name each action on the command line and in the settings
// file. The core, the windows and the desktop layers share it, so it needs
// nothing but the standard library.

#include <array>
#include <optional>
#include <string_view>
#include <utility>

enum class TPowerAction { PowerOff, Suspend, Hibernate };

// Every action with its word, in the order the help text lists them.
inline constexpr std::array<std::pair<TPowerAction, std::string_view>, 3> PowerActionNames{{
    {TPowerAction::PowerOff, "poweroff"},
    {TPowerAction::Suspend, "suspend"},
    {TPowerAction::Hibernate, "hibernate"},
}};

constexpr std::string_view PowerActionName(TPowerAction action) {
    for (const auto& [value, name] : PowerActionNames)
        if (value == action)
            return name;
    // Only a value cast from outside the enumeration lands here.
    return "poweroff";
}

// The action a word names, exactly as PowerActionName writes it; none for any
// other text.
constexpr std::optional<TPowerAction> PowerActionFromName(std::string_view name) {
    for (const auto& [value, text] : PowerActionNames)
        if (text == name)
            return value;
    return std::nullopt;
}
