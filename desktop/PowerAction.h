#pragma once

// What the alert can do to the computer once its countdown has run out.

enum class TPowerAction { PowerOff, Suspend, Hibernate };

// "poweroff", "suspend" or "hibernate": the action's name in settings and logs.
const char* PowerActionName(TPowerAction);
