/*
 * Answers the socket calls from a script parsed out of the input. The constructor fills one global
 * TKernel with two queues of chunks, one per socket; socket() ties a real descriptor to a queue,
 * and the other calls recognise their socket by that descriptor. sendto() notes the sequence
 * number of the request, which recv() writes into stamped chunks, so these match only once the
 * request has been sent. The destructor lifts the poison recv() left in callers' buffers and drops
 * the state, after which the calls fail.
 */
#include "FakeKernel.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <iterator>
#include <linux/netlink.h>
#include <memory>
#include <sys/socket.h>
#include <utility>
#include <vector>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
// Without the sanitizer's header these only evaluate their arguments, so recv() still compiles and
// poisons nothing.
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

namespace {

// ErrorOf picks by position, so reordering or adding entries changes what existing inputs do.
constexpr int Errors[] = {EAGAIN, EINTR, ENOBUFS, ENOMEM, EBADF, ECONNREFUSED, EPERM};

struct TChunk {
    std::vector<std::uint8_t> Bytes;
    bool Stamp = false;
    int Error = 0; // a failing call instead of a datagram
};

struct TSocket {
    int Fd = -1;
    std::deque<TChunk> Chunks;
};

// The fake kernel of one input.
struct TKernel {
    unsigned Faults = 0;
    int RequestSockets = 0;
    TSocket Request, Monitor;
    std::uint32_t Sequence = 0; // of the request in flight
    int SendError = 0;
    // The parts of callers' buffers this input poisoned, to be unpoisoned when it ends.
    std::vector<std::pair<void*, std::size_t>> Poisoned;

    // An unopened socket has Fd -1, so without the check for fd >= 0 a caller's -1 would match it.
    TSocket* Find(int fd) {
        if (fd >= 0 && fd == Request.Fd)
            return &Request;
        if (fd >= 0 && fd == Monitor.Fd)
            return &Monitor;
        return nullptr;
    }
};

std::unique_ptr<TKernel> Kernel;

// An empty chunk counts as byte 0 and gives EAGAIN; a byte of 9 gives 9 % 7 = 2, ENOBUFS.
int ErrorOf(const std::vector<std::uint8_t>& bytes) {
    const std::size_t pick = bytes.empty() ? 0 : bytes[0];
    return Errors[pick % std::size(Errors)];
}

void Parse(const std::uint8_t* data, std::size_t size, TKernel& kernel) {
    if (size == 0)
        return;
    kernel.Faults = data[0];
    std::size_t at = 1;
    while (at < size) {
        // After the faults byte, the bytes 01 05 00 00 00 AA BB are tag 1 with length 5, cut to
        // the 2 bytes left. If the input ends inside the length, its absent high bytes count as
        // zero.
        const unsigned tag = data[at++] % 6;
        std::uint32_t length = 0;
        for (int i = 0; i < 4 && at < size; ++i)
            length |= static_cast<std::uint32_t>(data[at++]) << (8 * i);
        length = static_cast<std::uint32_t>(std::min<std::size_t>(length, size - at));
        TChunk chunk;
        chunk.Bytes.assign(data + at, data + at + length);
        at += length;
        switch (tag) {
        case 0:
            chunk.Stamp = true;
            kernel.Request.Chunks.push_back(std::move(chunk));
            break;
        case 1:
            kernel.Request.Chunks.push_back(std::move(chunk));
            break;
        case 2:
            kernel.Monitor.Chunks.push_back(std::move(chunk));
            break;
        case 3:
            chunk.Error = ErrorOf(chunk.Bytes);
            kernel.Request.Chunks.push_back(std::move(chunk));
            break;
        case 4:
            chunk.Error = ErrorOf(chunk.Bytes);
            kernel.Monitor.Chunks.push_back(std::move(chunk));
            break;
        default:
            // Only one send error is held, not a queue: a later chunk of this kind replaces an
            // earlier one.
            kernel.SendError = ErrorOf(chunk.Bytes);
        }
    }
}

// Sets the sequence number of every message whose header lies inside the
// datagram.
void Stamp(std::vector<std::uint8_t>& datagram, std::uint32_t sequence) {
    std::size_t at = 0;
    while (at + sizeof(nlmsghdr) <= datagram.size()) {
        nlmsghdr header;
        std::memcpy(&header, datagram.data() + at, sizeof header);
        header.nlmsg_seq = sequence;
        std::memcpy(datagram.data() + at, &header, sizeof header);
        // The header is stamped even when its length is too small. Stopping here matters because a
        // length of 0 would leave the position unchanged and loop for ever. A valid length of 17
        // steps on by 20.
        if (header.nlmsg_len < sizeof header)
            break;
        // In 64 bits: NLMSG_ALIGN of a length near 2^32 wraps to a step of 0.
        at += (std::size_t{header.nlmsg_len} + NLMSG_ALIGNTO - 1) & ~std::size_t{NLMSG_ALIGNTO - 1};
    }
}

} // namespace

