"""Writes through AT-SPI into every read-only edit of dunvelo's window, as any
accessibility client can, and checks that no text gets in: not while the window
is idle and not while it samples. The two settings must still read their values
and change through their arrows only, one step at a time within their range.

Run by screen-reader-names.sh --client read-only.py with the program already
started on the same accessibility bus."""

import sys
import time

import pyatspi

from a11y_tools import find, find_application, press, text_of, wait_until, walk

# The edits a user reads but never types into: the settings, the current speed
# and the detail view's figures (hidden, yet reachable over AT-SPI).
READ_ONLY_NAMES = [
    "Set Low Speed", "Active Alert After", "Current Speed",
    "Adapter description", "MAC Address", "Speed", "Traffic / second", "Peak / second",
    "Average / second", "TOTAL", "Started at", "Duration",
]


def read_only_edits(objects):
    return [o for o in objects if o["role"] == "text" and o["name"] in READ_ONLY_NAMES]


def attempts(node, words):
    """Every way EditableText offers to change a text, each tried once."""
    def editable():
        return node.queryEditableText()
    return [
        ("setTextContents", lambda: editable().setTextContents(words)),
        ("insertText", lambda: editable().insertText(0, words, len(words))),
        ("deleteText", lambda: editable().deleteText(0, 2)),
        ("cutText", lambda: editable().cutText(0, 2)),
        # Paste what the edit itself just copied, so the clipboard holds text.
        ("copyText+pasteText", lambda: (editable().copyText(0, 2), editable().pasteText(1))),
    ]


def try_writes(objects, words, when):
    failures = []
    edits = read_only_edits(objects)
    if len(edits) != 16:
        failures.append(f"{when}: found {len(edits)} read-only edits, expected 16")
    for o in edits:
        node = o["node"]
        label = f"{when}: {o['name']!r} in {o['group']!r}"
        before = text_of(node)
        states = node.getState()
        if states.contains(pyatspi.STATE_EDITABLE):
            failures.append(f"{label} says it is editable")
        if not states.contains(pyatspi.STATE_READ_ONLY):
            failures.append(f"{label} does not say it is read-only")
        for how, attempt in attempts(node, words):
            try:
                attempt()
            except NotImplementedError:
                pass  # Not offering the editing interface at all refuses it too.
            after = text_of(node)
            if after != before:
                failures.append(f"{label}: {how}({words!r}) changed {before!r} to {after!r}")
                before = after
    return failures


def settings(objects):
    low = find(objects, "text", "Set Low Speed", "Settings : ")
    count = find(objects, "text", "Active Alert After", "Settings : ")
    return low, count


def check_arrows(objects):
    """The settings change through their arrows, a step at a time."""
    failures = []
    low, count = settings(objects)
    steps = [
        ("Set Low Speed", low, "Up", "3100"),
        ("Set Low Speed", low, "Down", "3000"),
        ("Active Alert After", count, "Down", "99"),
        ("Active Alert After", count, "Up", "100"),
    ]
    for name, edit, arrow, expected in steps:
        button = find(objects, "push button", arrow, name)
        if button is None or not press(button):
            failures.append(f"no {arrow} arrow to press for {name!r}")
            continue
        if not wait_until(lambda: text_of(edit) == expected, 5):
            failures.append(f"{arrow} on {name!r} gave {text_of(edit)!r}, expected {expected!r}")
    return failures


def main():
    app = find_application(time.monotonic() + 30)
    if app is None:
        print("FAIL: no application named 'dunvelo' on the accessibility bus")
        return 1
    objects = walk(app)
    failures = []
    low, count = settings(objects)
    if low is None or count is None:
        print("FAIL: the two settings are not on the accessibility bus")
        return 1

    # Idle: the settings read their defaults and keep them.
    for edit, value in ((low, "3000"), (count, "100")):
        if text_of(edit) != value:
            failures.append(f"{edit.name!r} reads {text_of(edit)!r}, expected {value!r}")
    failures += try_writes(objects, "77", "idle")
    failures += check_arrows(objects)

    # Sampling: text that is not a number must not get in either, and the
    # one-second updates go on (the duration keeps counting).
    start = find(objects, "push button", "Start")
    duration = find(objects, "text", "Duration")
    if start is None or duration is None or not press(start):
        failures.append("could not press Start through its action")
    elif not wait_until(lambda: text_of(duration) not in ("", "00:00:00"), 10):
        failures.append(f"no sampling after Start: the duration reads {text_of(duration)!r}")
    else:
        objects = walk(app)
        failures += try_writes(objects, "abc", "sampling")
        ticked = text_of(duration)
        if not wait_until(lambda: text_of(duration) != ticked, 5):
            failures.append(f"sampling stopped after the writes: the duration stays {ticked!r}")
        events = find(objects, "text", "Events")
        log = text_of(events) if events is not None else ""
        if "abc" in log or "valid integer" in log:
            failures.append(f"the event log shows an error: {log!r}")
        for edit, value in ((low, "3000"), (count, "100")):
            if text_of(edit) != value:
                failures.append(f"{edit.name!r} reads {text_of(edit)!r} while sampling, expected {value!r}")

    for f in failures:
        print("FAIL:", f)
    if failures:
        return 1
    print("PASS: 16 read-only edits refused every EditableText write, idle and while sampling; "
          "the settings read their values and step through their arrows")
    return 0


if __name__ == "__main__":
    sys.exit(main())
