#!/usr/bin/python3
"""The download story on the Windows program, under Wine, as a user lives it.

dunvelo.exe runs under Wine inside a network namespace of its own, on a
private X display, with ALSA's file plugin as the sound device and alert.wav
in its working folder; a veth pair joins the namespace to a second one that
sends it a steady, bounded stream. The test driver (a Win32 program in the
same Wine prefix, dunvelo_test_driver.exe) works the window as a user and a
screen reader would:

  1. Start, clicked with the real mouse;
  2. the veth picked in the interface list by its caption, its address;
  3. "Current Speed" within 20% of the rate the kernel counts on the veth
     (/sys/class/net/<veth>/statistics/rx_bytes);
  4. the stream stops;
  5. the alert's lines come into the event log ("Set Low Speed" and "Active
     Alert After" made small on the command line: --below, --after);
  6. the alert sound reaches the sound device: the plugin's output file grows.

    download-story.py DRIVER.exe PROGRAM.exe ALERT.wav WINE-RUN.sh WINE-RUN-OPTIONS...

Needs root (network namespaces); skips (77) without it. Everything it starts
is stopped by its pid, the Wine prefix and its server with it (wine-run.sh
--private), and both namespaces are deleted, on every way out.
"""

import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
THRESHOLD = 1000      # --below, bytes per second
ALERT_AFTER = 10      # --after, updates (seconds)
APP_ADDRESS = "10.231.0.1"
PEER_ADDRESS = "10.231.0.2"
VETH = "veth-dl"
# About 200 KiB/s: 20 datagrams of 1000 bytes (1042 on the wire) every 0.1 s.
STREAM_SECONDS = 14


def log(text):
    print(f"[{time.strftime('%H:%M:%S')}] {text}", flush=True)


def run(*command, timeout=20):
    result = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed: {result.stdout}{result.stderr}")
    return result.stdout


def windows_path(path):
    """A path of the Linux side as Wine shows it, through drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Failure(Exception):
    pass


class Driver:
    """The test driver under Wine in the namespace, one command a line."""

    def __init__(self, wine_run, namespace, driver, env):
        self.process = subprocess.Popen(
            [*wine_run, "--private", "--xvfb", "--netns", namespace, driver],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=sys.stderr, env=env)
        self.pending = b""

    def ask(self, command, timeout):
        """The answer's lines; raises Failure with the driver's reason."""
        log(f"driver: {command}")
        self.process.stdin.write((command + "\n").encode())
        self.process.stdin.flush()
        lines = []
        deadline = time.monotonic() + timeout
        while True:
            while b"\n" not in self.pending:
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                    raise Failure(f"the driver did not answer \"{command}\" within {timeout} s")
                chunk = os.read(self.process.stdout.fileno(), 65536)
                if not chunk:
                    raise Failure(f"the driver ended during \"{command}\"")
                self.pending += chunk
            line, self.pending = self.pending.split(b"\n", 1)
            line = line.decode("utf-8", "replace").rstrip("\r")
            if line.startswith("= "):
                lines.append(line[2:])
            elif line == "ok":
                return lines
            elif line.startswith("error: "):
                raise Failure(f"{command}: {line[7:]}")
            # Anything else is Wine's own talk on the driver's output.

    def stop(self):
        # Its input closed, the driver ends the program it launched, and
        # wine-run.sh stops the prefix's server, removes the prefix and stops Xvfb.
        try:
            self.process.stdin.close()
        except OSError:
            pass
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def bytes_of(text):
    """'203.45 KB' (units of 1024, as the window shows them) in bytes."""
    match = re.fullmatch(r"\s*([\d.,\s]+?)\s*(B|KB|MB|GB)\s*", text)
    if not match:
        raise Failure(f"\"Current Speed\" shows \"{text}\", not an amount")
    number = match.group(1).replace(" ", "")
    # Either separator may be the decimal one; the last one before two digits is.
    number = re.sub(r"[.,](?=\d{3}\b)", "", number).replace(",", ".")
    scale = {"B": 1, "KB": 1024, "MB": 1024 ** 2, "GB": 1024 ** 3}[match.group(2)]
    return float(number) * scale


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    driver_exe, program_exe, alert_wav = sys.argv[1:4]
    wine_run = sys.argv[4:]
    if os.geteuid() != 0:
        print("SKIP: network namespaces need root")
        return SKIP
    check = subprocess.run([*wine_run, "--check"], capture_output=True, text=True)
    if check.returncode == SKIP:
        print(check.stdout.strip())
        return SKIP

    # A TERM from CTest ends the story through its finally clause.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    rt = tempfile.mkdtemp(prefix="dunvelo-windows-story-")
    # Names the Linux suite's namespace fixture recognises, and deletes when
    # the process that made them died before deleting them itself.
    app = f"dnvwsa-{os.getpid()}-1"
    peer = f"dnvwsp-{os.getpid()}-2"
    started = []
    driver = None
    try:
        for namespace in (app, peer):
            run("ip", "netns", "add", namespace)
            run("ip", "-n", namespace, "link", "set", "lo", "up")
            # No IPv6: nothing the kernel sends unasked moves the counters.
            run("ip", "netns", "exec", namespace, "sysctl", "-qw",
                "net.ipv6.conf.all.disable_ipv6=1", "net.ipv6.conf.default.disable_ipv6=1")
        run("ip", "-n", app, "link", "add", VETH, "type", "veth", "peer", "name", "veth-src",
            "netns", peer)
        run("ip", "-n", app, "addr", "add", f"{APP_ADDRESS}/24", "dev", VETH)
        run("ip", "-n", app, "link", "set", VETH, "up")
        run("ip", "-n", peer, "addr", "add", f"{PEER_ADDRESS}/24", "dev", "veth-src")
        run("ip", "-n", peer, "link", "set", "veth-src", "up")

        def rx_bytes():
            return int(run("ip", "netns", "exec", app, "cat",
                           f"/sys/class/net/{VETH}/statistics/rx_bytes"))

        # The sound device writes what it plays to a file.
        sound = os.path.join(rt, "sound.raw")
        with open(os.path.join(rt, "asound.conf"), "w") as conf:
            conf.write(f'pcm.!default {{ type file file "{sound}" format "raw"\n'
                       '               slave.pcm { type null } }\n')
        cwd = os.path.join(rt, "cwd")
        os.mkdir(cwd)
        shutil.copy(alert_wav, os.path.join(cwd, "alert.wav"))
        env = dict(os.environ, ALSA_CONFIG_PATH=os.path.join(rt, "asound.conf"))

        driver = Driver(wine_run, app, driver_exe, env)
        started.append(driver.stop)
        driver.ask(f'launch "{windows_path(cwd)}" "{windows_path(program_exe)}" '
                   f'--below {THRESHOLD} --after {ALERT_AFTER}', 30)
        title = driver.ask("wait-window 90", 100)
        log(f"the window is up: {title}")

        # 1. Start, with the real mouse.
        driver.ask("press idButton1", 20)
        # 2. The veth, by its caption, once the first pass listed it.
        driver.ask(f"pick {APP_ADDRESS} 20", 30)

        # The stream, bounded in count and time.
        stream = subprocess.Popen(
            ["ip", "netns", "exec", peer, "/usr/bin/python3", "-c", f"""
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
payload = b"x" * 1000
end = time.monotonic() + {STREAM_SECONDS}
while time.monotonic() < end:
    for _ in range(20):
        s.sendto(payload, ("{APP_ADDRESS}", 9))
    time.sleep(0.1)
