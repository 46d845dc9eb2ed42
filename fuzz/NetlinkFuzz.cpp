// A fuzz target for the interface-table reader: the reader and the Linux layer
// under it run unchanged, and the kernel they talk to is a fake made of the fuzz
// input. The seam is the system call: socket, bind, setsockopt, sendto and recv
// are defined here, and definitions in the executable win over the C library's
// at link time, so the layer's own code calls them. Everything else (the sysfs
// read of a link's speed, the clock) is real.
//
// The input is one byte of faults, then chunks of a tag byte, a 32-bit
// little-endian length (cut to what is left of the input) and that many bytes:
//   tag % 6 == 0  a datagram for the request socket; every message in it whose
//                 header fits is stamped with the sequence number of the request
//                 in flight, so the fuzzer need not guess it;
//            1    a datagram for the request socket as it stands (wrong sequence
//                 numbers, replies to requests given up);
//            2    a datagram for the link-notification socket;
//            3    the next receive on the request socket fails, errno chosen by
//                 the chunk's first byte (see Errors);
//            4    the same for the notification socket;
//            5    the next request fails to send, errno chosen likewise.
// Each socket takes its chunks in input order; a socket whose chunks are used up
// behaves as a kernel that stays silent: the request socket's receive times out
// (EAGAIN, as its SO_RCVTIMEO would) and the notification socket is drained. A
// datagram longer than the receive buffer is cut to it and its whole length
// returned, as the kernel does for MSG_TRUNC.
//
// Fault bits: 1 the request socket cannot be opened (first attempt), 2 the
// notification socket cannot be opened, 4 it cannot be bound.
//
// After a datagram is copied into the caller's buffer, the rest of that buffer is
// poisoned, so reading one byte past what the kernel sent is caught by the
// address sanitizer even though it lies inside the allocation.
//
// Each input reads the tables the way the window does (the interface table twice,
// so the second read meets the state the first one left, and the address table)
// from a layer started afresh, and checks what the reader hands out: rows in
// index order, descriptions that end in their terminating zero, physical address
// lengths within their field, addresses in dotted order.

#include "IPHLPAPI_linux.h"
#include "IPHelper.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

namespace {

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

    TSocket* Find(int fd) {
        if (fd >= 0 && fd == Request.Fd)
            return &Request;
        if (fd >= 0 && fd == Monitor.Fd)
            return &Monitor;
        return nullptr;
    }
};

TKernel* Kernel = nullptr;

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
        if (header.nlmsg_len < sizeof header)
            break;
        // In 64 bits: NLMSG_ALIGN of a length near 2^32 wraps to a step of 0.
        at += (std::size_t{header.nlmsg_len} + NLMSG_ALIGNTO - 1) & ~std::size_t{NLMSG_ALIGNTO - 1};
    }
}

[[noreturn]] void Broken(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    std::abort();
}

void CheckInterfaces(const TMIBIfArray& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const MIB_IFROW& row = rows[i];
        if (i > 0 && rows[i - 1].dwIndex >= row.dwIndex)
            Broken("interface rows out of index order at row %zu", i);
        if (row.dwDescrLen < 1 || row.dwDescrLen > MAXLEN_IFDESCR ||
            row.bDescr[row.dwDescrLen - 1] != 0)
            Broken("row %zu: description length %u without its terminating zero", i,
                   row.dwDescrLen);
        if (row.dwPhysAddrLen > MAXLEN_PHYSADDR)
            Broken("row %zu: physical address length %u", i, row.dwPhysAddrLen);
        if (row.wszName[MAX_INTERFACE_NAME_LEN - 1] != 0)
            Broken("row %zu: name without its terminating zero", i);
    }
}

void CheckAddresses(const TMibIPAddrArray& rows) {
    const auto dotted = [](DWORD a) {
        return (a & 0xFF) << 24 | (a >> 8 & 0xFF) << 16 | (a >> 16 & 0xFF) << 8 | a >> 24;
    };
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (dotted(rows[i - 1].dwAddr) > dotted(rows[i].dwAddr))
            Broken("address rows out of dotted order at row %zu", i);
}

} // namespace

extern "C" {

int socket(int domain, int type, int protocol) {
    if (Kernel == nullptr || domain != AF_NETLINK || protocol != NETLINK_ROUTE) {
        errno = EAFNOSUPPORT;
        return -1;
    }
    const bool monitor = (type & SOCK_NONBLOCK) != 0;
    if (monitor ? (Kernel->Faults & 2) != 0 : (Kernel->Faults & 1) && Kernel->RequestSockets == 0) {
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
    if (Kernel == nullptr || fd != Kernel->Request.Fd || fd < 0) {
        errno = EBADF;
        return -1;
    }
    if (Kernel->SendError != 0) {
        errno = std::exchange(Kernel->SendError, 0);
        return -1;
    }
    if (length < sizeof(nlmsghdr))
        Broken("a request of %zu bytes", length);
    nlmsghdr request;
    std::memcpy(&request, buffer, sizeof request);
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
    TChunk chunk = std::move(socket->Chunks.front());
    socket->Chunks.pop_front();
    if (chunk.Error != 0) {
        errno = chunk.Error;
        return -1;
    }
    if (chunk.Stamp)
        Stamp(chunk.Bytes, Kernel->Sequence);
    const std::size_t copied = std::min(length, chunk.Bytes.size());
    ASAN_UNPOISON_MEMORY_REGION(buffer, length);
    if (copied > 0)
        std::memcpy(buffer, chunk.Bytes.data(), copied);
    if (length > copied) {
        ASAN_POISON_MEMORY_REGION(static_cast<std::uint8_t*>(buffer) + copied, length - copied);
        Kernel->Poisoned.emplace_back(buffer, length);
    }
    return static_cast<ssize_t>((flags & MSG_TRUNC) != 0 ? chunk.Bytes.size() : copied);
}

int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TKernel kernel;
    Parse(data, size, kernel);
    Kernel = &kernel;
    // Every input meets a layer that starts afresh: its first call opens new
    // sockets on this input's kernel.
    ForgetKernelTables();

    TMIBIfArray first;
    ReadInterfaceTable(first);
    CheckInterfaces(first);
    TMibIPAddrArray addresses;
    ReadAddressTable(addresses);
    CheckAddresses(addresses);
    TMIBIfArray second;
    ReadInterfaceTable(second);
    CheckInterfaces(second);

    for (const auto& [buffer, length] : kernel.Poisoned)
        ASAN_UNPOISON_MEMORY_REGION(buffer, length);
    Kernel = nullptr;
    return 0;
}

} // extern "C"
