#pragma once

// The event log's copy on disk, which outlives the window: after the alert has
// powered the computer off, this file is where the user reads what happened.
//
// Every line of the window's log goes to the file as "stamp : text", the stamp
// in ISO 8601 local time with its UTC offset, each run starting with a line that
// names the version and the settings. The file is renamed to "<name>.1" before a
// write would take it past 1 MiB, so at most two files of about 1 MiB each are
// kept.
//
// The window's thread never waits for the disk. Add only keeps the lines in
// memory; Flush, called at most once a pass, hands them to a writer thread this
// object owns; Sync, called before the computer is powered off, waits until the
// writer has written and synced them, but never longer than SyncWait, so a hung
// disk cannot hold the power-off back. A file that cannot be written becomes one
// line for the window's log, taken with TakeReports on the caller's own thread;
// meanwhile the newest lines wait in memory, up to MaxBufferedBytes (older ones
// are dropped and counted), and go out once the file can be written again.
//
// All members are called from one thread, the window's.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "WriterThread.h"

using TEventMoment = std::chrono::system_clock::time_point;

// The stamp of a moment in local time with its offset from UTC, to the second
// (the fraction is cut off): "2026-12-16T19:04:05+01:00".
std::string EventStamp(TEventMoment moment);

// Where the events file goes unless told otherwise: on Linux
// $XDG_STATE_HOME/dunvelo/events.log, where XDG_STATE_HOME defaults to
// $HOME/.local/state; on Windows %LOCALAPPDATA%\dunvelo\events.log. Empty when
// the environment names no such place (no HOME, no LOCALAPPDATA).
std::string DefaultEventsFilePath();

class TEventsFile {
public:
    // A write that would take the file past this size first renames it to
    // "<path>.1", replacing the older one, and starts a new file.
    static constexpr std::uintmax_t MaxFileSize = 1024 * 1024;
    // How long Sync and the destructor wait for the writer at most.
    static constexpr std::chrono::milliseconds SyncWait{2000};
    // How much of the log waits in memory while the file cannot be written;
    // beyond it the oldest lines are dropped and counted.
    static constexpr std::size_t MaxBufferedBytes = 1024 * 1024;

    // Writes to path (UTF-8), creating its missing directories. Nothing is
    // opened before the first line goes out. An empty path (no place for the
    // file) is reported once, as a failure to write.
    explicit TEventsFile(std::string path);
    // Writes what is left and syncs it, waiting SyncWait at most.
    ~TEventsFile();
    TEventsFile(const TEventsFile&) = delete;
    TEventsFile& operator=(const TEventsFile&) = delete;

    const std::string& Path() const { return FilePath; }

    // The first line of a run, naming the version and the settings at Start;
    // handed to the writer at once.
    void Begin(TEventMoment moment, const std::string& versionAndSettings);
    // One group of the window's lines, logged at one moment: kept in memory
    // until the next Flush or Sync.
    void Add(TEventMoment moment, const std::vector<std::string>& texts);
    // Hands the lines kept so far to the writer and returns at once. Also
    // retries a file that could not be written.
    void Flush();
    // Writes everything added so far, flushes it to the disk and waits for that,
    // SyncWait at most. True when all of it is on the disk.
    bool Sync();
    // The lines for the window's log that came up since the last call: that the
    // file could not be written (once per failure, with the system's reason),
    // and that it is written again, with how many lines were lost meanwhile.
    std::vector<std::string> TakeReports();

private:
    struct TLine {
        TEventMoment Moment;
        std::string Text;
    };
    // What the writer thread shares with this object. The writer holds it too,
    // so a writer left behind on a hung disk never outlives what it uses.
    struct TShared;

    std::string FilePath;
    std::vector<TLine> Unflushed; // added since the last hand-over, the caller's alone
    std::shared_ptr<TShared> Shared;
    TWriterThread Writer;

    // Moves the unflushed lines to the writer's queue.
    void HandOver();
    static void WriteLoop(std::shared_ptr<TShared> shared, std::string path);
};
