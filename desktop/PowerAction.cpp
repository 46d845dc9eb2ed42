// The names of the power actions.

#include "PowerAction.h"

const char* PowerActionName(TPowerAction action) {
    switch (action) {
    case TPowerAction::PowerOff:
        return "poweroff";
    case TPowerAction::Suspend:
        return "suspend";
    case TPowerAction::Hibernate:
        return "hibernate";
    }
    // Reached only when action holds none of the enumerators, such as 3 cast to the type.
    return "poweroff";
}
