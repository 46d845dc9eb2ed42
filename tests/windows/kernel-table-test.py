#!/usr/bin/python3
"""The Windows build's interface-table reader against real kernel tables.

The reader runs as a Windows program (windows_table_probe.exe) under Wine inside
a network namespace this test makes, with a Wine server of its own started in
that namespace (wine-run.sh --private --netns), so Wine's GetIfTable,
GetIfTable2 and GetIpAddrTable report the namespace's links. A veth pair joins
it to a second namespace; the test sends a bounded number of UDP datagrams
across it and compares what the reader reports with the kernel's own counts in
/proc/net/dev and with `ip`.

    kernel-table-test.py PROBE.exe WINE-RUN.sh WINE-RUN-OPTIONS...

Needs root (network namespaces). Everything it starts is stopped, and both
namespaces are deleted, on every way out.
"""

import ctypes
import json
import os
import select
import signal
import socket
import subprocess
import sys
import time
import unittest

PROBE = None
WINE_RUN = None

CLONE_NEWNET = 0x40000000
PAYLOAD = 1000
# Each datagram is an Ethernet frame: Ethernet (14), IPv4 (20) and UDP (8)
# headers and the payload.
FRAME = PAYLOAD + 14 + 20 + 8
# The veth ends the reader sees: va carries the traffic the counters are checked
# against; vc is made again under its index (chosen by the test) by the test of
# counter resets.
INDEX = 4242
RESET_INDEX = 4343

libc = ctypes.CDLL(None, use_errno=True)


def run(*command, timeout=20):
    result = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed: {result.stdout}{result.stderr}")
    return result.stdout


def socket_in(namespace):
    """A UDP socket made in the namespace: a socket stays where it was made."""
    own = os.open("/proc/thread-self/ns/net", os.O_RDONLY | os.O_CLOEXEC)
    other = os.open(f"/run/netns/{namespace}", os.O_RDONLY | os.O_CLOEXEC)
    try:
        if libc.setns(other, CLONE_NEWNET) != 0:
            raise OSError(ctypes.get_errno(), f"cannot enter {namespace}")
        try:
            return socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        finally:
            if libc.setns(own, CLONE_NEWNET) != 0:
                raise OSError(ctypes.get_errno(), "cannot come back")
    finally:
        os.close(own)
        os.close(other)


def transfer(source, target, address, count):
    """Sends count datagrams of PAYLOAD bytes from namespace source to a receiver
    at address:9999 in namespace target, and waits until every one arrived, so
    both ends have counted them (and no port-unreachable comes back)."""
    with socket_in(target) as receiver, socket_in(source) as sender:
        receiver.bind((address, 9999))
        receiver.settimeout(5)
        for _ in range(count):
            sender.sendto(b"x" * PAYLOAD, (address, 9999))
        for _ in range(count):
            if len(receiver.recv(2048)) != PAYLOAD:
                raise RuntimeError("a datagram arrived cut short")


def proc_net_dev(namespace):
    """name -> (received bytes, sent bytes), as the kernel counts them."""
    counters = {}
    for line in run("ip", "netns", "exec", namespace, "cat", "/proc/net/dev").splitlines():
        if ":" not in line:
            continue
        name, fields = line.split(":", 1)
        values = [int(v) for v in fields.split()]
        counters[name.strip()] = (values[0], values[8])
    return counters


def links(namespace):
    """name -> (index, MAC in the reader's form)."""
    found = {}
    for link in json.loads(run("ip", "-n", namespace, "-j", "link", "show")):
        mac = link.get("address", "00:00:00:00:00:00") if link.get("link_type") != "loopback" else ""
        found[link["ifname"]] = (link["ifindex"], mac.upper().replace(":", "-"))
    return found


def veth_commands(a, b, near="va", far="vb", index=INDEX, net=9):
    """A veth pair: near (in a, under index, 10.<net>.0.5 and 10.<net>.0.1) and far
    (in b, 10.<net>.0.2), with fixed MACs and neighbours, so that no ARP crosses it."""
    near_mac, far_mac = f"02:00:00:00:{net:02x}:01", f"02:00:00:00:{net:02x}:02"
    prefix = f"10.{net}.0"
    return [
        ["ip", "-n", a, "link", "add", near, "index", str(index), "address", near_mac,
         "type", "veth", "peer", "name", far, "address", far_mac, "netns", b],
        ["ip", "-n", a, "addr", "add", f"{prefix}.5/24", "dev", near],
        ["ip", "-n", a, "addr", "add", f"{prefix}.1/24", "dev", near],
        ["ip", "-n", a, "link", "set", near, "up"],
        ["ip", "-n", a, "neigh", "add", f"{prefix}.2", "lladdr", far_mac, "dev", near,
         "nud", "permanent"],
        ["ip", "-n", b, "addr", "add", f"{prefix}.2/24", "dev", far],
        ["ip", "-n", b, "link", "set", far, "up"],
        ["ip", "-n", b, "neigh", "add", f"{prefix}.1", "lladdr", near_mac, "dev", far,
         "nud", "permanent"],
    ]


def reset_pair_commands(a, b):
    return veth_commands(a, b, "vc", "vd", RESET_INDEX, 8)


def dotted(address):
    """A table's address (first octet in the low byte) as 10.9.0.1."""
    return ".".join(str((address >> shift) & 0xFF) for shift in (0, 8, 16, 24))


