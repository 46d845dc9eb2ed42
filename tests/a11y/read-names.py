"""Reads dunvelo's window through AT-SPI, as a screen reader does, and checks
that every control a user reads or operates has a name to announce: first the
window as it opens, then again after Start, pressed through the button's own
accessible action, has filled the interface list.

Run by screen-reader-names.sh with the program already started on the same
accessibility bus. With --dump it prints the tree instead of checking it."""

import sys
import time

import pyatspi

APP_NAME = "dunvelo"

# (role, name, group): each control must be shown in the window exactly once
# with this role and name. The group is the nearest enclosing object with a
# name, which a screen reader announces on the way in: the group box's title,
# or the edit's own name for its pair of arrows.
EXPECTED = [
    ("list", "Network Interface Card", "Network Interface Card"),
    ("text", "Current Speed", "Network Interface Card"),
    ("check box", "Log Current speed", "Network Interface Card"),
    ("text", "Set Low Speed", "Settings : "),
    ("push button", "Up", "Set Low Speed"),
    ("push button", "Down", "Set Low Speed"),
    ("text", "Active Alert After", "Settings : "),
    ("push button", "Up", "Active Alert After"),
    ("push button", "Down", "Active Alert After"),
    ("check box", "Shutdown", "Settings : "),
    ("text", "Events", "Events :"),
    ("label", "https://github.com/dunvelo/dunvelo", "Events :"),
    ("push button", "Start", APP_NAME),
]


def find_application(deadline):
    desktop = pyatspi.Registry.getDesktop(0)
    while time.monotonic() < deadline:
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            # The window shows up a moment after the program registers.
            if app is not None and app.name == APP_NAME and app.childCount > 0:
                return app
        time.sleep(0.2)
    return None


def walk(node, group=None, depth=0, out=None):
    """Every object under node with its role, name, states and group (the
    name of its nearest named ancestor). Depth and count are bounded."""
    out = [] if out is None else out
    if node is None or depth > 40 or len(out) > 5000:
        return out
    states = node.getState()
    entry = {
        "node": node,
        "role": node.getRoleName(),
        "name": node.name or "",
        "showing": states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE),
        "focusable": states.contains(pyatspi.STATE_FOCUSABLE),
        "group": group,
        "depth": depth,
    }
    out.append(entry)
    inner = entry["name"] or group
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), inner, depth + 1, out)
    return out


def dump(objects):
    for o in objects:
        flags = ("S" if o["showing"] else "-") + ("F" if o["focusable"] else "-")
        print(f"{'  ' * o['depth']}{flags} {o['role']!r} {o['name']!r}")


def has_area(node):
    try:
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except NotImplementedError:
        return False
    return box.width > 0 and box.height > 0


def check_expected(objects):
    failures = []
    shown = [o for o in objects if o["showing"]]
    for role, name, group in EXPECTED:
        hits = [o for o in shown if o["role"] == role and o["name"] == name and o["group"] == group]
        if len(hits) != 1:
            failures.append(f"{len(hits)} shown {role} named {name!r} in {group!r}, expected 1")
        elif not has_area(hits[0]["node"]):
            failures.append(f"the {role} named {name!r} has no area on the screen")
    return failures


def check_focusable_named(objects, when):
    return [
        f"{when}: a focusable {o['role']} without a name in {o['group']!r}"
        for o in objects
        if o["showing"] and o["focusable"] and not o["name"].strip()
    ]


def find(objects, role, name):
    return next((o["node"] for o in objects if o["role"] == role and o["name"] == name), None)


def press_start(objects):
    """Presses Start as a screen reader user does, through its action, and
    waits (bounded) for the interface list to fill. Returns the list's items."""
    start = find(objects, "push button", "Start")
    nic = find(objects, "list", "Network Interface Card")
    if start is None or nic is None:
        return None
    action = start.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names:
        return None
    action.doAction(names.index("Press"))
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and nic.childCount == 0:
        time.sleep(0.1)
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
          f"entries named; all {focusable} focusable shown objects named ({len(objects)} objects read)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
