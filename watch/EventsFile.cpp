// The events file: the caller's side keeps lines and hands them over, the writer
// thread stamps them, writes them whole and rotates the file.
//
// The caller and the writer share one queue under one mutex, which neither holds
// across a system call: the writer takes the whole queue, lets go, writes, and
// comes back to say how it went. The window's thread therefore waits for the
// disk only in Sync and the destructor, and there no longer than SyncWait.
//
// A failed write puts the lines it did not write back at the head of the queue,
// so that they go out first, in their order, once the file can be written again;
// the writer then sleeps until the next Flush, which is its retry, once a pass at
// most. The queue never holds more than MaxBufferedBytes: beyond that the oldest
// lines are dropped and counted, and the count is written into the file where
// they are missing and reported to the window. A write that stops within a line
// cuts that line off again, so the file holds whole lines only.
//
// The writer holds the shared state too. If the disk hangs for longer than the
// destructor waits, the writer is let go and finishes, or not, on its own; it
// never touches the object it came from.

#include "EventsFile.h"
#include "EventsFileSystem.h"

#include <cstdio>
#include <deque>
#include <utility>

namespace {

using namespace std::chrono;

// What a waiting line costs beyond its text: the stamp, the separator and the
// line break it will get, and its place in the queue.
constexpr std::size_t LineOverhead = 64;

struct TWriteOutcome {
    std::size_t Written = 0; // how many lines went out whole
    std::string Error;       // why the rest did not, or empty
};

// Appends lines (each with its line break) to path, renaming the file to
// "<path>.1" first whenever the next line would take it past its size, so that
// the line that crosses the limit starts the new file, whole. With sync, what
// was written is then flushed to the disk, and the directory as well when a
// file was made in it since the last time.
TWriteOutcome WriteLines(const std::string& path, const std::vector<std::string>& lines, bool sync,
                         bool& directoryChanged) {
    EventsFileSystem::TAppendFile file;
    bool created = false;
    std::uintmax_t size = 0;
    std::string error = file.Open(path, created);
    if (error.empty())
        error = file.Size(size);
    if (!error.empty())
        return {0, error};
    directoryChanged = directoryChanged || created;

    std::size_t next = 0;
    std::string chunk;
    while (next < lines.size()) {
        chunk.clear();
        std::size_t end = next;
        // An empty file takes a line of any length, so that an oversized one
        // cannot rotate for ever.
        while (end < lines.size() &&
               (size + chunk.size() + lines[end].size() <= TEventsFile::MaxFileSize ||
                (size == 0 && chunk.empty())))
            chunk += lines[end++];
        if (end == next) {
            file.Close();
            error = EventsFileSystem::Replace(path, path + ".1");
            if (error.empty()) {
                directoryChanged = true;
                error = file.Open(path, created);
            }
            if (error.empty())
                error = file.Size(size);
            if (!error.empty())
                return {next, error};
            continue;
        }
        std::size_t written = 0;
        error = file.Write(chunk, written);
        if (!error.empty()) {
            std::size_t whole = next;
            std::size_t wholeBytes = 0;
            while (whole < end && wholeBytes + lines[whole].size() <= written)
                wholeBytes += lines[whole++].size();
            // Best effort: if even this fails, the retry still writes the line
            // whole after the broken part.
            if (wholeBytes < written)
                file.Truncate(size + wholeBytes);
            return {whole, error};
        }
        size += chunk.size();
        next = end;
    }
    if (sync) {
        error = file.Sync();
        if (error.empty() && directoryChanged) {
            error = EventsFileSystem::SyncDirectoryOf(path);
            directoryChanged = !error.empty();
        }
    }
    return {lines.size(), error};
}

std::string LostText(std::uint64_t lost) {
    return std::to_string(lost) + (lost == 1 ? " line" : " lines");
}

} // namespace