class Probe:
    """The Windows reader, running inside a namespace under Wine."""

    def __init__(self, namespace):
        self.process = subprocess.Popen(
            [WINE_RUN[0], *WINE_RUN[1:], "--private", "--netns", namespace, PROBE],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=sys.stderr,
            start_new_session=False)

    def read(self, timeout=60):
        """Both tables, read once by the reader."""
        self.process.stdin.write(b"read\n")
        self.process.stdin.flush()
        line = b""
        deadline = time.monotonic() + timeout
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                raise TimeoutError("the probe did not answer")
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                raise RuntimeError("the probe ended")
            line += chunk
        tables = json.loads(line)
        tables["by_name"] = {i["description"]: i for i in tables["interfaces"]}
        return tables

    def stop(self):
        # Its input closed, the probe ends, and wine-run.sh stops its Wine server
        # and removes its prefix.
        try:
            self.process.stdin.close()
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class WindowsKernelTable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise RuntimeError("network namespaces need root")
        # Names the Linux suite's namespace fixture recognises, and deletes when
        # a test process died before deleting them itself.
        cls.a = f"dnvwa-{os.getpid()}-1"
        cls.b = f"dnvwb-{os.getpid()}-2"
        for namespace in (cls.a, cls.b):
            run("ip", "netns", "add", namespace)
            cls.addClassCleanup(subprocess.run, ["ip", "netns", "delete", namespace],
                                capture_output=True, timeout=20)
            run("ip", "-n", namespace, "link", "set", "lo", "up")
            # No IPv6: the kernel then sends nothing unasked, and counters stay still.
            run("ip", "netns", "exec", namespace, "sysctl", "-qw",
                "net.ipv6.conf.all.disable_ipv6=1", "net.ipv6.conf.default.disable_ipv6=1")
        for command in veth_commands(cls.a, cls.b) + reset_pair_commands(cls.a, cls.b):
            run(*command)
        run("ip", "-n", cls.a, "link", "add", "br0", "address", "02:00:00:00:0c:01",
            "type", "bridge")
        run("ip", "-n", cls.a, "addr", "add", "192.168.7.1/24", "dev", "br0")
        run("ip", "-n", cls.a, "link", "set", "br0", "up")
        cls.probe = Probe(cls.a)
        cls.addClassCleanup(cls.probe.stop)

    def test_interfaces_are_the_namespaces_links_with_their_addresses(self):
        tables = self.probe.read()
        expected = links(self.a)
        self.assertEqual(set(tables["by_name"]), set(expected))
        for name, (index, mac) in expected.items():
            row = tables["by_name"][name]
            self.assertEqual(row["index"], index, name)
            if mac:
                self.assertEqual(row["mac"], mac, name)
        self.assertEqual(tables["by_name"]["va"]["index"], INDEX)
        # Each interface under its lowest address, as the window lists it.
        self.assertEqual(tables["by_name"]["va"]["address"], " 10.  9.  0.  1")
        self.assertEqual(tables["by_name"]["br0"]["address"], "192.168.  7.  1")
        self.assertEqual(tables["by_name"]["lo"]["address"], "127.  0.  0.  1")
        # The address table in dotted order, each address under its interface.
        addresses = [(dotted(a["address"]), a["index"]) for a in tables["addresses"]]
        self.assertEqual(addresses, [
            ("10.8.0.1", RESET_INDEX), ("10.8.0.5", RESET_INDEX), ("10.9.0.1", INDEX),
            ("10.9.0.5", INDEX), ("127.0.0.1", expected["lo"][0]),
            ("192.168.7.1", expected["br0"][0])])

    def test_octet_counters_move_by_what_crossed_the_link(self):
        before = self.probe.read()["by_name"]["va"]
        transfer(self.b, self.a, "10.9.0.1", 40)
        transfer(self.a, self.b, "10.9.0.2", 25)
        after = self.probe.read()
        kernel = proc_net_dev(self.a)
        va = after["by_name"]["va"]
        self.assertEqual((va["in"] - before["in"]) % 2**32, 40 * FRAME)
        self.assertEqual((va["out"] - before["out"]) % 2**32, 25 * FRAME)
        # The counters are the kernel's, modulo 2^32; not vc's once the reset test
        # made it again, as its counters then go on from the old link's.
        self.assertEqual(set(after["by_name"]), set(kernel))
        for name, (received, sent) in kernel.items():
            if name == "vc":
                continue
            self.assertEqual(after["by_name"][name]["in"], received % 2**32, name)
            self.assertEqual(after["by_name"][name]["out"], sent % 2**32, name)

    def test_a_link_made_again_under_its_index_counts_from_zero(self):
        """The kernel's counters of the new link start from zero. GetIfTable's
        32-bit counters alone would make the difference of the two reads a few
        octets short of 2^32; GetIfTable2's 64-bit ones tell a reset."""
        transfer(self.b, self.a, "10.8.0.1", 30)
        before = self.probe.read()["by_name"]["vc"]
        self.assertGreaterEqual(before["in"], 30 * FRAME)
        run("ip", "-n", self.a, "link", "del", "vc")
        for command in reset_pair_commands(self.a, self.b):
            run(*command)
        transfer(self.b, self.a, "10.8.0.1", 10)
        after = self.probe.read()["by_name"]["vc"]
        self.assertEqual(after["index"], RESET_INDEX)
        self.assertEqual(proc_net_dev(self.a)["vc"][0], 10 * FRAME)
        self.assertEqual((after["in"] - before["in"]) % 2**32, 10 * FRAME)
        self.assertEqual((after["out"] - before["out"]) % 2**32, 0)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    PROBE = sys.argv[1]
    WINE_RUN = sys.argv[2:]
    # A 32-bit build on a machine that runs no 32-bit programs: skipped, with
    # the reason wine-run.sh gives.
    check = subprocess.run([*WINE_RUN, "--check"], capture_output=True, text=True)
    if check.returncode == 77:
        print(check.stdout.strip())
        sys.exit(77)
    unittest.main(argv=[sys.argv[0], "-v"])
