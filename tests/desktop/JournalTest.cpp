// The journal messages as journald would receive them. Each case runs in a
// forked child with a mount and a network namespace of its own: a tmpfs there
// hides whatever journal the machine runs, the child binds its own datagram
// socket where journald's would be (or none at all), and passes what arrives
// back to the test. The network namespace gives the socket the kernel's default
// queue of ten datagrams, whatever the machine is set to. Nothing outlives the
// child, and no message reaches the machine's own journal.

#include "Journal.h"

#include "ForkedChild.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

using namespace std::chrono;
using namespace std::chrono_literals;
using testing::ElementsAreArray;
using testing::Pair;
using testing::UnorderedElementsAre;

namespace {

constexpr const char* SocketPath = "/run/systemd/journal/socket";
// What a child returns when the machine gives it no namespace to work in.
constexpr int NoNamespace = 77;

using Fields = std::vector<std::pair<std::string, std::string>>;

// One entry as the journal's native protocol carries it: "NAME=value\n", or,
// for a value with a line break in it, "NAME\n", its length as 64 bits little
// endian, the value and "\n".
Fields ParseEntry(const std::string& datagram) {
    Fields fields;
    std::size_t at = 0;
    while (at < datagram.size()) {
        const std::size_t end = datagram.find('\n', at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "an unterminated field at byte " << at;
            break;
        }
        const std::string line = datagram.substr(at, end - at);
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            fields.emplace_back(line.substr(0, equals), line.substr(equals + 1));
            at = end + 1;
            continue;
        }
        if (end + 9 > datagram.size()) {
            ADD_FAILURE() << "a binary field without its length: " << line;
            break;
        }
        std::uint64_t length = 0;
        for (int i = 7; i >= 0; --i)
            length = (length << 8) | static_cast<unsigned char>(datagram[end + 1 + i]);
        if (end + 9 + length + 1 > datagram.size()) {
            ADD_FAILURE() << "a binary field longer than its entry: " << line;
            break;
        }
        fields.emplace_back(line, datagram.substr(end + 9, length));
        at = end + 9 + length + 1;
    }
    return fields;
}