std::string EventStamp(TEventMoment moment) {
    const auto second = floor<seconds>(moment);
    std::tm local{};
    if (!EventsFileSystem::LocalTime(system_clock::to_time_t(second), local)) {
        // A moment the system cannot place in local time is written in UTC.
        const auto midnight = floor<days>(second);
        const year_month_day date{midnight};
        const hh_mm_ss time{second - midnight};
        local.tm_year = static_cast<int>(date.year()) - 1900;
        local.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
        local.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
        local.tm_hour = static_cast<int>(time.hours().count());
        local.tm_min = static_cast<int>(time.minutes().count());
        local.tm_sec = static_cast<int>(time.seconds().count());
    }
    // The offset is how far the local clock reads ahead of UTC at that moment,
    // which needs nothing from the platform beyond the local fields.
    const sys_days localDay = year{local.tm_year + 1900} / static_cast<unsigned>(local.tm_mon + 1) /
                              static_cast<unsigned>(local.tm_mday);
    const sys_seconds localAsUtc =
        localDay + hours{local.tm_hour} + minutes{local.tm_min} + seconds{local.tm_sec};
    const long long offset = duration_cast<minutes>(localAsUtc - second).count();
    const long long offsetSize = offset < 0 ? -offset : offset;

    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02lld:%02lld",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, offset < 0 ? '-' : '+', offsetSize / 60,
                  offsetSize % 60);
    return text;
}

struct TEventsFile::TShared {
    TWriterLock Mutex;
    TWriterWake WriterWake; // there is work for the writer
    TWriterWake WriterDone; // a sync, or the writer's stop, is done

    std::deque<TLine> Queue; // handed over and not yet taken by the writer
    std::size_t QueuedBytes = 0;
    std::uint64_t Dropped = 0; // dropped from the queue, not yet told in the file
    bool Work = false;         // Flush has handed over lines, new or to retry
    std::uint64_t SyncsAsked = 0;
    std::uint64_t SyncsDone = 0;
    bool LastSyncWritten = false; // whether the last sync done had everything on the disk
    bool Stopping = false;
    bool Stopped = false;
    std::vector<std::string> Reports;

    static std::size_t Cost(const TLine& line) { return line.Text.size() + LineOverhead; }

    // Drops the oldest lines until the queue fits in MaxBufferedBytes again,
    // but keeps the newest line, however long it is.
    void Trim() {
        while (QueuedBytes > MaxBufferedBytes && Queue.size() > 1) {
            QueuedBytes -= Cost(Queue.front());
            Queue.pop_front();
            ++Dropped;
        }
    }
};

TEventsFile::TEventsFile(std::string path)
    : FilePath(std::move(path)), Shared(std::make_shared<TShared>()) {
    // Without a writer the lines wait in memory, trimmed as ever, and the
    // window hears of it once.
    if (!Writer.Start([shared = Shared, path = FilePath] { WriteLoop(shared, path); }))
        Shared->Reports.push_back("Events file not written: " + FilePath +
                                  ": no thread could be started to write it");
}

TEventsFile::~TEventsFile() {
    if (!Writer.Started())
        return;
    HandOver();
    std::unique_lock lock(Shared->Mutex);
    Shared->Stopping = true;
    Shared->WriterWake.NotifyAll();
    const bool stopped = Shared->WriterDone.WaitUntil(lock, steady_clock::now() + SyncWait,
                                                      [this] { return Shared->Stopped; });
    lock.unlock();
    if (stopped)
        Writer.Join();
    else
        Writer.Detach();
}

void TEventsFile::Begin(TEventMoment moment, const std::string& versionAndSettings) {
    Unflushed.push_back({moment, versionAndSettings});
    Flush();
}

void TEventsFile::Add(TEventMoment moment, const std::vector<std::string>& texts) {
    for (const auto& text : texts)
        Unflushed.push_back({moment, text});
}

void TEventsFile::HandOver() {
    std::lock_guard lock(Shared->Mutex);
    for (auto& line : Unflushed) {
        Shared->QueuedBytes += TShared::Cost(line);
        Shared->Queue.push_back(std::move(line));
    }
    Unflushed.clear();
    Shared->Trim();
}

void TEventsFile::Flush() {
    HandOver();
    std::lock_guard lock(Shared->Mutex);
    if (!Shared->Queue.empty()) {
        Shared->Work = true;
        Shared->WriterWake.NotifyAll();
    }
}

