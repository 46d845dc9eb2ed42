"""Reads dunvelo's window through AT-SPI, as a screen reader does, and checks
that every control a user reads or operates has a name to announce: first the
window as it opens, then again after Start, pressed through the button's own
accessible action, has filled the interface list. Before Start it also goes
round the window with Tab on the keyboard: every stop must be a control in
sight, and the web address under the log a link that Enter opens.

Run by screen-reader-names.sh with the program already started on the same
accessibility bus. With --dump it prints the tree instead of checking it."""

import os
import subprocess
import sys
import time

import pyatspi

from a11y_tools import (APP_NAME, EXPECTED, WEB_ADDRESS, check_expected, find, find_application,
                        press, wait_until, walk)

def dump(objects):
    for o in objects:
        flags = ("S" if o["showing"] else "-") + ("F" if o["focusable"] else "-")
        print(f"{'  ' * o['depth']}{flags} {o['role']!r} {o['name']!r}")


def check_focusable_named(objects, when):
    return [
        f"{when}: a focusable {o['role']} without a name in {o['group']!r}"
        for o in objects
        if o["showing"] and o["focusable"] and not o["name"].strip()
    ]


# Where Tab stops round the window, in the form's order: the controls a user
# sees, the web address under the log and the Details toggle (a check box to a
# screen reader: it is pressed or not).
TAB_STOPS = [
    ("text", "Set Low Speed"),
    ("combo box", "Unit of Set Low Speed: B/s"),
    ("text", "Active Alert After"),
    ("check box", "Shutdown"),
    ("check box", "Wait for download"),
    ("combo box", "Action at the alert: Power off"),
    ("list", "Network Interface Card"),
    ("text", "Current Speed"),
    ("check box", "Log Current speed"),
    ("text", "Events"),
    ("link", WEB_ADDRESS),
    ("check box", "Details"),
    ("push button", "Start"),
]


def focused(app):
    """The control that holds the keyboard focus: a shown, focused object
    inside the window. The current tab of the hidden page control and the
    current entry of the interface list say they are focused too, whether
    their control is or not."""
    return next((o for o in walk(app)
                 if o["depth"] >= 2 and o["focused"] and o["showing"] and o["role"] != "list item"),
                None)


def key(name):
    subprocess.run(["xdotool", "key", name], check=True, timeout=10)


def extents(node):
    return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)


def inside(inner, outer):
    return (inner.x >= outer.x and inner.y >= outer.y and
            inner.x + inner.width <= outer.x + outer.width and
            inner.y + inner.height <= outer.y + outer.height)


def check_in_sight(stop, frame):
    """A Tab stop must be shown with an area, inside the window and inside the
    control that holds it, which would clip it otherwise."""
    window = extents(frame)
    node, label = stop["node"], f"Tab stop {stop['role']} {stop['name']!r}"
    if not stop["showing"]:
        return [f"{label} is not showing"]
    box = extents(node)
    if box.width <= 0 or box.height <= 0:
        return [f"{label} has no area"]
    if not inside(box, window):
        return [f"{label} at {(box.x, box.y, box.width, box.height)} lies outside the window"]
    parent = node.parent
    if parent is not None and parent != frame:
        outer = extents(parent)
        if not inside(box, outer):
            return [f"{label} is clipped by {parent.getRoleName()} {parent.name!r}"]
    return []


