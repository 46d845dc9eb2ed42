"""Reads dunvelo's event log as a screen reader does. With "Log Current speed"
ticked and Start pressed through their accessible actions, the log fills once
a second; the client hears each append as a text insertion whose text is what
the log then holds at that place, and reads the newest lines back one by one
from the end, through the Text interface's line boundaries. The log offers no
way to write into it.

Run by screen-reader-names.sh --client read-log.py with the program already
started on the same accessibility bus."""

import re
import sys
import time

import pyatspi
from gi.repository import GLib

from a11y_tools import find, find_application, press, walk

# A line as the log writes it in the C locale: the date, the time, " : " and
# one of the texts an update logs.
LINE = re.compile(
    r"^\d{1,2} [A-Z][a-z]{2} \d{4}( \d{2}:\d{2}:\d{2})? : "
    r"(current Speed is  : .+|Alert Count : \d+|current Speed is low : .+|-{15}|"
    r"Waiting for the download to start: .+)$")
SECONDS = 4


def check_read_only(log):
    failures = []
    states = log.getState()
    if not states.contains(pyatspi.STATE_READ_ONLY):
        failures.append("the log does not say it is read-only")
    if states.contains(pyatspi.STATE_EDITABLE):
        failures.append("the log says it is editable")
    if not states.contains(pyatspi.STATE_MULTI_LINE):
        failures.append("the log does not say it has several lines")
    try:
        log.queryEditableText()
        failures.append("the log offers EditableText")
    except NotImplementedError:
        pass
    return failures


def hear_appends(objects):
    """Ticks "Log Current speed", presses Start and listens for SECONDS.
    Returns the insertions heard on the log as (offset, length, text)."""
    heard = []

    def on_insert(event):
        source = event.source
        if source is not None and source.name == "Events" and source.getRoleName() == "text":
            heard.append((event.detail1, event.detail2, event.any_data))

    pyatspi.Registry.registerEventListener(on_insert, "object:text-changed:insert")
    box = find(objects, "check box", "Log Current speed")
    start = find(objects, "push button", "Start")
    if box is None or start is None or not (press(box, "Toggle") or press(box, "Press")):
        return None
    if not press(start):
        return None
    GLib.timeout_add(SECONDS * 1000, pyatspi.Registry.stop)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_insert, "object:text-changed:insert")
    return heard


def newest_lines(text, count):
    """The last count lines, newest first, each read with the line boundary:
    the one at the end of the text, then the one before each."""
    lines = []
    end = text.characterCount
    line, start, stop = text.getTextAtOffset(end, pyatspi.TEXT_BOUNDARY_LINE_START)
    while len(lines) < count and start >= 0 and stop > start:
        lines.append((line, start, stop))
        if start == 0:
            break
        line, start, stop = text.getTextBeforeOffset(start, pyatspi.TEXT_BOUNDARY_LINE_START)
    return lines


def main():
    app = find_application(time.monotonic() + 30)
    if app is None:
        print("FAIL: no application named dunvelo on the accessibility bus")
        return 1
    objects = walk(app)
    log = find(objects, "text", "Events", "Events :")
    if log is None:
        print("FAIL: no text named 'Events' in the group 'Events :'")
        return 1
    failures = check_read_only(log)

    heard = hear_appends(objects)
    text = log.queryText()
    count = text.characterCount
    if heard is None:
        failures.append("could not tick 'Log Current speed' or press Start through their actions")
        heard = []
    if len(heard) < 2:
        failures.append(f"heard {len(heard)} appends to the log in {SECONDS} s, expected 2 or more")
    for offset, length, inserted in heard:
        there = text.getText(offset, offset + length)
        if there != inserted or len(inserted) != length:
            failures.append(f"an append of {inserted!r} at {offset} reads {there!r} there")
        for line in inserted.lstrip("\n").split("\n"):
            if not LINE.match(line):
                failures.append(f"an appended line reads {line!r}")

    lines = newest_lines(text, 6)
    if not lines:
        failures.append(f"no line at the end of a log of {count} characters")
    else:
        if lines[0][2] != count:
            failures.append(f"the last line ends at {lines[0][2]}, the text at {count}")
        # Read with the line boundary, each line runs up to the next one's start.
        for (line, start, stop), (_, next_start, _) in zip(lines[1:], lines):
            if stop != next_start or not line.endswith("\n"):
                failures.append(f"the line {line!r} at {start}..{stop} does not lead to the next")
        for line, _, _ in lines:
            if not LINE.match(line.rstrip("\n")):
                failures.append(f"a line reads {line!r}")
        first_start = lines[-1][1]
        whole = text.getText(first_start, count)
        if whole != "".join(line for line, _, _ in reversed(lines)):
            failures.append("the lines read one by one differ from the same range read at once")
        if not any(line.startswith("current Speed is  : ", line.find(" : ") + 3)
                   for line, _, _ in lines):
            failures.append(f"no 'current Speed is' among the newest lines: {lines!r}")

    for f in failures:
        print("FAIL:", f)
    if failures:
        return 1
    print(f"PASS: heard {len(heard)} appends, each reading back as heard; the newest "
          f"{len(lines)} of a {count}-character log read line by line; no way to write into it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