// What a child passes back: records of a kind letter, a length and the bytes.
void Send(int out, char kind, const std::string& bytes) {
    std::string record(1, kind);
    const auto length = static_cast<std::uint32_t>(bytes.size());
    record.append(reinterpret_cast<const char*>(&length), sizeof length);
    record += bytes;
    for (std::size_t done = 0; done < record.size();) {
        const ssize_t n = ::write(out, record.data() + done, record.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

struct Records {
    std::vector<std::string> datagrams; // 'D'
    std::vector<std::string> notes;     // 'N', texts the child measured or met
};

Records ReadRecords(const std::string& output) {
    Records records;
    std::size_t at = 0;
    while (at + 5 <= output.size()) {
        std::uint32_t length = 0;
        std::memcpy(&length, output.data() + at + 1, sizeof length);
        const std::string bytes = output.substr(at + 5, length);
        (output[at] == 'D' ? records.datagrams : records.notes).push_back(bytes);
        at += 5 + length;
    }
    return records;
}

// In the child: a mount and network namespace of its own, with a tmpfs over the
// machine's journal directory (or the nearest directory above it that exists).
// Returns an empty text, or what failed.
std::string HideTheMachinesJournal() {
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
        return std::string("unshare: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("private mounts: ") + std::strerror(errno);
    for (const char* target : {"/run/systemd/journal", "/run/systemd", "/run"}) {
        struct stat status {};
        if (::stat(target, &status) == 0 && S_ISDIR(status.st_mode)) {
            if (::mount("tmpfs", target, "tmpfs", 0, "mode=0755") != 0)
                return std::string("tmpfs on ") + target + ": " + std::strerror(errno);
            break;
        }
    }
    std::error_code error;
    std::filesystem::create_directories("/run/systemd/journal", error);
    if (error)
        return "/run/systemd/journal: " + error.message();
    return {};
}

int BindJournalSocket() {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, SocketPath, sizeof address.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return -1;
    return fd;
}

// The next datagram on fd, or nothing after timeout.
std::optional<std::string> Receive(int fd, milliseconds timeout) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(timeout.count())) <= 0)
        return std::nullopt;
    std::string buffer(256 * 1024, '\0');
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0)
        return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

// Runs body in a child whose journal is the test's. Nothing when the machine
// gives the child no namespace for it (without root, or in a confined container).
std::optional<Records> RunWithPrivateJournal(const std::function<int(int out)>& body) {
    const ForkedOutcome child = RunForked(
        [&](int out) {
            if (const std::string failed = HideTheMachinesJournal(); !failed.empty()) {
                Send(out, 'N', failed);
                return NoNamespace;
            }
            return body(out);
        },
        60s);
    Records records = ReadRecords(child.output);
    if (child.Exited(NoNamespace))
        return std::nullopt;
    EXPECT_FALSE(child.timedOut) << "the child hung";
    EXPECT_TRUE(child.Exited()) << "status " << child.status << "; "
                                << testing::PrintToString(records.notes);
    return records;
}

#define SKIP_WITHOUT(records)                                                                      \
    if (!(records))                                                                                \
    GTEST_SKIP() << "no mount namespace for a journal of the test's own (it needs root)"

TEST(Journal, MessagesArriveWithTheirPriorityAndIdentifier) {
    struct Message {
        TJournalPriority priority;
        std::string text;
        std::string level;
    };
    const std::vector<Message> messages = {
        {TJournalPriority::Warning, "Low speed alert: eth0 below 1,000 B/s for 5 s", "4"},
        {TJournalPriority::Notice, "Powering off in 30 s", "5"},
        {TJournalPriority::Info, "Power-off cancelled: 100% of %s %d kept as written", "6"},
        {TJournalPriority::Error, "Power-off requested\nfrom the login manager", "3"},
    };
    const auto records = RunWithPrivateJournal([&](int out) {
        const int journal = BindJournalSocket();
        if (journal < 0) {
            Send(out, 'N', std::string("bind: ") + std::strerror(errno));
            return 1;
        }
        for (const auto& message : messages)
            SendToJournal(message.priority, message.text);
        for (std::size_t i = 0; i < messages.size(); ++i) {
            const auto datagram = Receive(journal, 10s);
            if (!datagram)
                break;
            Send(out, 'D', *datagram);
        }
        return 0;
    });
    SKIP_WITHOUT(records);
    ASSERT_EQ(records->datagrams.size(), messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_THAT(ParseEntry(records->datagrams[i]),
                    UnorderedElementsAre(Pair("MESSAGE", messages[i].text),
                                         Pair("PRIORITY", messages[i].level),
                                         Pair("SYSLOG_IDENTIFIER", "dunvelo")))
            << "message " << i;
    }
}

TEST(Journal, WithoutAJournalNothingHappensAndNothingWaits) {
    constexpr int Messages = 20;
    const auto records = RunWithPrivateJournal([](int out) {
        const auto start = steady_clock::now();
        for (int i = 0; i < Messages; ++i)
            SendToJournal(TJournalPriority::Warning, "nobody hears this");
        const auto took = duration_cast<milliseconds>(steady_clock::now() - start);
        Send(out, 'N', std::to_string(took.count()));
        // Nothing was made where the journal would be.
        for (const auto& entry : std::filesystem::directory_iterator("/run/systemd/journal"))
            Send(out, 'N', "found " + entry.path().string());
        return 0;
    });
    SKIP_WITHOUT(records);
    ASSERT_EQ(records->notes.size(), 1u) << testing::PrintToString(records->notes);
    // Had each call waited out its bound, they would take this long together.
    EXPECT_LT(std::stol(records->notes[0]), (Messages * JournalWait).count());
}

// A journal that stops reading: the first message it does not take holds its
// caller JournalWait at most; the ones after it do not wait at all, a bounded
// number of them queue up, and once the journal reads again they arrive in
// order, followed by the next message sent.
TEST(Journal, AJournalThatStopsReadingHoldsItsCallerOnceAndCatchesUp) {
    constexpr int Messages = 200;
    const auto records = RunWithPrivateJournal([](int out) {
        const int journal = BindJournalSocket();
        if (journal < 0) {
            Send(out, 'N', std::string("bind: ") + std::strerror(errno));
            return 1;
        }
        const auto start = steady_clock::now();
        for (int i = 0; i < Messages; ++i)
            SendToJournal(TJournalPriority::Info, "m" + std::to_string(i));
        Send(out, 'N',
             std::to_string(duration_cast<milliseconds>(steady_clock::now() - start).count()));
        // The journal reads again, until nothing more comes for a second.
        while (const auto datagram = Receive(journal, 1s))
            Send(out, 'D', *datagram);
        SendToJournal(TJournalPriority::Info, "after");
        if (const auto datagram = Receive(journal, 10s))
            Send(out, 'D', *datagram);
        return 0;
    });
    SKIP_WITHOUT(records);
    ASSERT_EQ(records->notes.size(), 1u) << testing::PrintToString(records->notes);
    // Had every call after the stuck one waited out its bound, the 200 calls
    // would take about 50 s; 5 s are allowed for a machine under load.
    EXPECT_LT(std::stol(records->notes[0]), milliseconds(5s).count());

    std::vector<std::string> texts;
    for (const auto& datagram : records->datagrams) {
        for (const auto& [name, value] : ParseEntry(datagram))
            if (name == "MESSAGE")
                texts.push_back(value);
    }
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts.back(), "after");
    texts.pop_back();
    std::vector<std::string> inOrder;
    for (std::size_t i = 0; i < texts.size(); ++i)
        inOrder.push_back("m" + std::to_string(i));
    EXPECT_THAT(texts, ElementsAreArray(inOrder));
    // The socket's queue of ten took eleven; the queue behind the stuck
    // message is bounded, so not all 200 came.
    EXPECT_GT(texts.size(), 11u);
    EXPECT_LT(texts.size(), std::size_t{Messages});
}

} // namespace