def check_tab_stops(app):
    """Tab, pressed on the keyboard, goes round the window once: every stop is
    a control in sight, in the form's order, and the web address is one of them
    and opens with Enter."""
    subprocess.run(["xdotool", "search", "--sync", "--name", f"^{APP_NAME}$", "windowfocus", "--sync"],
                   check=True, timeout=20, stdout=subprocess.DEVNULL)
    if not wait_until(lambda: focused(app) is not None, 10):
        return ["no control took the focus when the window did"]
    frame = next(o for o in walk(app) if o["depth"] == 1)
    failures, stops = [], []
    current = focused(app)
    for _ in range(2 * len(TAB_STOPS) + 2):
        stops.append(current)
        failures += check_in_sight(current, frame["node"])
        key("Tab")
        was = (current["role"], current["name"])
        if not wait_until(lambda: (focused(app) or current)["node"] != current["node"], 5):
            failures.append(f"Tab did not move on from {was}")
            break
        current = focused(app)
        if (current["role"], current["name"]) == (stops[0]["role"], stops[0]["name"]):
            break
    ring = [(o["role"], o["name"]) for o in stops]
    first = ring.index(TAB_STOPS[0]) if TAB_STOPS[0] in ring else 0
    ring = ring[first:] + ring[:first]
    if ring != TAB_STOPS:
        failures.append(f"Tab stops {ring}, expected {TAB_STOPS}")
        return failures

    # Enter on the link opens it, and leaves the window open.
    if not wait_until(lambda: focused(app)["role"] == "link" or key("Tab"), 10):
        return failures + ["Tab never reached the link"]
    key("Return")
    opened = os.environ.get("DUNVELO_OPENED", "")

    def opened_address():
        try:
            with open(opened, encoding="utf-8") as f:
                return WEB_ADDRESS in f.read()
        except OSError:
            return False
    if not wait_until(opened_address, 10):
        failures.append("Enter on the focused link opened nothing")
    if not frame["node"].getState().contains(pyatspi.STATE_SHOWING):
        failures.append("Enter on the focused link closed the window")
    return failures


def check_unit_choice(app):
    """The unit of "Set Low Speed", picked with the keyboard, is read with its
    new choice; put back, it reads as before."""
    unit = ("combo box", "Unit of Set Low Speed: B/s")
    for _ in range(len(TAB_STOPS) + 2):
        current = focused(app)
        if current is not None and (current["role"], current["name"]) == unit:
            break
        key("Tab")
        time.sleep(0.1)
    else:
        return ["Tab never reached the unit box"]
    box = current["node"]
    key("Down")
    if not wait_until(lambda: box.name == "Unit of Set Low Speed: KB/s", 5):
        return [f"after Down the unit box reads {box.name!r}, not its new choice"]
    key("Up")
    if not wait_until(lambda: box.name == "Unit of Set Low Speed: B/s", 5):
        return [f"after Up the unit box reads {box.name!r}"]
    return []


def press_start(objects):
    """Presses Start as a screen reader user does, through its action, and
    waits (bounded) for the interface list to fill. Returns the list's items."""
    start = find(objects, "push button", "Start")
    nic = find(objects, "list", "Network Interface Card")
    if start is None or nic is None or not press(start):
        return None
    wait_until(lambda: nic.childCount > 0, 10)
    return [nic.getChildAtIndex(i) for i in range(nic.childCount)]


def main():
    app = find_application(time.monotonic() + 30)
    if app is None:
        print(f"FAIL: no application named {APP_NAME!r} on the accessibility bus")
        return 1
    objects = walk(app)
    if "--dump" in sys.argv:
        dump(objects)
        return 0

    failures = []
    windows = [o for o in objects if o["depth"] == 1 and o["showing"]]
    if [o["name"] for o in windows] != [APP_NAME]:
        failures.append(f"shown windows {[o['name'] for o in windows]}, expected one named {APP_NAME!r}")
    failures += check_expected(objects)
    failures += check_focusable_named(objects, "at start")
    # Before Start, which takes no focus once pressed.
    failures += check_tab_stops(app)
    failures += check_unit_choice(app)

    items = press_start(objects)
    if not items:
        failures.append("Start, pressed through its action, listed no interface")
    else:
        unnamed = [i for i in items if i.getRoleName() != "list item" or not (i.name or "").strip()]
        if unnamed:
            failures.append(f"{len(unnamed)} of {len(items)} interface list entries are not named list items")
        # Loopback is always there; its entry reads its address.
        if not any((i.name or "").replace(" ", "") == "127.0.0.1" for i in items):
            failures.append(f"no entry reads 127.0.0.1 in {[i.name for i in items]}")
        objects = walk(app)
        failures += check_expected(objects)
        failures += check_focusable_named(objects, "after Start")

    for f in failures:
        print("FAIL:", f)
    if failures:
        return 1
    focusable = sum(1 for o in objects if o["showing"] and o["focusable"])
    print(f"PASS: {len(EXPECTED)} controls found by role, name and group; {len(items)} interface "
          f"entries named; all {focusable} focusable shown objects named ({len(objects)} objects read); "
          f"{len(TAB_STOPS)} Tab stops, all in sight; the link opens with Enter; the unit box "
          f"reads its choice")
    return 0


if __name__ == "__main__":
    sys.exit(main())
