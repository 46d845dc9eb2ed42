#!/usr/bin/python3
"""Writes the seed inputs of the netlink fuzz target into fuzz/corpus/.

The input format is described at the top of fuzz/FakeKernel.h: one byte of
faults, then chunks of a tag, a 32-bit little-endian length and that many bytes.
The reads of one input ask the fake kernel, in this order:
  first interface table: drain of the notification socket, link dump
    (RTM_GETLINK), counter dump (RTM_GETSTATS), then one RTM_GETLINK per index
    the counters name but the link dump did not (a second drain before them);
  address table: address dump (RTM_GETADDR);
  second interface table: drain, counter dump, and what the first read did for
    unknown indexes.
A drain reads the notification socket until it is empty: a "drain ends here"
chunk (tag 4 with EAGAIN) keeps the rest for the next one.

The files are committed; run this again (python3 fuzz/make-seeds.py) after a
change to the input format or to add seeds. Inputs that fuzzing found worth
keeping are committed beside them under their own names and are not touched.
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

# Netlink and rtnetlink constants (linux/netlink.h, linux/rtnetlink.h,
# linux/if_link.h, linux/if_addr.h).
NLMSG_NOOP, NLMSG_ERROR, NLMSG_DONE = 1, 2, 3
NLM_F_MULTI, NLM_F_DUMP_INTR = 0x2, 0x10
RTM_NEWLINK, RTM_DELLINK, RTM_NEWADDR, RTM_NEWSTATS = 16, 17, 20, 92
IFLA_ADDRESS, IFLA_IFNAME, IFLA_MTU, IFLA_LINKINFO = 1, 3, 4, 18
IFLA_OPERSTATE, IFLA_IFALIAS = 16, 20
IFLA_INFO_KIND = 1
IFLA_STATS_LINK_64 = 1
IFA_ADDRESS, IFA_LOCAL, IFA_BROADCAST, IFA_FLAGS = 1, 2, 4, 8
NLA_F_NESTED = 0x8000
AF_UNSPEC, AF_INET, AF_BRIDGE = 0, 2, 7
ARPHRD_ETHER, ARPHRD_LOOPBACK = 1, 772
IFF_UP, IFF_RUNNING, IFF_LOWER_UP = 0x1, 0x40, 0x10000
IF_OPER_UP = 6
IFA_F_SECONDARY = 0x1
EBUSY, ENODEV, EMSGSIZE = 16, 19, 90

# Chunk tags.
REQUEST, REQUEST_RAW, MONITOR, REQUEST_ERROR, MONITOR_ERROR, SEND_ERROR = range(6)
# Indexes into the errno table of fuzz/FakeKernel.h.
EAGAIN_, EINTR_, ENOBUFS_ = 0, 1, 2


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def message(kind, payload=b"", flags=NLM_F_MULTI, seq=0, pid=0, length=None):
    """One netlink message; length overrides nlmsg_len (to lie about it)."""
    real = 16 + len(payload)
    header = struct.pack("<IHHII", real if length is None else length, kind, flags, seq, pid)
    return pad4(header + payload)


def attr(kind, data=b"", length=None):
    real = 4 + len(data)
    return pad4(struct.pack("<HH", real if length is None else length, kind) + data)


def link(index, name, flags=IFF_UP | IFF_RUNNING | IFF_LOWER_UP, kind=RTM_NEWLINK,
         family=AF_UNSPEC, arphrd=ARPHRD_ETHER, extra=b"", mac=b"\x02\0\0\0\0\x01"):
    body = struct.pack("<BBHiII", family, 0, arphrd, index, flags, 0)
    body += attr(IFLA_IFNAME, name + b"\0")
    body += attr(IFLA_MTU, struct.pack("<I", 1500))
    body += attr(IFLA_OPERSTATE, bytes([IF_OPER_UP]))
    if mac:
        body += attr(IFLA_ADDRESS, mac)
    return message(kind, body + extra)


def stats64(rx_bytes, tx_bytes, rx_packets=0, tx_packets=0, multicast=0):
    fields = [0] * 24
    fields[0], fields[1], fields[2], fields[3] = rx_packets, tx_packets, rx_bytes, tx_bytes
    fields[8] = multicast
    return struct.pack("<24Q", *fields)


def stats(index, rx_bytes, tx_bytes, nested=False):
    body = struct.pack("<BBHII", AF_UNSPEC, 0, 0, index & 0xFFFFFFFF, 1 << (IFLA_STATS_LINK_64 - 1))
    kind = IFLA_STATS_LINK_64 | (NLA_F_NESTED if nested else 0)
    body += attr(kind, stats64(rx_bytes, tx_bytes, rx_bytes // 1000, tx_bytes // 1000))
    return message(RTM_NEWSTATS, body)


def address(index, octets, prefix=24, secondary=False, local=True):
    body = struct.pack("<BBBBI", AF_INET, prefix, IFA_F_SECONDARY if secondary else 0, 0,
                       index & 0xFFFFFFFF)
    body += attr(IFA_ADDRESS, bytes(octets))
    if local:
        body += attr(IFA_LOCAL, bytes(octets))
    body += attr(IFA_BROADCAST, bytes(octets[:3]) + b"\xff")
    body += attr(IFA_FLAGS, struct.pack("<I", IFA_F_SECONDARY if secondary else 0))
    return message(RTM_NEWADDR, body)


def done(code=0, flags=NLM_F_MULTI):
    return message(NLMSG_DONE, struct.pack("<i", code), flags=flags)


def error(code, echoed=b"\0" * 16):
    return message(NLMSG_ERROR, struct.pack("<i", code) + echoed, flags=0)


def chunk(tag, data):
    return bytes([tag]) + struct.pack("<I", len(data)) + data


def errno_chunk(tag, pick):
    return chunk(tag, bytes([pick]))


def drain_ends():
    return errno_chunk(MONITOR_ERROR, EAGAIN_)


def seed(faults, *chunks):
    return bytes([faults]) + b"".join(chunks)


# The tables of a small machine: loopback and one Ethernet link.
LINKS = chunk(REQUEST, link(1, b"lo", arphrd=ARPHRD_LOOPBACK, mac=b"\0" * 6)
              + link(2, b"eth0", extra=attr(IFLA_IFALIAS, b"uplink\0")) + done())
STATS = chunk(REQUEST, stats(1, 5000, 5000) + stats(2, 7_000_000_000, 300_000) + done())
ADDRESSES = chunk(REQUEST, address(2, [10, 0, 0, 9]) + address(1, [127, 0, 0, 1], prefix=8)
                  + address(2, [10, 0, 0, 2], secondary=True) + done())


STATS_AGAIN = chunk(REQUEST, stats(1, 6000, 6000) + stats(2, 7_000_900_000, 300_500) + done())


def whole(first_links=LINKS, first_stats=STATS, addresses=ADDRESSES, monitor=b"",
          second=STATS_AGAIN, faults=0):
    return seed(faults, monitor, first_links, first_stats, addresses, second)


SEEDS = {
    # Every read answered as a kernel would, the second read after a link was
    # deleted and made again under its index with fewer octets.
    "seed-whole-reads": whole(
        monitor=drain_ends() + chunk(MONITOR, link(2, b"eth0", kind=RTM_DELLINK) + link(2, b"eth0")),
        second=chunk(REQUEST, stats(1, 6000, 6000) + stats(2, 1200, 50) + done())),
    # The counters name an index the link dump did not: it is asked for alone.
    "seed-unknown-index": whole(second=chunk(
        REQUEST, stats(1, 1, 1) + stats(2, 2, 2) + stats(7, 3, 3) + done())
        + chunk(REQUEST, link(7, b"new0", flags=0) + done())),
    # A notification socket that overflowed, then one that fails.
    "seed-monitor-overflow": whole(
        monitor=errno_chunk(MONITOR_ERROR, ENOBUFS_) + drain_ends()
        + chunk(MONITOR, link(2, b"eth0", family=AF_BRIDGE, kind=RTM_DELLINK))
        + errno_chunk(MONITOR_ERROR, 4)),
    "seed-monitor-datagram-truncated": whole(
        monitor=drain_ends() + chunk(MONITOR, link(3, b"big0") * 600)),
    "seed-truncated-header": whole(first_links=chunk(REQUEST, b"\x30\0\0\0\x10\0") + LINKS),
    "seed-truncated-header-after-message": whole(first_links=chunk(
        REQUEST, link(1, b"lo") + struct.pack("<IHH", 40, RTM_NEWLINK, NLM_F_MULTI)) + LINKS),
    "seed-nlmsg-len-past-datagram": whole(first_links=chunk(
        REQUEST, link(1, b"lo") + message(RTM_NEWLINK, b"\0" * 40, length=4000)) + LINKS),
    "seed-nlmsg-len-near-4g": whole(first_links=chunk(
        REQUEST, message(RTM_NEWLINK, b"\0" * 40, length=0xFFFFFFFE)) + LINKS),
    "seed-nlmsg-len-below-header": whole(first_links=chunk(
        REQUEST, message(RTM_NEWLINK, b"\0" * 40, length=8) + link(1, b"lo") + done())),
    "seed-rta-len-zero": whole(first_links=chunk(
        REQUEST, link(1, b"lo", extra=attr(IFLA_IFALIAS, b"x\0", length=0)) + link(2, b"eth0")
        + done())),
    "seed-rta-len-ffff": whole(first_links=chunk(
        REQUEST, link(2, b"eth0", extra=attr(IFLA_IFALIAS, b"x\0", length=0xFFFF)) + link(1, b"lo")
        + done())),
    "seed-short-attributes": whole(first_stats=chunk(REQUEST, stats(4, 1, 1) + done()), first_links=chunk(
        REQUEST, message(RTM_NEWLINK, struct.pack("<BBHiII", 0, 0, 1, 4, 1, 0)
                         + attr(IFLA_IFNAME, b"s") + attr(IFLA_MTU, b"\1")
                         + attr(IFLA_OPERSTATE) + attr(IFLA_ADDRESS, b"\1" * 40)
                         + attr(IFLA_IFALIAS, b"a" * 300)) + done()),
        addresses=chunk(REQUEST, message(RTM_NEWADDR, struct.pack("<BBBBI", AF_INET, 40, 0, 0, 4)
                                         + attr(IFA_LOCAL, b"\1\2") + attr(IFA_FLAGS, b"\1"))
                        + done())),
    "seed-long-names": whole(first_links=chunk(
        REQUEST, link(1, b"n" * 300) + link(2, b"../../../../proc/self/status") + link(3, b"..")
        + done())),
    "seed-nested-attributes": whole(
        first_links=chunk(REQUEST, link(1, b"lo", extra=attr(
            IFLA_LINKINFO | NLA_F_NESTED, attr(IFLA_INFO_KIND, b"veth\0")
            + attr(2 | NLA_F_NESTED, attr(1, b"\0" * 8)))) + done()),
        first_stats=chunk(REQUEST, stats(1, 10, 10, nested=True) + done())),
    "seed-error-mid-dump": whole(first_links=chunk(
        REQUEST, link(1, b"lo") + error(-EBUSY) + link(2, b"eth0") + done()) + LINKS),
    "seed-done-mid-datagram": whole(first_links=chunk(
        REQUEST, link(1, b"lo") + done() + link(2, b"eth0") + done())),
    "seed-done-with-error-code": whole(first_stats=chunk(
        REQUEST, stats(1, 1, 1) + done(-EMSGSIZE)) + STATS),
    "seed-ack-mid-dump": whole(first_links=chunk(
        REQUEST, link(1, b"lo") + error(0) + link(2, b"eth0") + done())),
    "seed-error-to-single-request": whole(second=chunk(
        REQUEST, stats(1, 1, 1) + stats(9, 2, 2) + done()) + chunk(REQUEST, error(-ENODEV))),
    "seed-dump-interrupted": whole(first_links=chunk(
        REQUEST, message(RTM_NEWLINK, link(1, b"lo")[16:], flags=NLM_F_MULTI | NLM_F_DUMP_INTR)
        + done(flags=NLM_F_MULTI | NLM_F_DUMP_INTR)) + LINKS),
    "seed-dump-interrupted-always": whole(first_stats=chunk(
        REQUEST, done(flags=NLM_F_MULTI | NLM_F_DUMP_INTR)) * 3),
    "seed-msg-trunc": whole(first_links=chunk(REQUEST, (link(1, b"lo") * 1100)[:70_000]) + LINKS),
    "seed-wrong-seq-and-pid": whole(first_links=chunk(
        REQUEST_RAW, message(RTM_NEWLINK, link(5, b"old")[16:], seq=77, pid=4242)
        + message(NLMSG_DONE, b"\0" * 4, seq=77)) + LINKS),
    "seed-negative-indexes": whole(
        first_links=chunk(REQUEST, link(-5, b"neg") + link(0, b"zero") + link(1, b"lo") + done()),
        first_stats=chunk(REQUEST, stats(-1, 1, 1) + stats(0, 2, 2) + stats(1, 3, 3) + done())
        + chunk(REQUEST, error(-ENODEV)) + chunk(REQUEST, error(-ENODEV)),
        addresses=chunk(REQUEST, address(-7, [10, 1, 1, 1]) + done())),
    "seed-counters-out-of-order": whole(first_stats=chunk(
        REQUEST, stats(2, 9, 9) + stats(1, 8, 8) + stats(2, 7, 7) + done())),
    "seed-receive-errors": whole(first_links=errno_chunk(REQUEST_ERROR, EINTR_) + LINKS,
                                 first_stats=errno_chunk(REQUEST_ERROR, 3) + STATS),
    "seed-send-fails": seed(0, errno_chunk(SEND_ERROR, 5), LINKS, STATS, ADDRESSES, STATS_AGAIN),
    "seed-sockets-fail": whole(faults=1 | 2),
    # Without notifications every read dumps the links in full.
    "seed-monitor-bind-fails": whole(faults=4, second=LINKS + STATS_AGAIN),
    "seed-silent-kernel": seed(0),
    "seed-noop-and-unknown-types": whole(first_links=chunk(
        REQUEST, message(NLMSG_NOOP) + message(0x7FFF, b"\xAA" * 20) + link(1, b"lo")
        + link(2, b"eth0") + done())),
    # The two findings this target was written for, kept so they stay fixed:
    # an NLMSG_ERROR shorter than struct nlmsgerr ending a 65,536-byte datagram
    # (its code was read 4 bytes past the receive buffer), and an error code of
    # INT_MIN (negating it overflowed).
    "repro-error-past-buffer": seed(0, chunk(
        REQUEST, message(NLMSG_NOOP, b"\0" * (65_536 - 16 - 16)) + message(NLMSG_ERROR, flags=0))),
    "repro-error-int-min": seed(0, chunk(REQUEST, error(-2**31))),
}


def main():
    os.makedirs(CORPUS, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(CORPUS, name), "wb") as out:
            out.write(data)
    print(f"wrote {len(SEEDS)} seeds to {CORPUS}")


if __name__ == "__main__":
    main()
