#pragma once

// What the alert does to the computer when "Shutdown" is ticked, and the words
// the program uses for it.

#include <optional>
#include <string_view>

enum class TAlertAction { PowerOff, Suspend, Hibernate };

// "poweroff", "suspend", "hibernate": the action's name on the command line
// and in the settings file.
constexpr std::string_view AlertActionName(TAlertAction action) {
    switch (action) {
    case TAlertAction::Suspend:
        return "suspend";
    case TAlertAction::Hibernate:
        return "hibernate";
    case TAlertAction::PowerOff:
        break;
    }
    return "poweroff";
}

constexpr std::optional<TAlertAction> AlertActionNamed(std::string_view name) {
    for (TAlertAction action :
         {TAlertAction::PowerOff, TAlertAction::Suspend, TAlertAction::Hibernate})
        if (AlertActionName(action) == name)
            return action;
    return std::nullopt;
}

// "Power-off", "Suspend", "Hibernation": the action as a line of the log
// begins with it ("Power-off in 60 s: ...", "Suspend cancelled: ...").
constexpr std::string_view AlertActionNoun(TAlertAction action) {
    switch (action) {
    case TAlertAction::Suspend:
        return "Suspend";
    case TAlertAction::Hibernate:
        return "Hibernation";
    case TAlertAction::PowerOff:
        break;
    }
    return "Power-off";
}

// "Powering off", "Suspending", "Hibernating": the action under way.
constexpr std::string_view AlertActionDoing(TAlertAction action) {
    switch (action) {
    case TAlertAction::Suspend:
        return "Suspending";
    case TAlertAction::Hibernate:
        return "Hibernating";
    case TAlertAction::PowerOff:
        break;
    }
    return "Powering off";
}