bool TEventsFile::Sync() {
    HandOver();
    if (!Writer.Started())
        return false;
    std::unique_lock lock(Shared->Mutex);
    const std::uint64_t ticket = ++Shared->SyncsAsked;
    Shared->WriterWake.NotifyAll();
    if (!Shared->WriterDone.WaitUntil(lock, steady_clock::now() + SyncWait,
                                      [&] { return Shared->SyncsDone >= ticket; }))
        return false;
    return Shared->LastSyncWritten;
}

std::vector<std::string> TEventsFile::TakeReports() {
    std::lock_guard lock(Shared->Mutex);
    return std::exchange(Shared->Reports, {});
}

void TEventsFile::WriteLoop(std::shared_ptr<TShared> shared, std::string path) {
    TShared& s = *shared;
    std::string failure; // the reason last reported, empty while writing works
    // Dropped lines counted in the file but not yet in a report to the window.
    std::uint64_t lostUntold = 0;
    bool directoryChanged = false;
    std::time_t stampSecond = 0;
    std::string stamp;
    const auto lineFor = [&](TEventMoment moment, const std::string& text) {
        const std::time_t second = system_clock::to_time_t(floor<seconds>(moment));
        if (stamp.empty() || second != stampSecond) {
            stamp = EventStamp(moment);
            stampSecond = second;
        }
        return stamp + " : " + text + "\n";
    };

    std::unique_lock lock(s.Mutex);
    for (;;) {
        s.WriterWake.Wait(lock,
                          [&] { return s.Work || s.SyncsAsked != s.SyncsDone || s.Stopping; });
        std::deque<TLine> batch = std::exchange(s.Queue, {});
        s.QueuedBytes = 0;
        s.Work = false;
        const std::uint64_t dropped = s.Dropped;
        const std::uint64_t syncTicket = s.SyncsAsked;
        const bool stopping = s.Stopping;
        const bool sync = stopping || syncTicket != s.SyncsDone;
        lock.unlock();

        std::vector<std::string> lines;
        lines.reserve(batch.size() + 1);
        if (dropped > 0)
            lines.push_back(lineFor(batch.empty() ? system_clock::now() : batch.front().Moment,
                                    LostText(dropped) + " of the event log " +
                                        (dropped == 1 ? "is" : "are") +
                                        " missing here: the events file could not be written"));
        for (const auto& line : batch)
            lines.push_back(lineFor(line.Moment, line.Text));
        const TWriteOutcome outcome =
            path.empty() ? TWriteOutcome{0, "the environment names no place for it"}
                         : WriteLines(path, lines, sync, directoryChanged);

        lock.lock();
        const bool toldTheGap = dropped > 0 && outcome.Written > 0;
        if (toldTheGap) {
            s.Dropped -= dropped;
            lostUntold += dropped;
        }
        if (!outcome.Error.empty()) {
            const std::size_t writtenOfBatch = outcome.Written - (toldTheGap ? 1 : 0);
            for (std::size_t i = batch.size(); i > writtenOfBatch; --i) {
                s.QueuedBytes += TShared::Cost(batch[i - 1]);
                s.Queue.push_front(std::move(batch[i - 1]));
            }
            s.Trim();
            if (outcome.Error != failure) {
                failure = outcome.Error;
                const std::uint64_t lost = lostUntold + s.Dropped;
                s.Reports.push_back(
                    "Events file not written: " + (path.empty() ? failure : path + ": " + failure) +
                    (lost > 0 ? " (" + LostText(lost) + " lost so far)" : ""));
            }
        } else if (!failure.empty() || lostUntold > 0) {
            s.Reports.push_back(
                "Events file written again: " + path +
                (lostUntold > 0 ? " (" + LostText(lostUntold) + " lost meanwhile)" : ""));
            lostUntold = 0;
            failure.clear();
        }
        if (sync) {
            s.SyncsDone = syncTicket;
            s.LastSyncWritten = outcome.Error.empty();
        }
        s.Stopped = stopping;
        s.WriterDone.NotifyAll();
        if (stopping)
            return;
    }
}
