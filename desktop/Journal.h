#pragma once

// The alert's steps in the system's own log, which survives a power-off: on
// Linux the systemd journal, under the identifier "dunvelo", so that after the
// next boot `journalctl -t dunvelo -b -1` shows the alert, the countdown, its
// cancelling and the power-off request. On Windows nothing is sent.
//
// Sending never fails loudly and never holds the caller for long: without a
// journal nothing happens, and a journal that does not take the message holds
// the caller JournalWait at most (once; later messages queue behind it while it
// stays stuck, a bounded number, and are sent when it takes them again).

#include <chrono>
#include <string>

// The syslog levels the journal keeps with each message.
enum class TJournalPriority {
    Emergency = 0,
    Alert = 1,
    Critical = 2,
    Error = 3,
    Warning = 4,
    Notice = 5,
    Info = 6,
    Debug = 7,
};

// How long SendToJournal waits for the journal to take one message.
constexpr std::chrono::milliseconds JournalWait{250};

// Sends message (UTF-8, one line or more) with its priority and the identifier
// "dunvelo". Safe to call from any thread.
void SendToJournal(TJournalPriority priority, const std::string& message);
