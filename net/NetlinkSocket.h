#pragma once

// The two NETLINK_ROUTE sockets of the layer: one that asks the kernel and reads
// its answers (TNetlinkRequests), and one subscribed to link notifications and
// drained without blocking (TNetlinkMonitor). Each owns its descriptor and its
// receive buffer; a socket that failed is closed, and its owner opens it again.

#include "NetlinkMessages.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <linux/netlink.h>
#include <utility>
#include <vector>

// The receive buffer of either socket, one size for both; a datagram longer than
// this is cut, and what it held is treated as lost.
inline constexpr std::size_t NetlinkBufferSize = 64 * 1024;

// A file descriptor, closed when its owner goes.
class TFd {
public:
    TFd() = default;
    explicit TFd(int fd) : Fd(fd) {}
    TFd(TFd&& other) noexcept : Fd(std::exchange(other.Fd, -1)) {}
    TFd& operator=(TFd&& other) noexcept {
        if (this != &other) {
            Close();
            Fd = std::exchange(other.Fd, -1);
        }
        return *this;
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    ~TFd() { Close(); }

    int Get() const { return Fd; }
    explicit operator bool() const { return Fd >= 0; }
    void Close();

private:
    int Fd = -1;
};

// Sends one request at a time and hands every reply message to a visitor.
class TNetlinkRequests {
public:
    bool Open();
    explicit operator bool() const { return static_cast<bool>(Socket); }
    void Close() { Socket.Close(); }

    enum class TResult { Ok, Interrupted, Failed };

    // Sends the request (a dump when its flags say so) and calls visit(message)
    // for each reply of type replyType. A single request ends at its first reply.
    template <class TVisit>
    TResult Request(nlmsghdr& request, std::uint16_t replyType, TVisit visit) {
        const bool dump = (request.nlmsg_flags & NLM_F_DUMP) == NLM_F_DUMP;
        if (!Send(request))
            return Fail();
        bool interrupted = false;
        for (;;) {
            int length = Receive();
            if (length < 0)
                return Fail();
            for (auto* message = reinterpret_cast<const nlmsghdr*>(Buffer.data());
                 MessageFits(message, length); message = NLMSG_NEXT(message, length)) {
                // Replies to an earlier request that was given up are skipped.
                if (message->nlmsg_seq != request.nlmsg_seq)
                    continue;
                if (message->nlmsg_flags & NLM_F_DUMP_INTR)
                    interrupted = true;
                if (message->nlmsg_type == NLMSG_DONE) {
                    // A dump the kernel had to end early says so in the code that
                    // NLMSG_DONE carries: what came before it is not the whole table.
                    if (const int code = Code(*message, 0); code != 0)
                        return Failure(code, dump);
                    return interrupted ? TResult::Interrupted : TResult::Ok;
                }
                if (message->nlmsg_type == NLMSG_ERROR) {
                    // An acknowledgement is an error message with the code 0; one too
                    // short to hold a code acknowledges nothing.
                    if (const int code = Code(*message, -EPROTO); code != 0)
                        return Failure(code, dump);
                    return TResult::Ok;
                }
                if (message->nlmsg_type == replyType)
                    visit(*message);
                if (!dump)
                    return TResult::Ok;
            }
        }
    }

    // Asks for a dump and feeds its messages to visit, up to DumpAttempts times:
    // a dump the kernel interrupted (its table changed under it), or one on a
    // socket that failed and was opened again, is asked for afresh, after
    // beginAttempt has cleared what the last attempt gathered. False when no
    // attempt gave a whole dump.
    template <class TBegin, class TVisit>
    bool Dump(nlmsghdr& request, std::uint16_t replyType, TBegin beginAttempt, TVisit visit) {
        for (int attempt = 0; attempt < DumpAttempts; ++attempt) {
            beginAttempt();
            const auto result = Request(request, replyType, visit);
            if (result == TResult::Failed) {
                if (!Socket && !Open())
                    return false;
                continue;
            }
            if (result != TResult::Interrupted)
                return true;
        }
        return false;
    }

private:
    static constexpr int DumpAttempts = 3;

    // Numbers the request and sends it to the kernel.
    bool Send(nlmsghdr& request);
    // The next datagram into Buffer: its length, or -1 when the socket failed (a
    // time-out included) or the datagram did not fit.
    int Receive();

    // After a failure in the middle of a dump the rest of it may still arrive;
    // a fresh socket is simpler than telling it apart from the next answer.
    TResult Fail() {
        Socket.Close();
        return TResult::Failed;
    }

    // The code an NLMSG_DONE or NLMSG_ERROR message starts its payload with (0 or
    // a negated errno), or absent when the message is too short to hold one.
    static int Code(const nlmsghdr& message, int absent);
    // Sets errno from a failure code and ends the request.
    TResult Failure(int code, bool dump);

    TFd Socket;
    std::uint32_t Sequence = 0;
    std::vector<std::byte> Buffer;
};

// Receives the notifications of the multicast groups it was opened for.
class TNetlinkMonitor {
public:
    bool Open(std::uint32_t groups);
    explicit operator bool() const { return static_cast<bool>(Socket); }
    void Close() { Socket.Close(); }

    // Calls visit(message) for every notification that arrived since the last
    // drain. False when some were lost (the socket's buffer overflowed, or a
    // datagram did not fit), so that only a full dump tells what changed.
    template <class TVisit> bool Drain(TVisit visit) {
        bool complete = true;
        for (;;) {
            int length = 0;
            switch (Receive(length)) {
            case TReceived::Drained:
                return complete;
            case TReceived::Lost:
                complete = false;
                continue;
            case TReceived::Datagram:
                break;
            }
            for (auto* message = reinterpret_cast<const nlmsghdr*>(Buffer.data());
                 MessageFits(message, length); message = NLMSG_NEXT(message, length))
                visit(*message);
        }
    }

private:
    enum class TReceived { Datagram, Lost, Drained };
    TReceived Receive(int& length);

    TFd Socket;
    std::vector<std::byte> Buffer;
};
