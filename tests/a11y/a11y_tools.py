"""What the screen-reader clients share: the controls a screen reader must find
in dunvelo's window, finding dunvelo on the accessibility bus, walking its
tree, and pressing a control through its own action."""

import time

import pyatspi

APP_NAME = "dunvelo"

WEB_ADDRESS = "https://github.com/dunvelo/dunvelo"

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
    # A box is read with its choice: what it is and what is chosen now.
    ("combo box", "Unit of Set Low Speed: B/s", "Settings : "),
    ("combo box", "Action at the alert: Power off", "Settings : "),
    ("text", "Active Alert After", "Settings : "),
    ("push button", "Up", "Active Alert After"),
    ("push button", "Down", "Active Alert After"),
    ("check box", "Shutdown", "Settings : "),
    ("check box", "Wait for download", "Settings : "),
    ("text", "Events", "Events :"),
    ("link", WEB_ADDRESS, "Events :"),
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


def role_name(node):
    """The role's name as the clients compare it. AT-SPI 2.56 and later call a
    push button "button"; the clients keep the earlier name for both."""
    if node.getRole() == pyatspi.ROLE_PUSH_BUTTON:
        return "push button"
    return node.getRoleName()


def walk(node, group=None, depth=0, out=None):
    """Every object under node with its role, name, states and group (the
    name of its nearest named ancestor). Depth and count are bounded."""
    out = [] if out is None else out
    if node is None or depth > 40 or len(out) > 5000:
        return out
    states = node.getState()
    entry = {
        "node": node,
        "role": role_name(node),
        "name": node.name or "",
        "showing": states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE),
        "focusable": states.contains(pyatspi.STATE_FOCUSABLE),
        "focused": states.contains(pyatspi.STATE_FOCUSED),
        "group": group,
        "depth": depth,
    }
    out.append(entry)
    inner = entry["name"] or group
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), inner, depth + 1, out)
    return out


def find(objects, role, name, group=None):
    return next(
        (o["node"] for o in objects
         if o["role"] == role and o["name"] == name and (group is None or o["group"] == group)),
        None)


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def press(node, action_name="Press"):
    """Runs a control's action by name, as a screen reader user does; False
    when the control offers no such action."""
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if action_name not in names:
        return False
    action.doAction(names.index(action_name))
    return True


def wait_until(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return predicate()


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
