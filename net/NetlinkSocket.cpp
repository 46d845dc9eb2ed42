#include "NetlinkSocket.h"

#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

void TFd::Close() {
    if (Fd >= 0)
        ::close(Fd);
    Fd = -1;
}

bool TNetlinkRequests::Open() {
    Socket = TFd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!Socket)
        return false;
    // The kernel always answers; the time-out only keeps a broken socket from
    // hanging the window.
    timeval timeout{2, 0};
    setsockopt(Socket.Get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (Buffer.empty())
        Buffer.resize(BufferSize);
    return true;
}

bool TNetlinkRequests::Send(nlmsghdr& request) {
    request.nlmsg_seq = ++Sequence;
    request.nlmsg_pid = 0;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(Socket.Get(), &request, request.nlmsg_len, 0,
                    reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) >= 0;
}

int TNetlinkRequests::Receive() {
    for (;;) {
        const ssize_t received = ::recv(Socket.Get(), Buffer.data(), Buffer.size(), MSG_TRUNC);
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0 || static_cast<std::size_t>(received) > Buffer.size())
            return -1;
        return static_cast<int>(received);
    }
}

int TNetlinkRequests::Code(const nlmsghdr& message, int absent) {
    // Read within the message only: MessageFits vouched for nlmsg_len bytes, no more.
    int code = absent;
    if (message.nlmsg_len >= NLMSG_LENGTH(sizeof code))
        std::memcpy(&code, NLMSG_DATA(&message), sizeof code);
    return code;
}

TNetlinkRequests::TResult TNetlinkRequests::Failure(int code, bool dump) {
    // A code that is no negated errno (positive, or INT_MIN, whose negation
    // overflows) reads as a protocol error.
    constexpr int LargestErrno = 4095;
    errno = code < 0 && code >= -LargestErrno ? -code : EPROTO;
    // A failed single request leaves nothing behind to read.
    return dump ? Fail() : TResult::Failed;
}

bool TNetlinkMonitor::Open(std::uint32_t groups) {
    TFd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = groups;
    if (!socket ||
        ::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) < 0)
        return false;
    // Room for a burst of notifications; an overflow only costs a full dump.
    const int bytes = 256 << 10;
    setsockopt(socket.Get(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    Socket = std::move(socket);
    if (Buffer.empty())
        Buffer.resize(64 * 1024);
    return true;
}

TNetlinkMonitor::TReceived TNetlinkMonitor::Receive(int& length) {
    if (!Socket)
        return TReceived::Drained;
    for (;;) {
        const ssize_t received = ::recv(Socket.Get(), Buffer.data(), Buffer.size(), MSG_TRUNC);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            // ENOBUFS: notifications were dropped for want of room.
            return errno == ENOBUFS ? TReceived::Lost : TReceived::Drained;
        }
        if (static_cast<std::size_t>(received) > Buffer.size())
            return TReceived::Lost;
        length = static_cast<int>(received);
        return TReceived::Datagram;
    }
}
