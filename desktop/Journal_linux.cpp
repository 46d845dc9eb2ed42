// The journal on Linux, written through libsystemd's sd_journal_send.
//
// sd_journal_send writes one datagram to /run/systemd/journal/socket. Without
// that socket it returns at once and nothing happens, which is what we want on
// a system without systemd. But its socket blocks: when journald has stopped
// reading (hung, or buried under another program's flood) and its queue is
// full, the call waits as long as journald does. So the call is made on a
// sender thread of its own, and the caller waits for it JournalWait at most.
// Once a message has been left waiting, later callers do not wait at all until
// the sender is through again: a stuck journal costs the window one wait, not
// one per message. The messages queued meanwhile are kept up to a bound and
// sent in order once the journal reads again.
//
// The sender thread starts with the first message and lives as long as the
// process; the queue it reads is never freed, so a sender still stuck in the
// journal at exit reads nothing that static destruction has taken away.

#include "Journal.h"

#define SD_JOURNAL_SUPPRESS_LOCATION // the source line of this file tells the reader nothing
#include <systemd/sd-journal.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// How many messages wait for a stuck journal before further ones are dropped.
constexpr std::size_t MaxWaiting = 64;

struct TJournalQueue {
    std::mutex Mutex;
    std::condition_variable Wake;
    std::condition_variable Sent;
    std::deque<std::pair<int, std::string>> Waiting;
    std::uint64_t Queued = 0; // messages ever queued
    std::uint64_t Done = 0;   // messages the journal has taken (or refused)
    bool SenderStarted = false;
    bool Stuck = false; // a caller gave up waiting, and the sender has not come back since
};

TJournalQueue& Queue() {
    static TJournalQueue* const queue = new TJournalQueue;
    return *queue;
}

void SendLoop(TJournalQueue& queue) {
    std::unique_lock lock(queue.Mutex);
    for (;;) {
        queue.Wake.wait(lock, [&] { return !queue.Waiting.empty(); });
        const auto [priority, message] = std::move(queue.Waiting.front());
        queue.Waiting.pop_front();
        lock.unlock();
        // The result is not looked at: a journal that refuses the message is
        // one the program can do nothing about.
        sd_journal_send("MESSAGE=%s", message.c_str(), "PRIORITY=%d", priority,
                        "SYSLOG_IDENTIFIER=dunvelo", nullptr);
        lock.lock();
        ++queue.Done;
        queue.Stuck = false;
        queue.Sent.notify_all();
    }
}

} // namespace

void SendToJournal(TJournalPriority priority, const std::string& message) {
    TJournalQueue& queue = Queue();
    std::unique_lock lock(queue.Mutex);
    if (!queue.SenderStarted) {
        try {
            std::thread(SendLoop, std::ref(queue)).detach();
            queue.SenderStarted = true;
        } catch (const std::system_error&) {
            return; // no thread to send with: the message goes nowhere, as without a journal
        }
    }
    if (queue.Waiting.size() >= MaxWaiting)
        return;
    queue.Waiting.emplace_back(static_cast<int>(priority), message);
    const std::uint64_t ticket = ++queue.Queued;
    queue.Wake.notify_one();
    if (queue.Stuck)
        return;
    if (!queue.Sent.wait_for(lock, JournalWait, [&] { return queue.Done >= ticket; }))
        queue.Stuck = true;
}