"""])
        started.append(lambda: (stream.poll() is None and stream.kill(), stream.wait()))

        # 3. "Current Speed" against the kernel's count, while the stream runs steadily.
        time.sleep(4)
        first, since = rx_bytes(), time.monotonic()
        shown = []
        for _ in range(5):
            time.sleep(1)
            shown.append(driver.ask("text idEdit1", 10)[0])
        kernel = (rx_bytes() - first) / (time.monotonic() - since)
        window = sum(bytes_of(text) for text in shown) / len(shown)
        log(f"Current Speed showed {shown}; the kernel counted {kernel:.0f} B/s")
        if kernel < 100_000:
            raise Failure(f"the stream did not flow: {kernel:.0f} B/s on {VETH}")
        if abs(window - kernel) > 0.2 * kernel:
            raise Failure(f"Current Speed averaged {window:.0f} B/s, the kernel counted "
                          f"{kernel:.0f} B/s: more than 20% apart")

        # 4. The stream stops: the download has stalled.
        stream.wait(timeout=STREAM_SECONDS + 10)
        stalled = time.monotonic()
        played_before = os.path.getsize(sound) if os.path.exists(sound) else 0
        if played_before:
            raise Failure("the alert sounded while the download was running")

        # 5. The alert's lines in the event log, ALERT_AFTER low updates later,
        # and in the events file the program keeps with it.
        unread = None
        try:
            count = driver.ask(f'wait-log "Alert Count : {ALERT_AFTER}" {ALERT_AFTER + 20}', 60)
            low = driver.ask('wait-log "current Speed is low" 5', 20)
            log(f"the event log says: {count[0]} / {low[0]}, "
                f"{time.monotonic() - stalled:.1f} s after the stream stopped")
        except Failure as failure:
            unread = failure
        kept = driver.ask(f'wait-events-file "Alert Count : {ALERT_AFTER}" 30', 40)
        log(f"the events file says: {kept[0]}")

        # 6. The alert sound reached the sound device.
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and (
                not os.path.exists(sound) or os.path.getsize(sound) <= played_before):
            time.sleep(0.1)
        played = os.path.getsize(sound) if os.path.exists(sound) else 0
        if played <= played_before:
            raise Failure("the alert sound did not reach the sound device")
        log(f"the sound device received {played} bytes")
        if unread:
            raise Failure(f"the alert is in the events file and its sound played, but the "
                          f"window's event log could not be read: {unread}")

        driver.ask("close 20", 30)
        print("PASS: Start, the veth picked, Current Speed within 20% of the kernel's rate, "
              "the alert in the event log and its sound played")
        return 0
    except Failure as failure:
        print(f"FAIL: {failure}", flush=True)
        # What the window showed then, as a screen reader would have read it.
        if driver is not None and driver.process.poll() is None:
            try:
                for line in driver.ask("controls", 20):
                    if " shown " in line:
                        print(f"  {line}")
            except Failure as again:
                print(f"  (the window could not be read: {again})")
        return 1
    finally:
        for stop in reversed(started):
            try:
                stop()
            except Exception as error:  # every stop is tried
                print(f"while stopping: {error}", file=sys.stderr)
        for namespace in (app, peer):
            subprocess.run(["ip", "netns", "delete", namespace], capture_output=True, timeout=20)
        shutil.rmtree(rt, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
