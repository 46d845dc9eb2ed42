#pragma once

// A fake rtnetlink kernel at the system-call seam, for the fuzz target and for
// the tests of what a real kernel cannot be made to do on demand (a dump that
// ends in an error, a malformed reply). socket, bind, setsockopt, sendto and
// recv are defined in FakeKernel.cpp; linked into an executable, these
// definitions win over the C library's, so the layer's own code calls them.
// Everything else (the sysfs read of a link's speed, the clock) is real. An
// executable that links this file reaches no real netlink socket at all.
//
// What the kernel says is described by a byte string: one byte of faults, then
// chunks of a tag byte, a 32-bit little-endian length (cut to what is left of
// the input) and that many bytes:
//   tag % 6 == 0  a datagram for the request socket; every message in it whose
//                 header fits is stamped with the sequence number of the request
//                 in flight, so the input need not guess it;
//            1    a datagram for the request socket as it stands (wrong sequence
//                 numbers, replies to requests given up);
//            2    a datagram for the link-notification socket;
//            3    the next receive on the request socket fails, errno chosen by
//                 the chunk's first byte: 0 EAGAIN, 1 EINTR, 2 ENOBUFS, 3 ENOMEM,
//                 4 EBADF, 5 ECONNREFUSED, 6 EPERM (modulo 7);
//            4    the same for the notification socket (EAGAIN there ends one
//                 drain, so the next drain takes the chunks after it);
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
// poisoned (in builds with the address sanitizer), so reading one byte past what
// the kernel sent is caught even though it lies inside the allocation.

#include <cstddef>
#include <cstdint>

// The fake kernel of one input, answering the calls made during its lifetime.
// Call ForgetKernelTables() after making one, so the layer opens its sockets on
// it rather than using those of an earlier kernel.
class TFakeKernel {
public:
    TFakeKernel(const std::uint8_t* data, std::size_t size);
    ~TFakeKernel();
    TFakeKernel(const TFakeKernel&) = delete;
    TFakeKernel& operator=(const TFakeKernel&) = delete;
};

// Reports a broken expectation and aborts, so that libFuzzer keeps the input.
[[noreturn]] void Broken(const char* format, ...);
