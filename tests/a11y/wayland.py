"""dunvelo as a native Wayland client: run by screen-reader-names.sh --wayland
under a headless compositor, with every Wayland request the program makes in
its log. Checks that the window opened as one toplevel titled dunvelo, at its
size, with its controls read through AT-SPI as under X; and that "Stay On Top",
which Wayland gives a client no way to honour, changes nothing about the
window: it is not made again, keeps its size and its controls."""

import os
import re
import sys
import time

import pyatspi

from a11y_tools import APP_NAME, check_expected, find, find_application, press, wait_until, walk

SIZE = (527, 402)


def wayland_requests():
    with open(os.environ["DUNVELO_PROGRAM_LOG"], encoding="utf-8", errors="replace") as f:
        return f.read()


def toplevels(log):
    """The toplevels the program made and took down, and the titles it gave.
    libwayland writes an object as interface@id, or interface#id from 1.23 on."""
    made = len(re.findall(r"-> xdg_surface[@#]\d+\.get_toplevel\(", log))
    destroyed = len(re.findall(r"-> xdg_toplevel[@#]\d+\.destroy\(", log))
    titles = re.findall(r"-> xdg_toplevel[@#]\d+\.set_title\(\"([^\"]*)\"\)", log)
    return made, destroyed, titles


def window_frame(app):
    return next((o for o in walk(app) if o["depth"] == 1 and o["showing"]), None)


def size_of(node):
    box = node.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    return (box.width, box.height)


def check_window(app, when):
    failures = []
    frame = window_frame(app)
    if frame is None:
        return [f"{when}: no window is shown"]
    if size_of(frame["node"]) != SIZE:
        failures.append(f"{when}: the window is {size_of(frame['node'])}, expected {SIZE}")
    failures += [f"{when}: {f}" for f in check_expected(walk(app))]
    made, destroyed, titles = toplevels(wayland_requests())
    if (made, destroyed) != (1, 0):
        failures.append(f"{when}: {made} toplevels made and {destroyed} taken down, expected 1 and 0")
    if titles != [APP_NAME]:
        failures.append(f"{when}: toplevel titles {titles}, expected [{APP_NAME!r}]")
    return failures


def toggle(box):
    action = box.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    return press(box, "Toggle") if "Toggle" in names else press(box)


def main():
    app = find_application(time.monotonic() + 30)
    if app is None:
        print(f"FAIL: no application named {APP_NAME!r} on the accessibility bus")
        return 1
    failures = check_window(app, "as it opens")

    on_top = find(walk(app), "check box", "Stay On Top")
    if on_top is None:
        failures.append("no Stay On Top check box to tick")
    else:
        for checked in (True, False):
            when = "Stay On Top " + ("ticked" if checked else "cleared")
            if not toggle(on_top) or not wait_until(
                    lambda: on_top.getState().contains(pyatspi.STATE_CHECKED) == checked, 5):
                failures.append(f"{when}: the check box did not follow")
            # Give a window that were made again the time to show up.
            time.sleep(0.5)
            failures += check_window(app, when)

    for f in failures:
        print("FAIL:", f)
    if failures:
        return 1
    print(f"PASS: one toplevel titled {APP_NAME!r}, {SIZE[0]} x {SIZE[1]}, its controls read "
          "through AT-SPI; Stay On Top ticked and cleared left it as it was")
    return 0


if __name__ == "__main__":
    sys.exit(main())
