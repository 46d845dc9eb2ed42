#pragma once

// The Windows window's controls, by the identifiers their HWNDs carry
// (GetDlgCtrlID). The window class is "TMainForm"; its title is the program's.
// Anything that drives the window from outside (the end-to-end test driver)
// finds a control by its identifier here, and its text by WM_GETTEXT, as a
// screen reader would.

enum TControlId : int {
    // The compact window.
    idListBox1 = 101,     // "Network Interface Card": the interface list
    idLabel5,             // "Current Speed : "
    idEdit1,              // the current-speed box (read-only)
    idcheckbox2,          // "Log Current speed"
    idMemo1,              // "Events": the event log
    idLabel1,             // the maker's address under the log
    idLowSpeed,           // "Set Low Speed"
    idud1,                // its arrows
    idsamplespeed,        // "Active Alert After"
    idud2,                // its arrows
    idcheckbox3,          // "Shutdown"
    idcbAction,           // "Action at the alert"
    idButton1,            // "Start"
    idCancelButton,       // the countdown's Cancel, over Start while it runs
    idDetails,            // "Details >>" / "Details <<"
    idExitButton,         // "Exit", the default button
    idcbWaitForDownload,  // "Wait for download"
    idcbLowSpeedUnit,     // the unit of "Set Low Speed": B/s, KB/s or MB/s

    // The detail view.
    idpc = 201,           // its pages: "Traffic monitor", "Speed graph", "About..."
    idTrafficTabs,        // one tab per interface
    idledAdapterDescription,
    idledMACAddress,
    idledSpeed,
    idledOctInSec,
    idledPeakINSec,
    idledAvgINSec,
    idledTotalIN,
    idledOctOUTSec,
    idledPeakOUTSec,
    idledAvgOUTSec,
    idledTotalOUT,
    idledStartedAt,
    idledActiveFor,
    idStatusText,
    idFreezeButton,       // "Pause"
    idUnFreezeButton,     // "Resume"
    idClearCountersButton, // "Reset"
    idRemoveInactiveButton, // "Remove"
    idcbOnTop,            // "Stay On Top"
    idSpeedGraph,
    idProductName,
    idlblURL,
    idStaticText1,
    idLabel3,             // what the program does, on the about page
};