TFakeKernel::TFakeKernel(const std::uint8_t* data, std::size_t size) {
    if (Kernel != nullptr)
        Broken("one fake kernel at a time");
    Kernel = std::make_unique<TKernel>();
    Parse(data, size, *Kernel);
}

TFakeKernel::~TFakeKernel() {
    // Poison outlives the recv() that set it; left in place, it would be reported when a later
    // input uses the same memory. The list lives in Kernel, so this comes before the reset.
    for (const auto& [buffer, length] : Kernel->Poisoned)
        ASAN_UNPOISON_MEMORY_REGION(buffer, length);
    Kernel.reset();
}

void Broken(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    std::abort();
}

extern "C" {

int socket(int domain, int type, int protocol) {
    if (Kernel == nullptr || domain != AF_NETLINK || protocol != NETLINK_ROUTE) {
        errno = EAFNOSUPPORT;
        return -1;
    }
    // This flag alone tells the two sockets apart: a non-blocking one is the notification socket.
    const bool monitor = (type & SOCK_NONBLOCK) != 0;
    // Bit 2 fails each attempt at the notification socket, while bit 1 fails a request socket only
    // while none has been counted.
    if (monitor ? (Kernel->Faults & 2) != 0 : (Kernel->Faults & 1) && Kernel->RequestSockets == 0) {
        // A failed attempt counts too, so that only the first one fails.
        if (!monitor)
            ++Kernel->RequestSockets;
        errno = EMFILE;
        return -1;
    }
    // A real descriptor, so the layer's close() is the real one too.
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (monitor) {
        Kernel->Monitor.Fd = fd;
    } else {
        ++Kernel->RequestSockets;
        // A reopened socket replaces the descriptor but keeps the queue, so it goes on with the
        // chunks that are left.
        Kernel->Request.Fd = fd;
    }
    return fd;
}

int bind(int fd, const sockaddr*, socklen_t) {
    if (Kernel == nullptr || Kernel->Find(fd) == nullptr) {
        errno = EBADF;
        return -1;
    }
    if (fd == Kernel->Monitor.Fd && (Kernel->Faults & 4) != 0) {
        errno = EADDRINUSE;
        return -1;
    }
    return 0;
}

int setsockopt(int fd, int, int, const void*, socklen_t) {
    if (Kernel == nullptr || Kernel->Find(fd) == nullptr) {
        errno = EBADF;
        return -1;
    }
    return 0;
}

ssize_t sendto(int fd, const void* buffer, size_t length, int, const sockaddr*, socklen_t) {
    // Only the request socket may send. Before it is opened its Fd is -1, which the last test
    // keeps from matching.
    if (Kernel == nullptr || fd != Kernel->Request.Fd || fd < 0) {
        errno = EBADF;
        return -1;
    }
    if (Kernel->SendError != 0) {
        // The error is used up by this call, so the next send can succeed.
        errno = std::exchange(Kernel->SendError, 0);
        return -1;
    }
    if (length < sizeof(nlmsghdr))
        Broken("a request of %zu bytes", length);
    nlmsghdr request;
    std::memcpy(&request, buffer, sizeof request);
    // The request comes from the code under test, so a wrong length is a broken expectation there
    // and aborts instead of returning an error.
    if (request.nlmsg_len != length)
        Broken("a request whose nlmsg_len %u is not its length %zu", request.nlmsg_len, length);
    Kernel->Sequence = request.nlmsg_seq;
    return static_cast<ssize_t>(length);
}

ssize_t recv(int fd, void* buffer, size_t length, int flags) {
    TSocket* socket = Kernel == nullptr ? nullptr : Kernel->Find(fd);
    if (socket == nullptr) {
        errno = EBADF;
        return -1;
    }
    if (socket->Chunks.empty()) {
        errno = EAGAIN;
        return -1;
    }
    // The chunk leaves the queue before anything else, so an error is reported once and the cut
    // end of a long datagram is lost.
    TChunk chunk = std::move(socket->Chunks.front());
    socket->Chunks.pop_front();
    if (chunk.Error != 0) {
        errno = chunk.Error;
        return -1;
    }
    // Stamping waits until now because the sequence number is unknown when the input is parsed.
    if (chunk.Stamp)
        Stamp(chunk.Bytes, Kernel->Sequence);
    const std::size_t copied = std::min(length, chunk.Bytes.size());
    // An earlier, shorter datagram may have left this buffer poisoned, and the copy below would
    // then be reported.
    ASAN_UNPOISON_MEMORY_REGION(buffer, length);
    if (copied > 0)
        std::memcpy(buffer, chunk.Bytes.data(), copied);
    if (length > copied) {
        ASAN_POISON_MEMORY_REGION(static_cast<std::uint8_t*>(buffer) + copied, length - copied);
        Kernel->Poisoned.emplace_back(buffer, length);
    }
    // A datagram of 100 bytes in a buffer of 64 returns 100 with MSG_TRUNC and 64 without, so a
    // caller passing the flag can notice the cut.
    return static_cast<ssize_t>((flags & MSG_TRUNC) != 0 ? chunk.Bytes.size() : copied);
}

} // extern "C"
