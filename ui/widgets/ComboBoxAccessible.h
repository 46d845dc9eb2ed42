#pragma once

// What assistive technology sees of a combo box that was given a name of its
// own: that name with the chosen item ("Action at the alert: Suspend", "Unit
// of Set Low Speed: KB/s"), and the chosen item as its value. Qt's own
// accessible combo box on Unix answers the chosen item for the name, so a
// screen reader would announce "Suspend" where the box is "Action at the
// alert"; the name alone would hide the choice. A new choice is announced as
// a new name. A box without a name of its own is known by its item, as before.

// Makes every combo box (but editable ones) created from now on use it.
// Needs the application object; installing twice does nothing more.
void InstallComboBoxAccessible();
