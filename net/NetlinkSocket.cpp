#include "NetlinkSocket.h"

#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

enum class TReceipt { Datagram, Truncated, Failed };

// Receives the next datagram into buffer, again when a signal interrupted the
// call, and sets length to its length when it fits. Truncated: it was longer than
// buffer (MSG_TRUNC makes recv report its whole length), so part of it is lost.
// Failed: errno tells why.
TReceipt ReceiveInto(const TFd& socket, std::vector<std::byte>& buffer, int& length) {
    for (;;) {
        const ssize_t received = ::recv(socket.Get(), buffer.data(), buffer.size(), MSG_TRUNC);
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0)
            return TReceipt::Failed;
        if (static_cast<std::size_t>(received) > buffer.size())
            return TReceipt::Truncated;
        length = static_cast<int>(received);
        return TReceipt::Datagram;
    }
}

} // namespace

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
        Buffer.resize(NetlinkBufferSize);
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
    int length = 0;
    return ReceiveInto(Socket, Buffer, length) == TReceipt::Datagram ? length : -1;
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
        Buffer.resize(NetlinkBufferSize);
    return true;
}

TNetlinkMonitor::TReceived TNetlinkMonitor::Receive(int& length) {
    if (!Socket)
        return TReceived::Drained;
    switch (ReceiveInto(Socket, Buffer, length)) {
    case TReceipt::Datagram:
        return TReceived::Datagram;
    case TReceipt::Truncated:
        return TReceived::Lost;
    case TReceipt::Failed:
        break;
    }
    // ENOBUFS: notifications were dropped for want of room.
    return errno == ENOBUFS ? TReceived::Lost : TReceived::Drained;
}
