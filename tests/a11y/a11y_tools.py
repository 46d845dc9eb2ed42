"""What the screen-reader clients share: finding dunvelo on the accessibility
bus, walking its tree, and pressing a control through its own action."""

import time

import pyatspi

APP_NAME = "dunvelo"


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
